// Putting the terminal back as it was found however the program ends: at
// exit, on a signal that ends it, or on std::terminate. Ctrl-C and
// Ctrl-\ do not end it by their signals: they ask it to leave through its
// own exits.
#pragma once

namespace host {

// Keeps the settings of the terminal on stdin and, once per process,
// installs the restorers. Call before curses starts.
void save_terminal_settings();
// Curses runs on the terminal now: a restore ends it first.
void note_curses_started();
// Ends curses when it runs and puts back the saved settings. Safe to call
// more than once, and from a signal handler.
void restore_terminal_now();

// True once SIGINT (Ctrl-C) or SIGQUIT (Ctrl-\) came: the program is to
// leave through its normal exit, which closes the serial ports, puts the
// terminal back and ends with status 0.
bool interrupt_requested();
// Turns readable when such a signal comes, so a poll() on the terminal
// wakes for it whichever thread took the signal; -1 before the restorers
// are installed.
int interrupt_wakeup_fd();

}  // namespace host
