// Host lines behind the COM ports, chosen per port by ZAVO_COM1..ZAVO_COM4:
//   a path      a tty (/dev/ttyS0, /dev/ttyUSB0) or a pty, opened raw;
//               none when it does not open at start-up
//   tcp:HOST:PORT  a raw TCP connection, open while DTR is on
//   none        no UART at that base
//   unset       /dev/ttyS<n-1> when that port exists and opens, else none
#pragma once
#include <memory>

#include "pc/uart.h"

namespace host {

// The line for COM com (1-4) as env_value (nullptr when unset) asks;
// nullptr means no UART at that base.
std::unique_ptr<pc::Line> make_com_line(int com, const char* env_value);

// Installs a UART at each standard base that make_com_line gives a line
// for, reading ZAVO_COM1..ZAVO_COM4 (and ZAVO_COMn_IRQ, 0-7, where a port
// is jumpered to another IRQ than 4 for COM1/COM3 and 3 for COM2/COM4).
void install_com_ports();

}  // namespace host
