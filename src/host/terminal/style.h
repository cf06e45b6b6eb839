// How a PC text attribute is drawn on a curses terminal. A free function,
// so it can be tested without a terminal.
#pragma once
#include <cstdint>

namespace host {

// How one PC attribute is drawn. colors is the terminal's colour count
// (0 for a terminal without colour). fg and bg are curses colour numbers.
struct CellStyle {
    // Colour pair: (bg << 4 | fg) ^ 7 with 16 colours, (bg << 3 | fg) ^ 7
    // with 8, so pair 0 (the terminal's default pair) is grey on black.
    short pair = 0;
    short fg = 7;
    short bg = 0;
    bool bold = false;     // intensity on a terminal with fewer than 16 colours
    bool blink = false;    // bit 7
    bool reverse = false;  // light background on a terminal without colour
};
CellStyle style_of(uint8_t attr, int colors);

}  // namespace host
