#include "host/devices/devices.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <strings.h>

#include "host/devices/disk_sync.h"
#include "host/devices/memory.h"
#include "host/devices/printers.h"
#include "host/devices/serial_lines.h"
#include "pc/bda.h"
#include "pc/dos.h"
#include "pc/printer.h"
#include "pc/uart.h"

namespace host {
namespace {

const char* mapping(const char* kind, int n) {
    std::string name = std::string("ZAVO_") + kind + std::to_string(n);
    const char* v = std::getenv(name.c_str());
    return v && *v ? v : nullptr;
}

// A COM port has a host line when it is mapped to anything but none, or,
// unmapped, when the kernel found a UART behind its standard tty:
// /dev/ttyS0-3 exist on most machines whether or not a port is fitted, and
// sysfs gives type 0 (unknown) for those. The BIOS lists such a port even
// when its line cannot be opened; the UART answers only when it could.
bool com_configured(int com) {
    if (const char* v = mapping("COM", com)) return strcasecmp(v, "none") != 0;
    if (pc::uart_present(com)) return true;
    std::ifstream type("/sys/class/tty/ttyS" + std::to_string(com - 1) + "/type");
    int t = 0;
    return (type >> t) && t != 0;
}

}  // namespace

void install_devices() {
    pc::set_memory_provider(available_memory);
    install_disk_sync();
    for (int n = 1; n <= pc::kPrinters; ++n) {
        auto backend = make_printer(n, mapping("LPT", n));
        pc::bda_set_lpt(n, backend ? pc::kLptBase[n - 1] : 0);
        pc::set_printer(n - 1, std::move(backend));
    }
    install_com_ports();
    for (int n = 1; n <= 4; ++n) pc::bda_set_com(n, com_configured(n) ? pc::kComBase[n - 1] : 0);
}

}  // namespace host
