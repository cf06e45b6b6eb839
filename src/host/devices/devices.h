// Builds the host's devices and puts them behind the PC models: a printer
// back-end behind each LPT port, a line behind each COM port with the BIOS
// port tables to match, the free-memory report and the disk sync.
#pragma once

namespace host {

// Reads ZAVO_LPT1..3 and ZAVO_COM1..4 (see printers.h, serial_lines.h).
// Call once, before the program starts.
void install_devices();

}  // namespace host
