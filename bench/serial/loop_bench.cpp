// Reception through the program's own loop: one received byte taken per key
// test, as the lookups' reply loops do, at 2400 to 115200 bit/s from a pty
// whose peer sends at 97 % of the line's capacity. The key test here is the
// terminal's without the terminal: the pause on the host's wait set that
// any landed byte ends. Beside it, in the same run, the key test it
// replaced (a fixed 200 us sleep). Bytes lost and CPU, each as
// min/median/max over the runs.
//
//   loop_bench [seconds per run=30] [runs=3] [speeds=2400,9600,...]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "host/devices/serial_lines.h"
#include "host/devices/wait_set.h"
#include "pc/uart.h"
#include "serial/serial.h"

namespace {

using benchserial::cpu_s;
using benchserial::kLoad;
using benchserial::now_s;
using benchserial::value_of;

// Voluntary context switches of all this process's threads: each is a
// wake-up after a block.
double wake_ups() {
    // Adds up the counts of all threads listed for this process; run() takes the difference of two
    // calls, so only the growth during a run matters.
    double total = 0;
    DIR* d = opendir("/proc/self/task");
    // Without a readable /proc the sum is 0 and the rate comes out as 0 instead of failing the
    // bench.
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
        // A thread can end between the directory read and this open; its file is then gone and it
        // is passed over.
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char line[256];
            double n = 0;
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "voluntary_ctxt_switches: %lf", &n) == 1) {
                    total += n;
                    break;
                }
            std::fclose(f);
        }
    }
    closedir(d);
    return total;
}

// Runs in the forked child and does not return. The schedule is counted from t0, not from the last
// write, so a late wake-up is made good by a larger next chunk.
void peer(int master, double t0, size_t total, double gap) {
    while (now_s() < t0) usleep(1000);
    size_t sent = 0;
    while (sent < total) {
        // The +1 makes byte 0 due at t0 itself. At 2400 bit/s the gap is about 4.3 ms, so 10 ms
        // after t0 the quotient 2.3 is cut to 2 and three bytes are due.
        size_t due = std::min(total, static_cast<size_t>((now_s() - t0) / gap) + 1);
        std::string chunk;
        for (size_t i = sent; i < due; ++i) chunk += static_cast<char>(value_of(i));
        size_t at = 0;
        while (at < chunk.size()) {
            // A short write goes on from where it stopped and a failed one is tried again, so no
            // number of the stream is skipped.
            ssize_t n = write(master, chunk.data() + at, chunk.size() - at);
            if (n > 0)
                at += static_cast<size_t>(n);
            else
                usleep(200);
        }
        sent = due;
        usleep(500);
    }
    sleep(1);
    // _exit leaves the stdio buffers copied by fork unflushed; a normal exit could print the
    // parent's pending table text a second time.
    _exit(0);
}

struct Result {
    size_t sent = 0, lost = 0;
    bool overflowed = false;  // the driver's ring had no room for a byte
    double cpu_percent = 0;
    double wake_ups_per_s = 0;
};

Result run(int bps, double seconds, const std::function<void()>& key_test) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    std::string path = ptsname(master);
    pc::install_uart(1, host::make_com_line(1, path.c_str()));
    zavo::irq = 4;
    zavo::SError = 0;
    const double gap = 10.0 / bps / kLoad;  // 8N1: ten bits a byte
    Result r;
    r.sent = static_cast<size_t>(seconds / gap);
    size_t received = 0;
    double cpu0, wall0;
    {
        zavo::serial port(1, bps, 0, 8, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double t0 = now_s() + 0.05;
        pid_t child = fork();
        if (child == 0) peer(master, t0, r.sent, gap);
        cpu0 = cpu_s();
        wall0 = now_s();
        double wakes0 = wake_ups();
        double give_up = t0 + seconds + 2.0;
        while (received < r.sent && now_s() < give_up) {
            key_test();
            unsigned char c;
            port >> c;
            if (c != 0xFF) ++received;
        }
        r.overflowed = zavo::SError != 0;
        r.cpu_percent = 100.0 * (cpu_s() - cpu0) / (now_s() - wall0);
        r.wake_ups_per_s = (wake_ups() - wakes0) / (now_s() - wall0);
        // A peer still writing what a slow key test did not take ends here.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    pc::remove_all_uarts();
    close(master);
    r.lost = r.sent - received;
    return r;
}

// v must not be empty. With an even count the median is the upper of the two middle values. A
// format with one conversion prints just the minimum, which is enough for the bytes sent, equal in
// all runs of a speed.
std::string spread(std::vector<double> v, const char* fmt) {
    std::sort(v.begin(), v.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, v.front(), v[v.size() / 2], v.back());
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 30.0;
    int runs = argc > 2 ? atoi(argv[2]) : 3;
    auto wait_set_test = [] { host::idle_pause(host::wait_set()); };
    auto fixed_sleep_test = [] {
        timespec ts{0, 200'000};
        nanosleep(&ts, nullptr);
    };
    std::printf(
        "| Reception, one byte per key test, %d x %.0f s | bytes sent | missing at the end: "
        "wait-set key test | missing at the end: 200 us key test | runs with a ring overflow: "
        "wait-set / 200 us | CPU %%: wait-set key test | CPU %%: 200 us key test | "
        "wake-ups/s: wait-set | wake-ups/s: 200 us |\n",
        runs, seconds);
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::vector<int> speeds = {2400, 9600, 19200, 38400, 57600, 115200};
    if (argc > 3) {
        speeds.clear();
        for (const char* at = argv[3]; *at;) {
            char* end = nullptr;
            speeds.push_back(static_cast<int>(strtol(at, &end, 10)));
            at = *end ? end + 1 : end;
        }
    }
    for (int bps : speeds) {
        std::vector<double> sent, lost_new, lost_old, cpu_new, cpu_old, wakes_new, wakes_old;
        int overflows_new = 0, overflows_old = 0;
        for (int i = 0; i < runs; ++i) {
            Result a = run(bps, seconds, wait_set_test);
            Result b = run(bps, seconds, fixed_sleep_test);
            overflows_new += a.overflowed;
            overflows_old += b.overflowed;
            sent.push_back(static_cast<double>(a.sent));
            lost_new.push_back(static_cast<double>(a.lost));
            lost_old.push_back(static_cast<double>(b.lost));
            cpu_new.push_back(a.cpu_percent);
            cpu_old.push_back(b.cpu_percent);
            wakes_new.push_back(a.wake_ups_per_s);
            wakes_old.push_back(b.wake_ups_per_s);
        }
        std::printf("| %d bit/s | %s | %s | %s | %d / %d | %s | %s | %s | %s |\n", bps,
                    spread(sent, "%.0f").c_str(), spread(lost_new, "%.0f / %.0f / %.0f").c_str(),
                    spread(lost_old, "%.0f / %.0f / %.0f").c_str(), overflows_new, overflows_old,
                    spread(cpu_new, "%.2f / %.2f / %.2f").c_str(),
                    spread(cpu_old, "%.2f / %.2f / %.2f").c_str(),
                    spread(wakes_new, "%.0f / %.0f / %.0f").c_str(),
                    spread(wakes_old, "%.0f / %.0f / %.0f").c_str());
        std::fflush(stdout);
    }
    return 0;
}
