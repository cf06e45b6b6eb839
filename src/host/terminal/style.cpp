#include "host/terminal/style.h"

namespace host {

CellStyle style_of(uint8_t attr, int colors) {
    // PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
    // to the curses/ANSI order (black, red, green, yellow, blue, magenta,
    // cyan, white).
    static constexpr short kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    CellStyle s;
    const int fg = attr & 7;
    const bool bright = attr & 0x08;
    const int bg = (attr >> 4) & 7;  // bit 7 is blink, never a bright background
    s.blink = attr & 0x80;
    if (colors >= 16) {
        s.fg = static_cast<short>(kCurses[fg] + (bright ? 8 : 0));
        s.bg = kCurses[bg];
        s.pair = static_cast<short>(((s.bg << 4) | s.fg) ^ 7);
    } else if (colors >= 8) {
        s.fg = kCurses[fg];
        s.bg = kCurses[bg];
        s.bold = bright;
        s.pair = static_cast<short>(((s.bg << 3) | s.fg) ^ 7);
    } else {
        s.bold = bright;
        s.reverse = bg != 0;
    }
    return s;
}

}  // namespace host
