// Runs zavo and the plain ncurses reference on a pty (TERM=xterm-256color,
// 80x25), one after the other, for a number of rounds, and reports each
// figure as min / median / max with the ratio of the medians: time to the
// first complete frame and its size, bytes sent for one typed character,
// CPU used while idle, and peak resident memory.
// Usage: startup_bench [idle seconds per run, default 10] [runs, default 5]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double first_frame_ms = 0;
    size_t frame_bytes = 0;
    size_t char_bytes = 0;
    size_t page_bytes = 0;
    std::string char_output;
    double idle_cpu_percent = 0;
    long peak_rss_kb = 0;
    bool ok = false;
};

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Reads what the program writes until it has been quiet for quiet_ms
// (and, when want is given, until that text has appeared). Returns the
// time of the last byte read.
Clock::time_point drain(int fd, std::string& out, int quiet_ms, const char* want = nullptr,
                        int limit_ms = 10000) {
    auto start = Clock::now();
    auto last = start;
    char buf[4096];
    for (;;) {
        bool seen = !want || out.find(want) != std::string::npos;
        int wait = seen ? quiet_ms : 50;
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, wait);
        if (n > 0) {
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) return last;
            out.append(buf, static_cast<size_t>(r));
            last = Clock::now();
        } else if (seen) {
            return last;
        }
        if (ms_since(start) > limit_ms) return last;
    }
}

long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the command name: state is field 3; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

long peak_rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::string visible(const std::string& s) {
    std::string v;
    for (unsigned char c : s) {
        if (c == 0x1B)
            v += "\\e";
        else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            v += b;
        } else
            v += static_cast<char>(c);
    }
    return v;
}

Figures measure(const char* path, const std::filesystem::path& dir, const char* ready_text,
                int idle_s) {
    Figures f;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int fd = -1;
    auto t0 = Clock::now();
    pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("forkpty");
        return f;
    }
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    auto last = drain(fd, out, 50, ready_text);
    if (out.find(ready_text) == std::string::npos) {
        std::fprintf(stderr, "%s: \"%s\" never appeared (%zu bytes)\n", path, ready_text,
                     out.size());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fd);
        return f;
    }
    f.first_frame_ms = std::chrono::duration<double, std::milli>(last - t0).count();
    f.frame_bytes = out.size();

    std::string typed;
    if (write(fd, "A", 1) != 1) std::perror("write");
    drain(fd, typed, 100);
    f.char_bytes = typed.size();
    f.char_output = visible(typed);

    // The information pages from the support file, then one page turn.
    std::string pages, turn;
    if (write(fd, "\x1b[15~", 5) != 5) std::perror("write");
    drain(fd, pages, 300);
    if (write(fd, "\x1b[6~", 4) != 4) std::perror("write");
    drain(fd, turn, 300);
    f.page_bytes = turn.size();

    long before = cpu_ticks(pid);
    auto idle_start = Clock::now();
    std::string idle_out;
    while (ms_since(idle_start) < idle_s * 1000.0) drain(fd, idle_out, 200, nullptr, 1000);
    long after = cpu_ticks(pid);
    double seconds = ms_since(idle_start) / 1000.0;
    f.idle_cpu_percent = 100.0 * (after - before) / sysconf(_SC_CLK_TCK) / seconds;
    f.peak_rss_kb = peak_rss_kb(pid);

    // Esc leaves the pages (zavo then shows its contact box), and the program.
    for (int i = 0; i < 3; ++i) {
        if (write(fd, "\x1b", 1) != 1) std::perror("write");
        std::string gone;
        drain(fd, gone, 100, nullptr, 300);
    }
    std::string tail;
    for (int i = 0; i < 30; ++i) {
        drain(fd, tail, 100, nullptr, 200);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            break;
        }
    }
    if (pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(fd);
    f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int idle_s = argc > 1 ? std::atoi(argv[1]) : 10;
    if (idle_s < 1) idle_s = 1;
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zavo-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ZAVO.DAT") << "0 2 COM1 2400 15550100123 NO * YES IRQ4 A * 1";
    fs::copy_file(SUPPORT_FILE, dir / "ZAVOINFO.DAT");

    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    std::vector<Figures> zs, rs;
    for (int i = 0; i < runs; ++i) {
        zs.push_back(measure(ZAVO_PATH, dir, "Address Line 1:", idle_s));
        rs.push_back(measure(REFERENCE_PATH, dir, "Address Line 1:", idle_s));
        if (!zs.back().ok || !rs.back().ok) {
            fs::remove_all(dir);
            return 1;
        }
    }
    fs::remove_all(dir);

    struct Spread {
        double min, median, max;
    };
    auto spread = [](const std::vector<Figures>& v, auto get) {
        std::vector<double> x;
        for (const Figures& f : v) x.push_back(static_cast<double>(get(f)));
        std::sort(x.begin(), x.end());
        return Spread{x.front(), x[x.size() / 2], x.back()};
    };
    auto row = [&](const char* name, const char* fmt, auto get) {
        Spread z = spread(zs, get), r = spread(rs, get);
        char a[96], b[96];
        std::snprintf(a, sizeof a, (std::string(fmt) + " / " + fmt + " / " + fmt).c_str(), z.min,
                      z.median, z.max);
        std::snprintf(b, sizeof b, (std::string(fmt) + " / " + fmt + " / " + fmt).c_str(), r.min,
                      r.median, r.max);
        std::printf("| %s | %s | %s | %.2f |\n", name, a, b,
                    r.median > 0 ? z.median / r.median : 0.0);
    };
    std::printf(
        "| Figure, %d runs each, interleaved | zavo min / median / max | plain ncurses min / "
        "median / max | ratio of medians |\n|---|---|---|---|\n",
        runs);
    row("start to first complete frame, ms", "%.1f",
        [](const Figures& f) { return f.first_frame_ms; });
    row("bytes of the first frame", "%.0f", [](const Figures& f) { return f.frame_bytes; });
    row("bytes for one typed character", "%.0f", [](const Figures& f) { return f.char_bytes; });
    row("bytes for a page turn of the information pages", "%.0f",
        [](const Figures& f) { return f.page_bytes; });
    char name[64];
    std::snprintf(name, sizeof name, "CPU while idle, %d s, %%", idle_s);
    row(name, "%.2f", [](const Figures& f) { return f.idle_cpu_percent; });
    row("peak resident memory (VmHWM), kB", "%.0f", [](const Figures& f) { return f.peak_rss_kb; });
    std::printf("\nOne typed character, first run: zavo `%s`, plain ncurses `%s`\n",
                zs[0].char_output.c_str(), rs[0].char_output.c_str());
    return 0;
}
