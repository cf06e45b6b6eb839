// Starts and stops the host under the program: the devices behind the PC
// ports (host/devices) and the terminal as screen and keyboard
// (host/terminal).
#pragma once

namespace host {

// Installs the devices and the terminal. False, with the reason on stderr,
// when stdin or stdout is no terminal (checked before any port is touched)
// or the terminal cannot be used: the program cannot run there. Call once,
// before the kit draws.
bool start();
// Puts the terminal back as it was found; safe to call more than once.
// With leave_blank the terminal shows a cleared screen afterwards.
void stop(bool leave_blank = false);

}  // namespace host
