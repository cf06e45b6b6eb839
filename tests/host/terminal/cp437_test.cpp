/*
 * Checks the code page 437 table in both directions: cp437_glyph from byte to character and
 * cp437_byte back. One test sweeps all 256 bytes for properties a terminal cell needs, one pins
 * chosen glyphs by hand, and one compares the upper half with iconv as an independent source. The
 * last covers characters outside the table.
 */
#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>
#include <cwchar>

#include "host/terminal/cp437.h"

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

TEST(Cp437, EveryByteIsOneCellWideAndNoControl) {
    // wcwidth judges by the calling thread's locale, and the default C locale may reject the
    // non-ASCII glyphs, so a UTF-8 one is put in force for the sweep.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(utf8, static_cast<locale_t>(0)) << "C.UTF-8 locale missing";
    locale_t old = uselocale(utf8);
    for (int b = 0; b < 256; ++b) {
        char32_t g = host::cp437_glyph(static_cast<uint8_t>(b));
        EXPECT_FALSE(is_control(g)) << "byte 0x" << std::hex << b;
        EXPECT_FALSE(g >= 0xD800 && g <= 0xDFFF) << "byte 0x" << std::hex << b;
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(g)), 1)
            << "byte 0x" << std::hex << b << " -> U+" << static_cast<uint32_t>(g);
        // Glyphs are distinct, so a typed glyph reads back as its byte
        // (0x00 shares the blank with 0x20).
        if (b != 0) {
            EXPECT_EQ(host::cp437_byte(g), b) << "byte 0x" << std::hex << b;
        }
    }
    // The old locale goes back first, because freeing one that is still in use is undefined.
    uselocale(old);
    freelocale(utf8);
}

TEST(Cp437, KnownGlyphs) {
    struct Row {
        uint8_t byte;
        char32_t glyph;
    };
    const Row rows[] = {
        {0x00, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0xC9, U'\u2554'},
        {0xCD, U'\u2550'}, {0xBB, U'\u2557'}, {0xC4, U'\u2500'}, {0xB3, U'\u2502'},
        {0xFE, U'\u25A0'}, {0xFB, U'\u221A'}, {0x18, U'\u2191'}, {0x19, U'\u2193'},
        {0x07, U'\u2022'}, {0x1B, U'\u2190'}, {0x1A, U'\u2192'}, {0x01, U'\u263A'},
        {0x10, U'\u25BA'}, {0x7F, U'\u2302'}, {0x0D, U'\u266A'}, {0x0A, U'\u25D9'},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(host::cp437_glyph(rows[i].byte), rows[i].glyph)
            << "row " << i << " byte 0x" << std::hex << int(rows[i].byte);
}

// The upper half agrees with the C library's own IBM437 converter.
TEST(Cp437, UpperHalfMatchesIconv) {
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
    // Starts at 0x80 because the lower codes include pictures, such as 0x0D as U+266A, where a
    // converter may give the control character.
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        // iconv moves the pointers and lowers both counts, so they are set afresh for each byte.
        size_t il = 1, ol = 4;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << "byte " << b;
        // Joins the bytes lowest first: 0xC9 gives 54 25 00 00, hence 0x2554.
        char32_t expect = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
        EXPECT_EQ(host::cp437_glyph(static_cast<uint8_t>(b)), expect) << "byte 0x" << std::hex << b;
    }
    iconv_close(cd);
}

TEST(Cp437, UnknownCharacterHasNoByte) {
    // -1 lies outside 0 to 255, so it can't be mistaken for a byte.
    EXPECT_EQ(host::cp437_byte(U'\u4E2D'), -1);
    EXPECT_EQ(host::cp437_byte(U'\u20AC'), -1);  // the euro sign came after code page 437
}

}  // namespace
