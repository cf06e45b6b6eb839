// Host printers behind LPT1-LPT3, chosen by the value of ZAVO_LPTn:
//   unset or empty   the file LPTn.PCL in the working directory
//   none             no printer on that port
//   tcp:HOST:PORT    a raw socket print server (port 9100), one connection
//                    per envelope
//   |COMMAND         a spool command run through /bin/sh once per envelope,
//                    the whole job on its standard input (|lp -o raw)
//   pdf|COMMAND, pdf:FILE, png|COMMAND, png:FILE, with options after a
//                    comma: the envelope drawn as PDF or PNG for a printer
//                    without PCL (envelope_printer.h)
//   /dev/...         a printer device (/dev/lp0, /dev/usb/lp0); any other
//                    character device is taken as one too
//   anything else    a file, each envelope appended (a FIFO is ready only
//                    while a reader has it open)
//
// Every back-end is a pc::PrinterBackend; the file and the spool command can
// also be made on their own, as the last stage of a back-end that turns the
// job into something else before it is printed.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/devices/envelope_printer.h"
#include "pc/printer.h"

namespace host {

// How long the back-ends wait for the far side. While they wait, keys are
// read and Esc gives the job up.
struct PrinterLimits {
    // A printer or pipe that takes no byte for this long has stopped.
    std::chrono::milliseconds write{30'000};
    // A raw socket server has this long, after the job's last byte, to
    // close the connection and so confirm that it took the job.
    std::chrono::milliseconds confirm{20'000};
    // A spool command has this long to take the job and exit ...
    std::chrono::milliseconds spool{60'000};
    // ... and this long between SIGTERM and SIGKILL when it is stopped.
    std::chrono::milliseconds grace{2'000};
};

// The back-end for LPTn (lpt 1-3) from the variable's value (nullptr when
// unset). Returns nullptr for "none". PDF and PNG printers draw with what
// drawer makes; without one, through the renderer module (render_module.h).
std::unique_ptr<pc::PrinterBackend> make_printer(int lpt, const char* env_value,
                                                 const PrinterLimits& limits = {},
                                                 const DrawerMaker& drawer = {});

// A file that each job is appended to.
std::unique_ptr<pc::PrinterBackend> file_printer(const std::string& path,
                                                 const PrinterLimits& limits = {});
// A printer device (/dev/lp0, /dev/usb/lp0), its status read from the driver.
std::unique_ptr<pc::PrinterBackend> device_printer(const std::string& path,
                                                   const PrinterLimits& limits = {});
// A raw socket print server; each job one connection, confirmed by the
// server's close.
std::unique_ptr<pc::PrinterBackend> tcp_printer(const std::string& host, const std::string& port,
                                                const PrinterLimits& limits = {});
// A command run through /bin/sh once a job, the job on its standard input.
// It runs in a session and process group of its own, without the
// program's terminal; it has printed the job only when it read all of it
// and exited with status 0.
std::unique_ptr<pc::PrinterBackend> spool_printer(const std::string& command,
                                                  const PrinterLimits& limits = {});

// The BIOS status byte for a Linux LPGETSTATUS reading (the raw status
// register of the port): the IBM BIOS keeps bits 3-7 and inverts the
// acknowledge and error lines, so a ready printer (0xD8) reads 0x90. A USB
// printer (usb) reports no busy or acknowledge line: it reads ready when it
// is selected, has paper and shows no fault.
uint8_t bios_status_from_lp(int lp_status, bool usb = false);

}  // namespace host
