// The program's screen and keyboard on a Linux terminal, through ncursesw.
// The pure parts (code page 437 glyphs, attribute styles, key decoding) are
// free functions so they can be tested without a terminal.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/display.h"
#include "pc/keyboard.h"

namespace host {

// The Unicode glyph a PC shows for a code page 437 byte. Control bytes get
// the glyphs of the video ROM (0x07 bullet, 0x1B left arrow, ...), 0x00 a
// blank, so no byte from a file or the line can act on the terminal.
char32_t cp437_glyph(uint8_t byte);
// The code page 437 byte whose glyph is c, or -1 when there is none.
int cp437_byte(char32_t c);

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

// Curses key codes that vary by terminal (the extended terminfo names of
// xterm: kPRV5, kNXT5, ...); 0 where the terminal defines none.
struct ExtendedKeys {
    int ctrl_pgup = 0, ctrl_pgdn = 0, ctrl_home = 0, ctrl_end = 0, ctrl_left = 0,
        ctrl_right = 0;
    // Numbering of the modified function keys: xterm's (F13-F24 Shift-F1..F12,
    // F25-F36 Ctrl-F1..F12) or, when false, that of rxvt and the Linux
    // console (F11, F12 themselves, F13-F20 Shift-F3..F10).
    bool xterm_function_keys = true;
};

// The BIOS code of one curses input: a function-key code when function_key,
// otherwise a character (wide characters map back to code page 437).
// 0: not a key the program knows.
uint16_t decode_key(int code, bool function_key, const ExtendedKeys& ext);
// The BIOS code of ESC followed at once by rest (the bytes of an escape
// sequence curses did not know, or a Meta/Alt character). Empty rest is Esc.
// 0: a sequence to drop, so an unknown key never reads as Esc.
uint16_t decode_escape(std::string_view rest);

class Terminal : public kit::Display, public pc::KeySource {
public:
    // Opens the terminal on stdin/stdout; nullptr with a message in error
    // when TERM is missing, unknown or cannot address the cursor.
    static std::unique_ptr<Terminal> open(std::string& error);
    ~Terminal() override;

    void present(const kit::Screen& cells, int cursor_row, int cursor_col,
                 bool cursor_visible) override;
    void bell() override;
    void tone(unsigned divisor, unsigned ticks) override;
    int adapter_type() const override;
    int video_mode() const override;

    bool wait(int timeout_ms) override;
    uint16_t read() override;
    void discard() override;
    bool ready() override;

    // Ends curses and puts back the terminal settings found at start.
    // Puts the terminal back as it was found. With blank the terminal's
    // screen is cleared and the cursor homed afterwards, so the program's
    // last frame (a blank screen) is what stays, as on a PC.
    void restore(bool blank = false);

private:
    Terminal() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
