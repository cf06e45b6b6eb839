// The sender's address in the envelope's top-left corner, from the sidecar
// file ZAVO.RET in the working directory (up to four lines of plain text).
// Without the file the job is exactly what it always was.
#pragma once
#include <string>
#include <vector>

namespace zavo {

inline constexpr char kReturnFile[] = "ZAVO.RET";
inline constexpr int kReturnLines = 4;
// 48 characters of 10-point type stay clear of the FIM even at the widest
// glyphs (48 x 39 dots = 1872 < 2475 - 525).
inline constexpr int kReturnWide = 48;

// Geometry in the job's dots (1/300 in). The envelope's top edge lies 56
// dots below the top margin: (2550 - 1237) / 2 - 600 for the centred No. 10
// envelope under a 2-inch margin; the text starts 1/4 in inside the left
// edge (450 + 75) and 1/4 in below the top, baselines 10 points of cap
// height lower and 12 points apart. Four lines end at dot 321, 0.88 in
// into the envelope, above the OCR read area (2.75 in over the bottom edge,
// i.e. 1.375 in below the top).
inline constexpr int kReturnX = 525;
inline constexpr int kReturnFirstBaseline = 161;
inline constexpr int kReturnPitch = 50;
inline constexpr int kReturnPoints = 10;

struct ReturnAddress {
    bool present = false;            // the file exists
    std::vector<std::string> lines;  // what to print; empty when error is set
    std::string error;               // why the file is not used
};

// Reads and checks the file: at most four non-empty lines (trailing blank
// lines and white space are dropped), each at most 48 characters, no
// control byte. The text is UTF-8 (a byte that is not, code page 437) and
// is printed as ASCII: letters lose their marks (e-acute as e, sharp s as
// ss), a byte-order mark and format characters are dropped. A file that
// breaks a rule is not used at all.
ReturnAddress read_return_address(const char* name = kReturnFile);
// Checks text already read (the file's contents).
ReturnAddress parse_return_address(const std::string& text);

// Sends the lines in 10-point type at the top-left corner.
void print_return_address(const std::vector<std::string>& lines);

}  // namespace zavo
