// The addresses of a batch: a CSV file (RFC 4180, a header row first, one
// column per address line) or a plain text file (blocks separated by blank
// lines). Each address is packed as the entry form packs its lines.
#pragma once
#include <string>
#include <vector>

namespace batch {

inline constexpr int kMaxLines = 7;
// What the entry form's fields hold: 45 characters a line.
inline constexpr size_t kLineWide = 45;

struct Address {
    int row = 0;   // the address's number in the list (1-based, header not counted)
    int line = 0;  // input line on which it starts (1-based)
    std::vector<std::string> lines;  // packed: no empty line, at most kMaxLines
    std::string error;               // why the row cannot be used; lines are then empty
    bool recoded = false;            // UTF-8 letters were turned into the program's code page
};

// Reads the whole list. A malformed row is returned with its error and the
// rows after it are read as usual.
std::vector<Address> read_csv(const std::string& text);
std::vector<Address> read_text(const std::string& text);
// By the file name: ".csv" in any case is CSV, anything else text.
bool is_csv_name(const std::string& path);

// Control bytes (below 0x20, and 0x7F) become blanks, UTF-8 letters the
// code page 437 letter where it has one ('?' otherwise); other bytes stay.
// recoded is set when a UTF-8 sequence was met.
std::string to_line_bytes(const std::string& field, bool& recoded);

}  // namespace batch
