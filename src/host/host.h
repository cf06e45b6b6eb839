// Chooses and installs the host's devices: the terminal as screen and
// keyboard, the memory report, and (later) the COM lines and LPT sinks.
#pragma once

namespace host {

enum class Start {
    terminal,  // the terminal is the kit's display and the keyboard
    batch,     // stdin or stdout is no terminal: no display, no keys
    failed,    // a terminal that cannot be used; the reason is on stderr
};

// Installs the terminal (when stdin and stdout are one) and the memory
// report. Call once, before the kit draws.
Start start_terminal();
// Puts the terminal back as it was found; safe to call more than once.
void stop_terminal(bool leave_blank = false);

// The program's set-up and tear-down of every host device. start() ends
// the process with status 1 when stdin or stdout is no terminal, or the
// terminal cannot be used (the reason is on stderr): the program cannot
// run there.
void start();
// With leave_blank the terminal shows a cleared screen afterwards.
void stop(bool leave_blank = false);

}  // namespace host
