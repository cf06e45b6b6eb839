// Character classes of plain ASCII. Bytes above 0x7F and control bytes are
// never letters or digits, and white space is exactly blank, tab, LF, VT,
// FF and CR, whatever the C library's locale says.
#pragma once

namespace ascii {

// ESC: the character the Esc key types (what getch() returns for it), and
// the lead byte of an escape sequence in text.
inline constexpr int kEsc = 0x1B;

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
constexpr bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_print(int c) { return c >= ' ' && c <= '~'; }
constexpr int to_upper(int c) { return is_lower(c) ? c - 'a' + 'A' : c; }
constexpr int to_lower(int c) { return is_upper(c) ? c - 'A' + 'a' : c; }

}  // namespace ascii
