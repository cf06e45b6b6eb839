#include "pc/keyboard.h"

#include <atomic>

#include "pc/ascii.h"
#include "pc/clock.h"
#include "pc/uart.h"

namespace pc {
namespace {

// With no keyboard installed (a batch run), time passes and no key comes.
class NoKeys : public KeySource {
public:
    bool wait(int timeout_ms) override {
        clock().sleep_ms(timeout_ms < 0 ? 1000u : static_cast<uint32_t>(timeout_ms));
        return false;
    }
    uint16_t read() override { return key::Esc; }
};

NoKeys no_keys;
KeySource* source = &no_keys;
void (*flush_hook)() = nullptr;
int pending_scan = -1;  // second half of an extended key read by getch()

}  // namespace

KeySource* key_source() { return source; }
void set_key_source(KeySource* k) {
    source = k ? k : &no_keys;
    pending_scan = -1;
}

void set_flush_hook(void (*hook)()) { flush_hook = hook; }
void run_flush_hook() {
    if (flush_hook) flush_hook();
    // The first screen is out: the serial ports' I/O threads start now (or
    // at a port's first use, if that comes first), off the start-up's path.
    static std::atomic<bool> started{false};
    if (!started.load(std::memory_order_relaxed) && !started.exchange(true)) start_uart_threads();
}

uint16_t bios_readkey() {
    run_flush_hook();
    while (!source->wait(-1)) {
    }
    return source->read();
}

bool bios_keyready() {
    run_flush_hook();
    return source->ready();
}

bool bios_waitkey(int ms) {
    run_flush_hook();
    return source->wait(ms);
}

bool bios_waitkey_with(int ms, Watch* watches, int count) {
    run_flush_hook();
    return source->wait_with(ms, watches, count);
}

void bios_flushkeys() {
    pending_scan = -1;
    source->discard();
}

namespace key {
uint16_t of_char(char c) {
    static const char* const rows[] = {
        // scan codes 0x02..0x0D, 0x10..0x1B, 0x1E..0x29, 0x2B..0x35
        "1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const char* const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                          "|ZXCVBNM<>?"};
    static const int first_scan[] = {0x02, 0x10, 0x1E, 0x2B};
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ' ') return Space;
    if (c == '\r') return Enter;
    if (c == '\t') return Tab;
    if (c == 8) return Backspace;
    if (c == ascii::kEsc) return Esc;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            if (rows[r][i] == c || shifted[r][i] == c)
                return static_cast<uint16_t>(((first_scan[r] + i) << 8) | u);
        }
    }
    if (u >= 1 && u <= 26) {  // Ctrl-letter: the letter's scan code
        uint16_t letter = of_char(static_cast<char>('a' + u - 1));
        return static_cast<uint16_t>((letter & 0xFF00) | u);
    }
    return u;
}
}  // namespace key

}  // namespace pc

int kbhit() {
    if (pc::pending_scan >= 0) return 1;
    return pc::bios_keyready() ? 1 : 0;
}

int getch() {
    if (pc::pending_scan >= 0) {
        int s = pc::pending_scan;
        pc::pending_scan = -1;
        return s;
    }
    uint16_t k = pc::bios_readkey();
    int ch = k & 0xFF;
    if (ch == 0 || ch == 0xE0) {
        pc::pending_scan = k >> 8;
        return 0;
    }
    return ch;
}
