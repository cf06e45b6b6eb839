// The boundary between the text-window kit and whatever shows its screen:
// an 80x25 array of cells, each a code page 437 byte and a PC attribute.
#pragma once
#include <cstdint>

namespace kit {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using Screen = Cell[kRows][kCols];

class Display {
public:
    virtual ~Display() = default;
    // Shows the screen; called only when something changed since the last call.
    virtual void present(const Screen& cells, int cursor_row, int cursor_col,
                         bool cursor_visible) = 0;
    // The bell (BEL written to standard output).
    virtual void bell() {}
    // The speaker: timer divisor (1193182 / divisor Hz) for a number of ticks.
    virtual void tone(unsigned divisor, unsigned ticks) {
        (void)divisor;
        (void)ticks;
    }
    // The adapter type as the kit reports it: 8 CGA, 11 VGA colour, 4 VGA
    // with a monochrome display, ...
    virtual int adapter_type() const { return 11; }
    // The BIOS video mode; 7 is the monochrome text mode.
    virtual int video_mode() const { return 3; }
};

// The display in use (none by default: the screen then lives in memory only).
void set_display(Display* d);
Display* display();

// The screen as the program last drew it.
const Screen& screen();

// Counters of the sounds made, for tests.
struct SoundLog {
    unsigned bells = 0;  // BEL characters written to standard output
    unsigned tones = 0;  // sound_() calls
};
SoundLog& sounds();

}  // namespace kit
