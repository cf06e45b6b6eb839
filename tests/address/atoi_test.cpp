/*
 * Compares zavo::atoi with a table of texts and expected 16-bit results, from blanks, signs and
 * trailing letters to numbers far beyond the range.
 */
#include "address/atoi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 32-bit atol cut to 16 bits: the low 16 bits of the value, as two's
// complement.
TEST(Atoi, SixteenBitDecimal) {
    struct Row {
        const char* text;
        int16_t value;
    };
    // 70000 - 65536 leaves 4464. 4294967297 is 2^32 + 1, so expecting 1 demands wrapping; clamping
    // to the largest 32-bit value would give -1.
    const Row rows[] = {
        {"0", 0},
        {"7", 7},
        {"2400", 2400},
        {"-1", -1},
        {"+5", 5},
        {"  42", 42},
        {"\t\n 9", 9},
        {"12abc", 12},
        {"3 4", 3},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"32767", 32767},
        {"32768", -32768},
        {"-32768", -32768},
        {"-32769", 32767},
        {"65535", -1},
        {"65536", 0},
        {"70000", 4464},
        {"4294967297", 1},
        {"00000000000000000000000000000000019200", 19200},
        {"99999999999999999999999999", -1},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(zavo::atoi(rows[i].text), rows[i].value)
            << "row " << i << ": \"" << rows[i].text << '"';
}

}  // namespace
