// Reading a text file piece by piece as DOS text mode gives it, and
// replacing a file whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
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
    struct Row {
        const char* what;
        std::string bytes;
        size_t max;
        bool ctrl_z;
        V expect;
    };
    const Row rows[] = {
        {"CR LF reads as LF", "AB\r\nCD\r\n", 10, true, V{"AB\n", "CD\n"}},
        {"last line without an end", "AB\nCD", 10, true, V{"AB\n", "CD"}},
        {"lone CR kept", "A\rB\n", 10, true, V{"A\rB\n"}},
        {"CR at the very end", "AB\r", 10, true, V{"AB\r"}},
        {"long line in pieces", "ABCDEF\n", 4, true, V{"ABCD", "EF\n"}},
        {"CR LF just after a full piece", "AB\r\n", 2, true, V{"AB", "\n"}},
        {"CR LF filling a piece", "AB\r\nC", 3, true, V{"AB\n", "C"}},
        {"Ctrl-Z ends the file", std::string("AB\x1A", 3) + "CD\n", 10, true, V{"AB"}},
        {"Ctrl-Z as a byte", std::string("AB\x1A", 3) + "CD\n", 10, false,
         V{std::string("AB\x1A", 3) + "CD\n"}},
        {"empty file", "", 10, true, V{}},
        {"empty lines", "\r\n\n", 10, true, V{"\n", "\n"}},
    };
    for (const Row& r : rows) EXPECT_EQ(pieces(r.bytes, r.max, r.ctrl_z), r.expect) << r.what;
}

// A file replaced whole holds exactly the new bytes, whatever it held
// before; what cannot be replaced is left as it was.
TEST(ReplaceFile, WholeOrNothing) {
    namespace fs = std::filesystem;
    const fs::path old_cwd = fs::current_path();
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("zavo-replace-" + std::to_string(rd()));
    fs::create_directories(dir);
    fs::current_path(dir);
    auto read = [](const char* name) {
        std::string s;
        pc::read_file(name, s);
        return s;
    };
    struct Row {
        const char* before;
        const char* after;
    };
    const Row rows[] = {
        {nullptr, "new file\n"},
        {"a longer text than the new one\n", "short\n"},
        {"short\n", "a longer text than the old one\n"},
        {"something\n", ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        fs::remove("F.DAT");
        if (rows[i].before) std::ofstream("F.DAT", std::ios::binary) << rows[i].before;
        EXPECT_TRUE(pc::replace_file("F.DAT", rows[i].after)) << "row " << i;
        EXPECT_EQ(read("F.DAT"), rows[i].after) << "row " << i;
        EXPECT_FALSE(fs::exists("F.DAT.tmp")) << "row " << i;
    }
    // The temporary name taken by a directory that cannot be removed.
    fs::create_directories(fs::path("F.DAT.tmp") / "x");
    EXPECT_FALSE(pc::replace_file("F.DAT", "lost\n"));
    EXPECT_EQ(read("F.DAT"), "");
    // A directory of the name itself is not replaced.
    fs::create_directory("D.DAT");
    EXPECT_FALSE(pc::replace_file("D.DAT", "x"));
    EXPECT_TRUE(fs::is_directory("D.DAT"));
    fs::current_path(old_cwd);
    fs::remove_all(dir);
}

}  // namespace
