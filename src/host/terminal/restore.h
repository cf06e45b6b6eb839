// Putting the terminal back as it was found however the program ends: at
// exit, on a signal that ends it, or on std::terminate.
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

}  // namespace host
