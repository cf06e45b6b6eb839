// The address block parser: line count, ZIP or ZIP+4, the delivery-point
// digits and the two bracketed POSTNET digit strings.
#pragma once

namespace zavo {

// Buffer sizes the entry loop keeps for the parser's three texts.
inline constexpr int kZipcodeSize = 11;
inline constexpr int kPrintzipSize = 18;
inline constexpr int kPrintabcSize = 20;

// The most fgetzip ever writes, NUL included: 9 digits; "[" 9 digits,
// check digit "]"; "[" 9 + 2 digits, check digit "]". Smaller buffers are
// not allowed.
inline constexpr int kZipcodeMin = 10;
inline constexpr int kPrintzipMin = 13;
inline constexpr int kPrintabcMin = 15;

// Results.
inline constexpr int kZip5 = 5;
inline constexpr int kZip9 = 9;
inline constexpr int kNoZip = -1;

// Parses the block addr (up to seven lines; a null entry ends it early)
// without changing it. Returns 5 for a 5-digit ZIP, 9 for a ZIP+4, -1 for
// no non-blank line or any other digit count. Every output is set on every
// call: numlines is the number of the last non-blank line (0 if none),
// zipcode the digits found at the end of that line, printzip "[ZIP + check
// digit]" and printabc "[ZIP+4 + delivery point + check digit]" (or a copy
// of printzip for a 5-digit ZIP); the two are empty when the ZIP is invalid.
int fgetzip(char** addr, char* zipcode, char* printzip, char* printabc, int* numlines);

}  // namespace zavo
