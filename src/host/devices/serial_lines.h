// Host lines behind the COM ports, chosen per port by ZAVO_COM1..ZAVO_COM4:
//   a path      a tty (/dev/ttyS0, /dev/ttyUSB0) or a pty, opened raw;
//               none when it does not open at start-up
//   tcp:HOST:PORT  a raw TCP connection, open while DTR is on
//   none        no UART at that base
//   unset       /dev/ttyS<n-1> when that port exists and opens, else none
#pragma once
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pc/uart.h"

namespace host {

// The termios code of a standard bit rate; B0 for a rate that has none.
speed_t termios_code(uint32_t bps);
// The code of the standard rate nearest to bps: a UART divisor such as 7
// (16457 bit/s) has no termios code of its own.
speed_t nearest_termios_code(uint32_t bps);

// The line for COM com (1-4) as env_value (nullptr when unset) asks;
// nullptr means no UART at that base. A mapping that names no line leaves
// why in *why. A tty is opened by the line's open() (the UART's start),
// which says which mapping or device did not open and the system's reason.
std::unique_ptr<pc::Line> make_com_line(int com, const char* env_value, std::string* why = nullptr);

// Installs a UART at each standard base that make_com_line gives a line
// for, reading ZAVO_COM1..ZAVO_COM4 (and ZAVO_COMn_IRQ, 0-7, where a port
// is jumpered to another IRQ than 4 for COM1/COM3 and 3 for COM2/COM4).
void install_com_ports();

}  // namespace host
