// BIOS keyboard service: 16-bit key codes, scan code in the high byte and
// character code in the low byte (F1 = 0x3B00, Enter = 0x1C0D, Esc = 0x011B).
#pragma once
#include <cstdint>

#include "pc/ascii.h"

namespace pc {

// A descriptor that a wait watches besides the keyboard, with poll(2)
// event bits; revents tells what it showed.
struct Watch {
    int fd = -1;
    short events = 0;
    short revents = 0;
};
inline constexpr short kWatchIn = 0x001;   // POLLIN
inline constexpr short kWatchOut = 0x004;  // POLLOUT

class KeySource {
public:
    virtual ~KeySource() = default;
    // Waits up to timeout_ms (negative: without limit) for a key; true when
    // one is ready. Must give the CPU away while it waits.
    virtual bool wait(int timeout_ms) = 0;
    // Takes the key that wait() reported; only called after wait() == true.
    virtual uint16_t read() = 0;
    // The key test: is a key ready? Gives the CPU away briefly when none
    // is, but not for long: a loop that takes one received byte per test
    // must keep up with the serial line. By default a wait of 1 ms.
    virtual bool ready() { return wait(1); }
    // Waits up to timeout_ms for a key or for an event on one of the
    // watched descriptors (their revents are set); true when a key is
    // ready. A source that cannot block on descriptors waits for a key only
    // and leaves revents alone: the caller looks at the descriptors itself.
    virtual bool wait_with(int timeout_ms, Watch* watches, int count) {
        (void)watches;
        (void)count;
        return wait(timeout_ms);
    }
    // Throws away the keys typed ahead (waitkey's discard).
    virtual void discard() {
        while (wait(0)) read();
    }
};

KeySource* key_source();
void set_key_source(KeySource* k);

// Called before every wait for input or time, so that the screen is current
// whenever the program stops to poll. The kit installs its flush here.
void set_flush_hook(void (*hook)());
void run_flush_hook();

// int 16h: wait for and read a key.
uint16_t bios_readkey();
// int 16h: is a key waiting? Gives the CPU away briefly when none is.
bool bios_keyready();
// Waits up to ms for a key; true when one is ready.
bool bios_waitkey(int ms);
// The same, waking also on an event of one of the watched descriptors.
bool bios_waitkey_with(int ms, Watch* watches, int count);
// Throws away every key already waiting.
void bios_flushkeys();

// Key codes used across the program.
namespace key {
inline constexpr uint16_t F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00,
                          F6 = 0x4000, F7 = 0x4100, F8 = 0x4200, F9 = 0x4300, F10 = 0x4400,
                          ShiftF10 = 0x5D00;
inline constexpr uint16_t Esc = 0x011B, Enter = 0x1C0D, CtrlEnter = 0x1C0A, Tab = 0x0F09,
                          ShiftTab = 0x0F00, Backspace = 0x0E08, Space = 0x3920;
inline constexpr uint16_t CtrlD = 0x2004, CtrlI = 0x1709;
inline constexpr uint16_t Up = 0x4800, Down = 0x5000, Left = 0x4B00, Right = 0x4D00, Home = 0x4700,
                          End = 0x4F00, PgUp = 0x4900, PgDn = 0x5100, Ins = 0x5200, Del = 0x5300,
                          CtrlPgUp = 0x8400, CtrlPgDn = 0x7600, CtrlHome = 0x7700, CtrlEnd = 0x7500,
                          CtrlLeft = 0x7300, CtrlRight = 0x7400;
static_assert((Esc & 0xFF) == ascii::kEsc);
// True for a key code whose character is Esc's.
constexpr bool is_esc(int code) { return (code & 0xFF) == ascii::kEsc; }
// The code a PC keyboard gives for a plain printable character.
uint16_t of_char(char c);
}  // namespace key

}  // namespace pc

// DOS console: a key waiting? (gives the CPU away briefly when none is)
int kbhit();
// DOS console: read a character without echo; an extended key reads as 0
// followed by its scan code.
int getch();
