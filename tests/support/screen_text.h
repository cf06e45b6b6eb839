// Reading back the in-memory screen.
#pragma once
#include <string>

namespace testsupport {

// len cells of screen row `row` from column `col` (CP437 bytes as they are).
std::string text_at(int row, int col, int len);
// The whole row without trailing blanks.
std::string row_trimmed(int row);
// Attributes of len cells from (row, col), as two hex digits each, blank-separated.
std::string attrs_at(int row, int col, int len);
// The screen as 25 lines of text, for failure messages.
std::string dump();

}  // namespace testsupport
