// UTF-8 text made printable ASCII for a printer.
#include "kit/translit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* input;
    const char* expected;
};

void expect_rows(const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        kit::Transliteration t = kit::transliterate(rows[i].input);
        EXPECT_EQ(t.text, rows[i].expected) << "row " << i << ": " << rows[i].input;
        EXPECT_EQ(t.changed, std::string(rows[i].expected) != rows[i].input)
            << "row " << i << ": " << rows[i].input;
    }
}

// Names and places as people write them, and what an ASCII-only printer
// should show for them.
TEST(Translit, LettersLoseTheirMarks) {
    const Row rows[] = {
        {"Caf\u00E9 M\u00FCller", "Cafe Muller"},
        {"Stra\u00DFe", "Strasse"},
        {"GROSSE STRA\u1E9EE", "GROSSE STRASSE"},
        {"\u00C6r\u00F8 \u00C5rhus", "AEro Arhus"},
        {"\u0141\u00F3d\u017A", "Lodz"},
        {"\u0152uvre", "OEuvre"},
        {"Fran\u00E7ois Lef\u00E8vre", "Francois Lefevre"},
        {"Jos\u00E9 N\u00FA\u00F1ez", "Jose Nunez"},
        {"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5", "AAAAAA"},
        {"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5", "aaaaaa"},
        {"\u00DEorsteinn \u00F0\u00FE", "THorsteinn dth"},
        {"\u00FF\u0178", "yY"},
        {"Dvo\u0159\u00E1k \u010Cesk\u00FD", "Dvorak Cesky"},
        {"\u0218tefan \u021Aurcanu", "Stefan Turcanu"},            // comma below
        {"\u015Etefan \u0162urcanu", "Stefan Turcanu"},            // cedilla
        {"\u0130stanbul \u0131\u011F\u015F", "Istanbul igs"},      // Turkish dotted/dotless i
        {"Nguy\u1EC5n V\u0103n \u0110\u1EE9c", "Nguyen Van Duc"},  // Vietnamese
        {"\u1EA0\u1EF9\u1E0C\u1E95", "AyDz"},                      // ends of the Vietnamese block
        {"\u0132sselmeer", "IJsselmeer"},
        {"\u0149", "'n"},
        {"\u017F", "s"},
        {"Cafe\u0301 Mu\u0308ller", "Cafe Muller"},  // decomposed: marks as their own characters
        {"\u00BFQu\u00E9? \u00A1S\u00ED!", "?Que? !Si!"},
        {"N\u00BA 5, 2\u00AA", "No 5, 2a"},
    };
    expect_rows(rows, std::size(rows));
}

TEST(Translit, InvisibleCharactersAreDropped) {
    const Row rows[] = {
        {"\uFEFF123 Main St", "123 Main St"},              // byte-order mark
        {"123\u200B Main\u200C St\u200D", "123 Main St"},  // zero-width space, non-joiner, joiner
        {"\u200FMain\u200E St", "Main St"},                // direction marks
        {"\u202EMain St\u202C", "Main St"},                // right-to-left override ... pop
        {"\u202A\u202B\u202DA\u2066\u2067\u2068\u2069", "A"},
        {"Ma\u00ADple\u2060 Ave\u2061\u2062\u2063\u2064", "Maple Ave"},  // soft hyphen, word joiner
        {"A\uFE0F\u034FB", "AB"},                                        // variation selector, CGJ
        {"\U000E0001\U000E0041x", "x"},                                  // tag characters
        {"\uFEFF", ""},
    };
    expect_rows(rows, std::size(rows));
}

TEST(Translit, PunctuationAndSpaces) {
    const Row rows[] = {
        {"\u2018O\u2019Brien\u2019s\u201B", "'O'Brien's'"},
        {"\u201CAcme\u201D \u201EGmbH\u201C \u00ABSA\u00BB", "\"Acme\" \"GmbH\" \"SA\""},
        {"9\u2013 5 \u2014 A\u2010B\u2011C\u2012D\u2015E\u2212F", "9- 5 - A-B-C-D-E-F"},
        {"Suite\u00A0100", "Suite 100"},
        {"a\u2002b\u2003c\u2009d\u200Ae\u202Ff\u205Fg\u3000h", "a b c d e f g h"},
        {"a\tb", "a b"},
        {"Wait\u2026", "Wait..."},
        {"\u00A9 \u00AE \u2122 \u20AC5 \u2116 7", "(C) (R) TM EUR5 No 7"},
        {"\u00BD \u00BC \u00BE \u00B2 \u00D7 \u00F7", "1/2 1/4 3/4 2 x /"},
        {"\uFF21\uFF42\uFF43\uFF11\uFF0D\uFF5E", "Abc1-~"},  // fullwidth
    };
    expect_rows(rows, std::size(rows));
}

// What has no ASCII spelling shows as one '?' a character, so the user sees
// that something was there.
TEST(Translit, EverythingElseIsOneQuestionMark) {
    const Row rows[] = {
        {"\u6771\u4EAC", "??"},                              // two CJK characters
        {"\u041C\u043E\u0441\u043A\u0432\u0430", "??????"},  // Cyrillic
        {"\u0391\u03B8\u03AE\u03BD\u03B1", "?????"},         // Greek
        {"\U0001F600!", "?!"},                               // a four-byte character
        {"\u00B0 \u00A7 \u00B6", "? ? ?"},
        {"\uFFFD", "?"},
        // Control bytes: C0 other than tab, DEL and C1 (an ESC could start a
        // printer command).
        {"a\x1B"
         "E",
         "a?E"},
        {"a\rb\nc\x7F"
         "d",
         "a?b?c?d"},
        {"\x01\x1F", "??"},
        {"x\u0085y\u009Bz", "x?y?z"},
    };
    expect_rows(rows, std::size(rows));
}

// Ill-formed UTF-8 (for instance Latin-1 or code page 437 bytes): each
// maximal subpart becomes one '?' and the text after it is read on.
TEST(Translit, IllFormedUtf8) {
    const Row rows[] = {
        {"Caf\xE9 M\xFCller", "Caf? M?ller"},  // Latin-1 bytes
        {"\x82t\x82", "?t?"},                  // code page 437 e-acute
        {"\xC3", "?"},                         // cut after the lead byte
        {"\xC3"
         "A",
         "?A"},
        {"\xE2\x80"
         "A",
         "?A"},  // three-byte sequence cut after two
        {"\xF0\x9F\x98"
         "A",
         "?A"},                        // four-byte sequence cut after three
        {"\xC0\xAF", "??"},            // overlong '/'
        {"\xE0\x80\xAF", "???"},       // overlong, three bytes
        {"\xED\xA0\x80", "???"},       // a surrogate
        {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
        {"\xF5\xFF\xFE", "???"},
        {"\x80\xBF", "??"},  // continuation bytes alone
        {"\xC3\xA9\xC3", "e?"},
    };
    expect_rows(rows, std::size(rows));
}

TEST(Translit, PlainAsciiIsUnchanged) {
    const char* rows[] = {"", "123 Main St", "PO Box 7 ~ {} |",
                          " !\"#$%&'()*+,-./0-9:;<=>?@[\\]^_`"};
    for (const char* in : rows) {
        EXPECT_TRUE(kit::is_printable_ascii(in)) << in;
        kit::Transliteration t = kit::transliterate(in);
        EXPECT_EQ(t.text, in);
        EXPECT_FALSE(t.changed) << in;
    }
    // Bytes on either side of printable ASCII are not plain.
    const char* not_plain[] = {"a\x1F", "\x7F", "a\tb", "\xC3\xA9", "\x80"};
    for (const char* in : not_plain) {
        EXPECT_FALSE(kit::is_printable_ascii(in)) << in;
        EXPECT_TRUE(kit::transliterate(in).changed) << in;
    }
}

// A NUL inside the text is a control byte like any other.
TEST(Translit, EmbeddedNul) {
    std::string in("a\0b", 3);
    EXPECT_FALSE(kit::is_printable_ascii(in));
    EXPECT_EQ(kit::transliterate(in).text, "a?b");
}

}  // namespace
