// A device changed what the program's next poll of it would see (a byte
// landed in RBR, a modem-status line moved). The host turns the program's
// polling into blocking waits and is woken through this signal; with no
// host listening it does nothing.
#pragma once

namespace pc {

// Any thread; cheap enough to call once per received byte.
void signal_event();
// The host's listener (nullptr: none). Set before devices are installed.
void set_event_listener(void (*listener)());

}  // namespace pc
