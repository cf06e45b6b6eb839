// Host printers behind LPT1-LPT3, chosen by the value of ZAVO_LPTn:
//   unset or empty   the file LPTn.PCL in the working directory
//   none             no printer on that port
//   tcp:HOST:PORT    a raw socket print server (port 9100), one connection
//                    per envelope
//   |COMMAND         a spool command run through /bin/sh once per envelope,
//                    the whole job on its standard input (|lp -o raw)
//   /dev/...         a printer device (/dev/lp0, /dev/usb/lp0); any other
//                    character device is taken as one too
//   anything else    a file, each envelope appended
#pragma once
#include <cstdint>
#include <memory>

#include "pc/printer.h"

namespace host {

// The back-end for LPTn (lpt 1-3) from the variable's value (nullptr when
// unset). Returns nullptr for "none".
std::unique_ptr<pc::PrinterBackend> make_printer(int lpt, const char* env_value);

// The BIOS status byte for a Linux LPGETSTATUS reading (the raw status
// register of the port): the IBM BIOS keeps bits 3-7 and inverts the
// acknowledge and error lines, so a ready printer (0xD8) reads 0x90. A USB
// printer (usb) reports no busy or acknowledge line: it reads ready when it
// is selected, has paper and shows no fault.
uint8_t bios_status_from_lp(int lp_status, bool usb = false);

}  // namespace host
