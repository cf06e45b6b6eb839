// Cost of the key test with no key waiting, on a pty (TERM=xterm-256color):
// time per call and CPU used, for the key test (kbhit, int 16h function 1)
// and a 1 ms key wait. A lookup loop takes one received byte per key test,
// so the key test must stay well below one character time at 19200 bit/s
// (10 bits / 19200 = 0.52 ms). Usage: keytest_bench [calls, default 5000]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/terminal/terminal.h"

namespace {

double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int report_fd = STDOUT_FILENO;  // the bench's own stdout; the child's is the pty

template <class Call>
void measure(const char* what, int calls, Call call) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpu_ms();
    for (int i = 0; i < calls; ++i) call();
    double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpu_ms() - c0;
    dprintf(report_fd, "| %s | %.1f us | %.2f %% |\n", what, wall * 1000 / calls, 100 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (calls < 1) calls = 1;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return 1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &ws);
    std::printf("| Call, no key waiting (%d calls) | time per call | CPU |\n|---|---|---|\n",
                calls);
    std::fflush(stdout);
    report_fd = dup(STDOUT_FILENO);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        setenv("TERM", "xterm-256color", 1);
        std::string error;
        auto t = host::Terminal::open(error);
        if (!t) _exit(2);
        measure("key test (`kbhit`)", calls, [&] { t->ready(); });
        measure("key wait of 1 ms", calls / 5 + 1, [&] { t->wait(1); });
        t->restore();
        _exit(0);
    }
    close(slave);
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
