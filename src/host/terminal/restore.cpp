#include "host/terminal/restore.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>

#include <termios.h>
#include <unistd.h>

#include "host/terminal/curses_api.h"

namespace host {

namespace {

std::atomic<bool> curses_active{false};
struct termios saved_termios;
std::atomic<bool> have_saved_termios{false};
std::terminate_handler previous_terminate = nullptr;

}  // namespace

void restore_terminal_now() {
    if (curses_active.exchange(false)) endwin();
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
    // Signals that end the program. A disposition someone else set up (an
    // ignored SIGHUP under nohup, a sanitizer's SIGSEGV) is left alone.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = restore_on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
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

}  // namespace host
