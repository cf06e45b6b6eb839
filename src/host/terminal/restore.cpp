#include "host/terminal/restore.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "host/terminal/curses_api.h"

namespace host {

namespace {

std::atomic<bool> curses_active{false};
struct termios saved_termios;
std::atomic<bool> have_saved_termios{false};
std::terminate_handler previous_terminate = nullptr;
std::atomic<bool> interrupted{false};
int wakeup[2] = {-1, -1};  // the handler writes, the terminal polls the read end

}  // namespace

void restore_terminal_now() {
    if (curses_active.exchange(false)) {
        // The screen's own writer leaves its colours on; curses does not
        // know them and would hand them to the shell.
        const char* sgr0 = tigetstr(const_cast<char*>("sgr0"));
        if (sgr0 && sgr0 != reinterpret_cast<char*>(-1)) putp(sgr0);
        endwin();
    }
    if (have_saved_termios.load()) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
}

namespace {

extern "C" void restore_at_exit() { restore_terminal_now(); }

// Restores, then dies of the same signal with its default action.
extern "C" void restore_on_signal(int sig) {
    restore_terminal_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void note_interrupt(int) {
    const int saved = errno;
    interrupted = true;
    if (wakeup[1] >= 0) {
        const char byte = 0;
        (void)!::write(wakeup[1], &byte, 1);
    }
    errno = saved;
}

void restore_on_terminate() {
    restore_terminal_now();
    if (previous_terminate) previous_terminate();
    std::abort();
}

void install_restorers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restore_at_exit);
    previous_terminate = std::set_terminate(restore_on_terminate);
    if (::pipe2(wakeup, O_NONBLOCK | O_CLOEXEC) != 0) wakeup[0] = wakeup[1] = -1;
    // Signals that end the program, and the two keys that ask it to leave.
    // A disposition someone else set up (an ignored SIGHUP under nohup, a
    // sanitizer's SIGSEGV) is left alone.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        if (sig == SIGINT || sig == SIGQUIT) {
            sa.sa_handler = note_interrupt;
            sa.sa_flags = SA_RESTART;
        } else {
            sa.sa_handler = restore_on_signal;
            sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        }
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

void save_terminal_settings() {
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        saved_termios = t;
        have_saved_termios = true;
    }
    install_restorers();
}

void note_curses_started() { curses_active = true; }

bool interrupt_requested() { return interrupted.load(); }
int interrupt_wakeup_fd() { return wakeup[0]; }

}  // namespace host
