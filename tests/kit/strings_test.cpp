// The in-place string utilities and the run-time's string services.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "kit/kit.h"
#include "pc/runtime.h"

namespace {

// One case in the table. Functions that edit in place leave their result in the buffer, and
// functions that return a number have it written there as text, so a single string comparison
// serves both kinds.
struct Row {
    const char* op;
    const char* input;
    std::function<void(char*)> apply;  // works on a 64-byte buffer holding input
    const char* expected;
};

// The value is computed by the caller before this overwrites s, so the function under test still
// sees the input. The 64 has to match the size of buf in the Table test.
void as_int(char* s, int v) { std::snprintf(s, 64, "%d", v); }

// Bytes above 0x7F are plain data here: 0xA0 is not blank, 0xE4 does not match 0xC4 when case is
// ignored, and strupr leaves 0xE4 as it is.
TEST(Strings, Table) {
    // Deletions and replacements work in one pass and do not look again at what they produced:
    // taking "at" out of "AATT" leaves "AT", and changing "a" to "aa" in "aXa" stops at "aaXaa". A
    // size argument counts the terminator, so strmid with size 4 keeps three characters. Literals
    // such as "\x85" "ab" are split because a and b are hex digits and would otherwise be read as
    // part of the escape.
    const Row rows[] = {
        {"strblank", "", [](char* s) { as_int(s, strblank(s) != 0); }, "1"},
        {"strblank", " \t\n\v\f\r", [](char* s) { as_int(s, strblank(s) != 0); }, "1"},
        {"strblank", " x ", [](char* s) { as_int(s, strblank(s) != 0); }, "0"},
        {"strblank", " \xA0", [](char* s) { as_int(s, strblank(s) != 0); }, "0"},
        {"strtrim", "  ab \t\r\n\v\f", [](char* s) { strtrim(s); }, "  ab"},
        {"strtrim", "ab\xA0", [](char* s) { strtrim(s); }, "ab\xA0"},
        {"strtrim", " \t ", [](char* s) { strtrim(s); }, ""},
        {"strltrim", " \t\r\nab  ", [](char* s) { strltrim(s); }, "ab  "},
        {"strltrim",
         "\x85"
         "ab",
         [](char* s) { strltrim(s); },
         "\x85"
         "ab"},
        {"strisocc", "Dial NULL modem", [](char* s) { as_int(s, strisocc(s, "null") != 0); }, "1"},
        {"strisocc", "com", [](char* s) { as_int(s, strisocc(s, "COM1") != 0); }, "0"},
        {"strisocc", "\xE4", [](char* s) { as_int(s, strisocc(s, "\xC4") != 0); }, "0"},
        {"stridel", "12345-nd-ND", [](char* s) { stridel(s, "-ND"); }, "12345-ND"},
        {"stridel", "abc", [](char* s) { stridel(s, "x"); }, "abc"},
        {"stridela", "AT&Q0at", [](char* s) { stridela(s, "AT"); }, "&Q0"},
        {"stridela", "AATT", [](char* s) { stridela(s, "at"); }, "AT"},
        {"strdela", "[1234]", [](char* s) { strdela(strdela(s, "["), "]"); }, "1234"},
        {"strdela", "a\r\nb\n", [](char* s) { strdela(s, "\n"); }, "a\rb"},
        {"strdela", "Aa", [](char* s) { strdela(s, "a"); }, "A"},
        {"strschg", "1 Lenfant Plz", [](char* s) { strschg(s, 64, "Lenfant", "L'Enfant"); },
         "1 L'Enfant Plz"},
        {"strschg", "aXa", [](char* s) { strschg(s, 64, "a", "aa"); }, "aaXaa"},
        {"strschg", "Us Us", [](char* s) { strschg(s, 64, "us", "US"); }, "Us Us"},
        {"strschg", "aaaa", [](char* s) { strschg(s, 8, "a", "bb"); }, "bbbbbbb"},  // cut at 7
        {"strischg", "x st y ST", [](char* s) { strischg(s, 64, "St", "Street"); },
         "x Street y Street"},
        {"strichg", "NO ANSWER", [](char* s) { strichg(s, ' ', 0xC8); },
         "NO\xC8"
         "ANSWER"},
        {"strmid", "0123456789", [](char* s) { strmid(s, 64, s, 3, 4); }, "3456"},
        {"strmid", "0123", [](char* s) { strmid(s, 64, s, 2, 10); }, "23"},
        {"strmid", "0123", [](char* s) { strmid(s, 64, s, 9, 1); }, ""},
        {"strmid", "0123456789", [](char* s) { strmid(s, 4, s, 0, 9); }, "012"},
        {"struplow", "100 LENFANT PLZ SW", [](char* s) { struplow(s); }, "100 Lenfant Plz Sw"},
        {"struplow", "O'FALLON,MO-x.y/z_w 1ST", [](char* s) { struplow(s); },
         "O'fallon,Mo-X.Y/Z_W 1st"},
        {"struplow", "\xC9T\xC9", [](char* s) { struplow(s); }, "\xC9t\xC9"},
        {"strsetsz", "abc", [](char* s) { strsetsz(s, 6); }, "abc   "},
        {"strsetsz", "abcdef", [](char* s) { strsetsz(s, 3); }, "abc"},
        {"strupr", "mixed Case \xE4", [](char* s) { strupr(s); }, "MIXED CASE \xE4"},
        {"strrev", "abc1", [](char* s) { strrev(s); }, "1cba"},
        {"strrev", "", [](char* s) { strrev(s); }, ""},
        {"stricmp", "NULL", [](char* s) { as_int(s, stricmp(s, "null")); }, "0"},
        {"stricmp", "abc", [](char* s) { as_int(s, stricmp(s, "ABD") < 0); }, "1"},
        {"stricmp", "abc", [](char* s) { as_int(s, stricmp(s, "AB") > 0); }, "1"},
        {"itoa", "", [](char* s) { itoa(-1234, s, 10); }, "-1234"},
        {"itoa", "", [](char* s) { itoa(0, s, 10); }, "0"},
        {"itoa", "", [](char* s) { itoa(255, s, 16); }, "ff"},
        {"itoa", "", [](char* s) { itoa(5, s, 2); }, "101"},
        {"itoa", "", [](char* s) { itoa(-1, s, 16); }, "ffffffff"},
        {"itoa", "", [](char* s) { itoa(-2147483647 - 1, s, 10); }, "-2147483648"},
        {"itoa", "", [](char* s) { itoa(7, s, 1); }, ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        char buf[64];
        // The filler makes the bytes after the input's terminator non-zero. A function that
        // lengthens the text, such as strsetsz taking "abc" to 6 characters, must write its own
        // terminator or the Z's show up in the comparison.
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, rows[i].input);
        rows[i].apply(buf);
        // The row number is in the message because many rows share the same op.
        EXPECT_STREQ(buf, rows[i].expected)
            << "row " << i << ": " << rows[i].op << " on \"" << rows[i].input << "\"";
    }
}

// The buffer limit holds exactly: nothing is written past size bytes.
TEST(Strings, ChangesStayInsideTheBuffer) {
    // The buffer is larger than any size passed below, so a write past the limit lands on a '#'
    // that can be inspected and not on foreign memory.
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    std::strcpy(buf, "aa");
    // The full result "xyzxyz" needs 7 bytes. With size 6 it is cut to 5 characters with the
    // terminator in buf[5], which makes buf[6] the first byte that must stay untouched.
    strschg(buf, 6, "a", "xyz");
    EXPECT_STREQ(buf, "xyzxy");
    EXPECT_EQ(buf[6], '#');
    std::memset(buf, '#', sizeof buf);
    // Three characters from index 1 would be "ell", but size 2 leaves room for "e" and the
    // terminator, so buf[2] must still hold the filler.
    strmid(buf, 2, "hello", 1, 3);
    EXPECT_STREQ(buf, "e");
    EXPECT_EQ(buf[2], '#');
}

}  // namespace
