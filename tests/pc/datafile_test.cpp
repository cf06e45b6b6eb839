// Reading a text file piece by piece as DOS text mode gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/datafile.h"

namespace {

// Every piece of bytes, read with pieces of at most max characters.
std::vector<std::string> pieces(const std::string& bytes, size_t max, bool ctrl_z_ends) {
    pc::File f(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    std::vector<std::string> out;
    std::vector<char> buf(max + 1, 'x');
    size_t n;
    while ((n = pc::read_text_piece(f.get(), buf.data(), max, ctrl_z_ends)) > 0) {
        EXPECT_EQ(buf[n], '\0') << "the piece ends with a NUL";
        out.emplace_back(buf.data(), n);
        if (out.size() > 20) break;
    }
    return out;
}

// CR LF on disk is one LF in text mode; a lone CR is an ordinary byte; a
// piece ends after its LF or when it is full; Ctrl-Z (0x1A) is the end of a
// DOS text file.
TEST(TextPiece, DosTextModeRead) {
    using V = std::vector<std::string>;
    struct Row { const char* what; std::string bytes; size_t max; bool ctrl_z; V expect; };
    const Row rows[] = {
        {"CR LF reads as LF", "AB\r\nCD\r\n", 10, true, V{"AB\n", "CD\n"}},
        {"last line without an end", "AB\nCD", 10, true, V{"AB\n", "CD"}},
        {"lone CR kept", "A\rB\n", 10, true, V{"A\rB\n"}},
        {"CR at the very end", "AB\r", 10, true, V{"AB\r"}},
        {"long line in pieces", "ABCDEF\n", 4, true, V{"ABCD", "EF\n"}},
        {"CR LF just after a full piece", "AB\r\n", 2, true, V{"AB", "\n"}},
        {"CR LF filling a piece", "AB\r\nC", 3, true, V{"AB\n", "C"}},
        {"Ctrl-Z ends the file", std::string("AB\x1A", 3) + "CD\n", 10, true, V{"AB"}},
        {"Ctrl-Z as a byte", std::string("AB\x1A", 3) + "CD\n", 10, false, V{std::string("AB\x1A", 3) + "CD\n"}},
        {"empty file", "", 10, true, V{}},
        {"empty lines", "\r\n\n", 10, true, V{"\n", "\n"}},
    };
    for (const Row& r : rows) EXPECT_EQ(pieces(r.bytes, r.max, r.ctrl_z), r.expect) << r.what;
}

}  // namespace
