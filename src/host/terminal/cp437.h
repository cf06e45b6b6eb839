// Code page 437, the character set of the PC's video ROM, as Unicode.
#pragma once
#include <cstdint>

namespace host {

// The Unicode glyph a PC shows for a code page 437 byte. Control bytes get
// the glyphs of the video ROM (0x07 bullet, 0x1B left arrow, ...), 0x00 a
// blank, so no byte from a file or the line can act on the terminal.
char32_t cp437_glyph(uint8_t byte);
// The code page 437 byte whose glyph is c, or -1 when there is none.
int cp437_byte(char32_t c);

}  // namespace host
