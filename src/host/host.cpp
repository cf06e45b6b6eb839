#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "host/memory.h"
#include "host/terminal.h"
#include "kit/display.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

namespace host {
namespace {
std::unique_ptr<Terminal> terminal;
}

Start start_terminal() {
    pc::set_memory_provider(available_memory);
    // Serial lines (COM1-COM4) and printer sinks (LPT1-LPT3) are chosen
    // here as well; their factories go beside the terminal.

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

void stop_terminal() {
    if (!terminal) return;
    kit::set_display(nullptr);
    pc::set_key_source(nullptr);
    terminal->restore();
    terminal.reset();
}

void start() {
    if (start_terminal() == Start::failed) std::exit(1);
}

void stop() { stop_terminal(); }

}  // namespace host
