// Terminal input to the BIOS key codes of int 16h. Free functions, so they
// can be tested without a terminal.
#pragma once
#include <cstdint>
#include <string_view>

namespace host {

// Curses key codes that vary by terminal (the extended terminfo names of
// xterm: kPRV5, kNXT5, ...); 0 where the terminal defines none.
struct ExtendedKeys {
    int ctrl_pgup = 0, ctrl_pgdn = 0, ctrl_home = 0, ctrl_end = 0, ctrl_left = 0, ctrl_right = 0;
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

}  // namespace host
