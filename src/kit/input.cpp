// Key input, the speaker and the DOS console bell.
#include <algorithm>
#include <cstdint>

#include "kit/internal.h"
#include "kit/kit.h"
#include "kit/state.h"
#include "pc/clock.h"
#include "pc/keyboard.h"

namespace {
bool& esc_on = kit::internal::state.esc_on;
}  // namespace

int getxch() { return pc::bios_readkey(); }

int waitkey() {
    pc::bios_flushkeys();
    return pc::bios_readkey();
}

int waitkeyt(int ticks) {
    pc::bios_flushkeys();
    // One BIOS tick is 65536 / 1193182 s, about 54.9 ms.
    uint64_t limit = static_cast<uint64_t>(std::max(ticks, 0)) * 65536000ull / 1193182ull;
    pc::Clock& clk = pc::clock();
    uint64_t start = clk.now_ms();
    for (;;) {
        uint64_t spent = clk.now_ms() - start;
        if (spent >= limit) return pc::bios_waitkey(0) ? pc::bios_readkey() : -1;
        // Wait in slices of about a tick, as a BIOS tick loop would.
        int slice = static_cast<int>(std::min<uint64_t>(limit - spent, 55));
        if (pc::bios_waitkey(slice)) return pc::bios_readkey();
    }
}

void setonkey_esc(bool on) { esc_on = on; }
bool esc_enabled() { return esc_on; }

void sound_(unsigned divisor, unsigned ticks) {
    if (kit::Display* d = kit::display()) d->tone(divisor, ticks);
    ++kit::sounds().tones;
    delay(ticks * 55);  // 55 ms per 18.2 Hz tick
}

void _stdoutch(int ch) {
    // The screen belongs to the display; of the console characters the
    // program writes, only the bell has a meaning there.
    if (ch != 7) return;
    if (kit::Display* d = kit::display()) d->bell();
    ++kit::sounds().bells;
}
