#include "support/screen_text.h"

#include <cstdio>

#include "kit/kit.h"

namespace testsupport {

std::string text_at(int row, int col, int len) {
    const kit::Screen& s = kit::screen();
    std::string out;
    for (int c = col; c < col + len && c < kit::kCols; ++c) out += static_cast<char>(s[row][c].ch);
    return out;
}

std::string row_trimmed(int row) {
    std::string t = text_at(row, 0, kit::kCols);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

std::string attrs_at(int row, int col, int len) {
    const kit::Screen& s = kit::screen();
    std::string out;
    char buf[4];
    for (int c = col; c < col + len && c < kit::kCols; ++c) {
        std::snprintf(buf, sizeof buf, "%02X", s[row][c].attr);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

std::string dump() {
    std::string out;
    for (int r = 0; r < kit::kRows; ++r) out += text_at(r, 0, kit::kCols) + "\n";
    return out;
}

}  // namespace testsupport
