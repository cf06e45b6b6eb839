// Sustained reception at 19200 bit/s from a pty: a child process writes a
// numbered byte stream on the line's own schedule; the program receives it
// through the UART's interrupt into the ring and drains the ring every
// millisecond, as the lookup loops do. Reports bytes lost, the CPU the
// program used and the delay from the peer's write of a byte to the
// program's finding it in the ring (one character time of that is the
// byte's own time on the wire).
//
//   serial_bench [seconds=30] [drain interval ms=1]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "host/devices/serial_lines.h"
#include "pc/uart.h"
#include "serial/serial.h"

namespace {

using benchserial::cpu_s;
using benchserial::kLoad;
using benchserial::now_s;
using benchserial::value_of;

constexpr int kBps = 19200;
constexpr double kCharSeconds = 10.0 / kBps;  // 8N1: ten bits a byte
constexpr double kGapSeconds = kCharSeconds / kLoad;

// When the peer wrote each byte, shared with the parent.
double* written = nullptr;

void peer(int master, double t0, size_t total) {
    while (now_s() < t0) usleep(1000);
    size_t sent = 0;
    while (sent < total) {
        size_t due = std::min(total, static_cast<size_t>((now_s() - t0) / kGapSeconds) + 1);
        std::string chunk;
        for (size_t i = sent; i < due; ++i) chunk += static_cast<char>(value_of(i));
        size_t at = 0;
        while (at < chunk.size()) {
            // Stamped before the write: the program may find a byte in its
            // ring before write() has even returned here.
            double t = now_s();
            for (size_t k = at; k < chunk.size(); ++k) written[sent + k] = t;
            ssize_t n = write(master, chunk.data() + at, chunk.size() - at);
            if (n > 0) {
                at += static_cast<size_t>(n);
            } else {
                usleep(200);
            }
        }
        sent = due;
        usleep(500);
    }
    sleep(1);  // keep the pty open while the last bytes are paced out
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 30.0;
    int drain_ms = argc > 2 ? atoi(argv[2]) : 1;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty");
        return 1;
    }
    std::string path = ptsname(master);
    pc::install_uart(1, host::make_com_line(1, path.c_str()));
    zavo::irq = 4;
    zavo::SError = 0;
    size_t total = static_cast<size_t>(seconds / kGapSeconds);
    void* shared = mmap(nullptr, total * sizeof(double), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 1;
    written = static_cast<double*>(shared);
    std::vector<double> latency;
    latency.reserve(total);
    size_t received = 0, wrong = 0;
    double cpu0, wall0, wall1, cpu1;
    {
        zavo::serial port(1, kBps, 0, 8, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double t0 = now_s() + 0.05;
        pid_t child = fork();
        if (child == 0) peer(master, t0, total);
        cpu0 = cpu_s();
        wall0 = now_s();
        double give_up = t0 + seconds + 3.0;
        while (received < total && now_s() < give_up) {
            unsigned char c;
            for (port >> c; c != 0xFF; port >> c) {
                double t = now_s();
                if (c != value_of(received)) ++wrong;
                latency.push_back(t - written[received]);
                ++received;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(drain_ms));
        }
        wall1 = now_s();
        cpu1 = cpu_s();
        waitpid(child, nullptr, 0);
    }
    pc::remove_all_uarts();
    std::sort(latency.begin(), latency.end());
    auto pct = [&](double p) {
        return latency.empty() ? 0.0
                               : latency[std::min(latency.size() - 1, size_t(p * latency.size()))];
    };
    double mean = 0;
    for (double l : latency) mean += l;
    if (!latency.empty()) mean /= latency.size();
    std::printf(
        "serial reception at %d bit/s (peer at %.0f%% of the line) for %.0f s from a pty,"
        " ring drained every %d ms\n",
        kBps, kLoad * 100, seconds, drain_ms);
    std::printf("  bytes sent %zu, received %zu, lost %zu, out of order %zu, overflow %d\n", total,
                received, total - received, wrong, int(zavo::SError));
    std::printf("  CPU used by the program: %.2f%% of a core\n",
                100.0 * (cpu1 - cpu0) / (wall1 - wall0));
    std::printf("  delay peer -> ring: median %.2f ms, p99 %.2f ms, max %.2f ms, mean %.2f ms\n",
                pct(0.5) * 1e3, pct(0.99) * 1e3, pct(1.0) * 1e3, mean * 1e3);
    return received == total && wrong == 0 ? 0 : 1;
}
