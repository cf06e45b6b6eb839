#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <strings.h>
#include <unistd.h>

#include "host/data_dir.h"
#include "host/disk_sync.h"
#include "host/memory.h"
#include "host/printers.h"
#include "host/serial_lines.h"
#include "host/terminal.h"
#include "kit/display.h"
#include "pc/bda.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/printer.h"
#include "pc/uart.h"

namespace host {
namespace {
std::unique_ptr<Terminal> terminal;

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

void install_ports() {
    install_disk_sync();
    for (int n = 1; n <= pc::kPrinters; ++n) {
        auto backend = make_printer(n, mapping("LPT", n));
        pc::bda_set_lpt(n, backend ? pc::kLptBase[n - 1] : 0);
        pc::set_printer(n - 1, std::move(backend));
    }
    install_com_ports();
    for (int n = 1; n <= 4; ++n) pc::bda_set_com(n, com_configured(n) ? pc::kComBase[n - 1] : 0);
}

}  // namespace

Start start_terminal() {
    pc::set_memory_provider(available_memory);
    pc::set_data_directory(installed_data_directory());
    install_ports();

    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return Start::batch;
    std::string error;
    terminal = Terminal::open(error);
    if (!terminal) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return Start::failed;
    }
    kit::set_display(terminal.get());
    pc::set_key_source(terminal.get());
    return Start::terminal;
}

void stop_terminal(bool leave_blank) {
    if (!terminal) return;
    kit::set_display(nullptr);
    pc::set_key_source(nullptr);
    terminal->restore(leave_blank);
    terminal.reset();
}

void start() {
    // Without a terminal no key would ever come and the first key read
    // would wait for ever; say so and stop before touching any port.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "zavo: needs a terminal\n");
        std::exit(1);
    }
    if (start_terminal() == Start::failed) std::exit(1);
}

void stop(bool leave_blank) { stop_terminal(leave_blank); }

}  // namespace host
