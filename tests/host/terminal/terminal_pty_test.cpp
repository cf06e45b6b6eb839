// The terminal on a real pseudo-terminal. Each case runs in a child process
// whose stdin and stdout are the pty's slave side, so the test's own
// streams stay as they are; the child reports one line back through a pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "host/terminal/terminal.h"
#include "pc/keyboard.h"

namespace {

using Body = std::function<std::string(host::Terminal&)>;

double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Outcome {
    bool finished = false;  // the child ended within the time allowed
    std::string report;     // its line, or why there is none
    std::string output;     // what the child wrote to the terminal
};

struct PtyOptions {
    int rows = 25;
    const char* term = "xterm-256color";
    // Grow the pty to 80x25 once the child asks for it (CSI 8;25;80 t), as
    // a terminal that takes the request does.
    bool answer_resize = false;
};

// Runs body on a terminal opened on a fresh 80x25 pty. Once the terminal is
// open, input is typed in one write; then, with hang_up, the pty's master
// side is closed, as when the terminal window goes away.
Outcome on_pty(const Body& body, const std::string& input, bool hang_up, int limit_ms = 5000,
               const PtyOptions& opt = {}) {
    Outcome out;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        out.report = "no pty";
        return out;
    }
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(opt.rows);
    ws.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &ws);
    int ready[2], result[2];
    if (slave < 0 || pipe(ready) != 0 || pipe(result) != 0) {
        out.report = "no pipes";
        return out;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(ready[0]);
        close(result[0]);
        if (opt.answer_resize) {
            // The pty as the controlling terminal, so its resize sends SIGWINCH.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
        }
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        setenv("TERM", opt.term, 1);
        std::string error;
        auto t = host::Terminal::open(error);
        std::string line = t ? "" : "open failed: " + error;
        if (write(ready[1], "r", 1) != 1) _exit(3);
        if (t) line = body(*t);
        if (write(result[1], line.data(), line.size())) {
        }
        _exit(0);
    }
    close(slave);
    close(ready[1]);
    close(result[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    char buf[4096];
    bool opened = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            out.finished = true;
            break;
        }
        pollfd p[2] = {{master, POLLIN, 0}, {ready[0], POLLIN, 0}};
        poll(p, 2, 10);
        if (master >= 0 && (p[0].revents & POLLIN)) {
            ssize_t k = read(master, buf, sizeof buf);
            if (k > 0) out.output.append(buf, static_cast<size_t>(k));
            if (opt.answer_resize && ws.ws_row != 25 &&
                out.output.find("\033[8;25;80t") != std::string::npos) {
                ws.ws_row = 25;
                ioctl(master, TIOCSWINSZ, &ws);
            }
        }
        if (!opened && (p[1].revents & POLLIN)) {
            opened = read(ready[0], buf, 1) == 1;
            if (opened && !input.empty() &&
                write(master, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
                out.report = "input not written; ";
            if (opened && hang_up) {
                close(master);
                master = -1;
            }
        }
    }
    if (!out.finished) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ssize_t n = read(result[0], buf, sizeof buf);
    if (n > 0) out.report.assign(buf, static_cast<size_t>(n));
    if (!out.finished) out.report += "(still running after " + std::to_string(limit_ms) + " ms)";
    if (master >= 0) close(master);
    close(ready[0]);
    close(result[0]);
    return out;
}

// With no key waiting, a wait of 1 ms and the key test (int 16h function 1)
// really pause, and give the CPU away while they do: polling loops built on
// them do not keep a core busy.
TEST(TerminalPty, ShortWaitsSleepInsteadOfSpinning) {
    constexpr int kCalls = 200;
    struct Row {
        const char* what;
        bool (*call)(host::Terminal&);
        double min_ms;
    };
    const Row rows[] = {
        {"wait(1)", [](host::Terminal& t) { return t.wait(1); }, 1.0},
        {"ready()", [](host::Terminal& t) { return t.ready(); }, 0.2},
    };
    for (const Row& r : rows) {
        Outcome o = on_pty(
            [&r](host::Terminal& t) {
                auto t0 = std::chrono::steady_clock::now();
                double c0 = cpu_ms();
                int keys = 0;
                for (int i = 0; i < kCalls; ++i) keys += r.call(t);
                double wall =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
                char line[96];
                std::snprintf(line, sizeof line, "%d %.1f %.1f", keys, wall, cpu_ms() - c0);
                return std::string(line);
            },
            // The key test's pause grows to half a tick while nothing
            // happens: 200 of them take several seconds.
            "", false, 20000);
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(o.finished) << o.report;
        int keys = -1;
        double wall = 0, cpu = 0;
        ASSERT_EQ(std::sscanf(o.report.c_str(), "%d %lf %lf", &keys, &wall, &cpu), 3) << o.report;
        EXPECT_EQ(keys, 0);
        EXPECT_GE(wall, kCalls * r.min_ms) << "each call must pause";
        EXPECT_LT(cpu, wall / 2) << "pausing must not keep a core busy";
    }
}

// A wait on the terminal and a watched descriptor (a printer's readiness)
// ends at once on either: a key, or an event on the descriptor, which it
// reports. Neither waits out the 5 s asked for.
TEST(TerminalPty, WaitWithEndsOnAKeyOrTheWatchedDescriptor) {
    struct Row {
        const char* what;
        const char* typed;
        bool fire;
        const char* want;
    };
    const Row rows[] = {
        {"descriptor fires", "", true, "no key, watched POLLIN"},
        {"key typed", "a", false, "key, watched -"},
    };
    for (const Row& r : rows) {
        Outcome o = on_pty(
            [&r](host::Terminal& t) {
                int p[2];
                if (pipe(p) != 0) return std::string("no pipe");
                pid_t writer = -1;
                if (r.fire) {
                    writer = fork();
                    if (writer == 0) {
                        usleep(100'000);
                        if (write(p[1], "x", 1)) {
                        }
                        _exit(0);
                    }
                }
                if (!r.fire) usleep(100'000);  // the typed key has arrived
                pc::Watch w{p[0], pc::kWatchIn, 0};
                auto t0 = std::chrono::steady_clock::now();
                bool key = t.wait_with(5000, &w, 1);
                double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
                if (writer > 0) waitpid(writer, nullptr, 0);
                std::string line = std::string(key ? "key" : "no key") + ", watched " +
                                   ((w.revents & POLLIN) ? "POLLIN" : "-");
                return ms < 2000 ? line : line + " after " + std::to_string(ms) + " ms";
            },
            r.typed, false);
        EXPECT_TRUE(o.finished) << r.what << ": " << o.report;
        EXPECT_EQ(o.report, r.want) << r.what;
    }
}

// A terminal that went away (SIGHUP ignored, as under nohup) reads as Esc,
// so the program leaves by its own exits, whether it reads keys or tests
// for them; throwing away typed-ahead keys (waitkey does so first) still
// ends.
TEST(TerminalPty, HangUpReadsAsEscAndDiscardEnds) {
    struct Row {
        const char* what;
        Body body;
    };
    auto hex = [](uint16_t k) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", k);
        return std::string(b);
    };
    const Row rows[] = {
        {"read, discard, read",
         [&](host::Terminal& t) {
             std::string keys = hex(t.read());
             t.discard();
             return keys + " " + hex(t.read());
         }},
        {"key test until a key",
         [&](host::Terminal& t) {
             // About 4 s of key tests at most; far fewer once the hang-up is seen.
             for (int n = 0; n < 20000; ++n)
                 if (t.ready()) return hex(t.read()) + " " + hex(t.read());
             return std::string("no key from the key test");
         }},
    };
    for (const Row& r : rows) {
        Outcome o = on_pty(r.body, "", true);
        EXPECT_TRUE(o.finished) << r.what << ": " << o.report;
        EXPECT_EQ(o.report, "011B 011B") << r.what;
    }
}

// Ctrl-C and Ctrl-\ (SIGINT, SIGQUIT) do not end the process: from then on
// every key wait reads Esc, keys typed before are dropped, and a wait that
// is blocked when the signal comes (taken by any thread) wakes for it.
TEST(TerminalPty, InterruptReadsAsEscAndTheProgramLives) {
    auto hex = [](uint16_t k) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", k);
        return std::string(b);
    };
    struct Row {
        const char* what;
        const char* input;
        Body body;
    };
    const Row rows[] = {
        {"SIGINT, then reads", "",
         [&](host::Terminal& t) {
             raise(SIGINT);
             return hex(t.read()) + " " + hex(t.read());
         }},
        {"SIGQUIT, then key tests", "",
         [&](host::Terminal& t) {
             raise(SIGQUIT);
             std::string keys;
             for (int n = 0; n < 1000 && keys.size() < 9; ++n)
                 if (t.ready()) keys += (keys.empty() ? "" : " ") + hex(t.read());
             return keys;
         }},
        {"a key typed before SIGINT is dropped", "a",
         [&](host::Terminal& t) {
             usleep(200000);
             raise(SIGINT);
             return hex(t.read()) + " " + hex(t.read());
         }},
        {"a blocked wait wakes when another thread takes SIGQUIT", "",
         [&](host::Terminal& t) {
             sigset_t only;
             sigemptyset(&only);
             sigaddset(&only, SIGQUIT);
             pthread_sigmask(SIG_BLOCK, &only, nullptr);  // the other thread takes it
             std::thread other([&only] {
                 pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
                 usleep(200000);
                 kill(getpid(), SIGQUIT);
                 usleep(100000);
             });
             std::string keys = hex(t.read()) + " " + hex(t.read());
             other.join();
             return keys;
         }},
    };
    for (const Row& r : rows) {
        Outcome o = on_pty(r.body, r.input, false);
        EXPECT_TRUE(o.finished) << r.what << ": " << o.report;
        EXPECT_EQ(o.report, "011B 011B") << r.what;
    }
}

// Bytes as terminals send them, through curses and the escape reader, to
// the codes of the PC BIOS keyboard service (int 16h).
TEST(TerminalPty, TypedBytesReadAsBiosKeys) {
    struct Row {
        const char* bytes;
        const char* keys;
    };
    const Row rows[] = {
        {"\x1b[21;2~", "5D00"},               // Shift-F10 (xterm F22)
        {"\x1bOP\x1b[21~", "3B00 4400"},      // F1, F10
        {"\x0f\t\x04", "1709 0F09 2004"},     // Ctrl-O is the line insertion, Tab stays Tab
        {"\x1b[105;5u", "1709"},              // Ctrl-I reported apart from Tab (CSI u)
        {"\r\n", "1C0D 1C0A"},                // Enter, Ctrl-Enter (LF)
        {"\x1b[5;5~\x1b[6;5~", "8400 7600"},  // Ctrl-PgUp, Ctrl-PgDn
        {"\x1b\x1b\x1b", "011B 011B 011B"},
        {"\x1bx", "2D00"},           // Alt-X
        {"\x1b[<0;10;5Ma", "1E61"},  // mouse reports (SGR, X10) are dropped, never Esc
        {"\x1b[M !!a", "1E61"},
        {"\xc3\xa9", "0082"},  // e acute: its code page 437 byte
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        Outcome o = on_pty(
            [](host::Terminal& t) {
                std::string keys;
                while (t.wait(200)) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, keys.empty() ? "%04X" : " %04X", t.read());
                    keys += hex;
                }
                return keys;
            },
            rows[i].bytes, false);
        EXPECT_TRUE(o.finished) << "row " << i;
        EXPECT_EQ(o.report, rows[i].keys) << "row " << i;
    }
}

// A loop of zero waits (a printer wait looks at the keyboard once per
// status reading) reads the terminal at most once a millisecond, and still
// sees a key typed while it runs.
TEST(TerminalPty, ZeroWaitsInALoopSeeAKeyTyped) {
    Outcome o = on_pty(
        [](host::Terminal& t) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            long calls = 0;
            while (std::chrono::steady_clock::now() < until) {
                ++calls;
                if (t.wait(0)) {
                    char line[32];
                    std::snprintf(line, sizeof line, "%04X", t.read());
                    return std::string(line);
                }
            }
            return "no key in " + std::to_string(calls) + " zero waits";
        },
        "q", false);
    EXPECT_TRUE(o.finished) << o.report;
    EXPECT_EQ(o.report, "1071");
}

}  // namespace

namespace {

// A screen with one mark on its last row and one on the row above it.
const kit::Screen& marked(uint8_t on_row_25) {
    static kit::Screen cells;
    for (auto& row : cells)
        for (auto& c : row) c = {' ', 0x07};
    cells[23][40] = {'Y', 0x07};
    cells[24][0] = {on_row_25, 0x07};
    return cells;
}

// A terminal one row short: an xterm is asked to grow and, when it does,
// shows all 25 rows. Otherwise the program runs on 24, leaving out a last
// row of frame lines; a last row with text brings the size notice, which
// says how to leave.
TEST(TerminalPty, OneRowShortAsksToGrowOrLeavesTheEdgeOut) {
    struct Row {
        const char* what;
        PtyOptions opt;
        uint8_t on_row_25;
        bool asks, row_25_shown, notice;
    };
    const Row rows[] = {
        {"xterm that grows", {24, "xterm-256color", true}, 'Z', true, true, false},
        {"xterm that does not", {24, "xterm-256color", false}, 0xCD, true, false, false},
        {"text on the last row", {24, "xterm-256color", false}, 'Z', true, false, true},
        {"no xterm", {24, "vt100", false}, 0xCD, false, false, false},
        {"25 rows", {25, "xterm-256color", false}, 'Z', false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint8_t mark = r.on_row_25;
        Outcome o = on_pty(
            [mark](host::Terminal& t) {
                t.present(marked(mark), 0, 0, false);
                usleep(200000);
                return std::string("done");
            },
            "", false, 5000, r.opt);
        ASSERT_TRUE(o.finished) << o.report;
        EXPECT_EQ(o.report, "done");
        EXPECT_EQ(o.output.find("\033[8;25;80t") != std::string::npos, r.asks);
        EXPECT_EQ(o.output.find('Z') != std::string::npos, r.row_25_shown && mark == 'Z');
        EXPECT_EQ(o.output.find("Please make the terminal at least 80x25 (it is 80x24).") !=
                      std::string::npos,
                  r.notice);
        if (r.notice) {
            EXPECT_NE(o.output.find("Ctrl-C quits."), std::string::npos);
        }
        EXPECT_EQ(o.output.find('Y') != std::string::npos, !r.notice) << "row 24 shown";
    }
}

}  // namespace
