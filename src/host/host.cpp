#include "host/host.h"

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "host/devices/devices.h"
#include "host/terminal/terminal.h"
#include "kit/display.h"
#include "pc/keyboard.h"

namespace host {
namespace {
std::unique_ptr<Terminal> terminal;
}  // namespace

bool start() {
    // Without a terminal no key would ever come and the first key read
    // would wait for ever; say so and stop before touching any port.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "zavo: needs a terminal\n");
        return false;
    }
    install_devices();
    std::string error;
    terminal = Terminal::open(error);
    if (!terminal) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    kit::set_display(terminal.get());
    pc::set_key_source(terminal.get());
    return true;
}

void stop(bool leave_blank) {
    if (!terminal) return;
    kit::set_display(nullptr);
    pc::set_key_source(nullptr);
    terminal->restore(leave_blank);
    terminal.reset();
}

}  // namespace host
