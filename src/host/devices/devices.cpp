#include "host/devices/devices.h"

#include <memory>

#include "host/devices/disk_sync.h"
#include "host/devices/mapping.h"
#include "host/devices/memory.h"
#include "host/devices/printers.h"
#include "host/devices/serial_lines.h"
#include "pc/bda.h"
#include "pc/dos.h"
#include "pc/printer.h"
#include "pc/uart.h"

namespace host {
namespace {

// A COM port has a host line when it is mapped to anything but none, or,
// unmapped, when its standard tty has a UART fitted. The BIOS lists such a
// port even when its line cannot be opened; the UART answers only when it
// could.
bool com_configured(int com) {
    if (const char* v = port_mapping("COM", com)) return !is_none(v);
    return pc::uart_present(com) || standard_port_fitted(com);
}

}  // namespace

void install_devices() {
    pc::set_memory_provider(available_memory);
    install_disk_sync();
    for (int n = 1; n <= pc::kPrinters; ++n) {
        auto backend = make_printer(n, port_mapping("LPT", n));
        pc::bda_set_lpt(n, backend ? pc::kLptBase[n - 1] : 0);
        pc::set_printer(n - 1, std::move(backend));
    }
    install_com_ports();
    for (int n = 1; n <= 4; ++n) pc::bda_set_com(n, com_configured(n) ? pc::kComBase[n - 1] : 0);
}

}  // namespace host
