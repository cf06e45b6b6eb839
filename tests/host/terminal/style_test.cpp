#include <gtest/gtest.h>

#include <set>

#include "host/terminal/style.h"

namespace {

// curses colour numbers (ANSI order): 0 black, 1 red, 2 green, 3 yellow,
// 4 blue, 5 magenta, 6 cyan, 7 white; +8 bright.
TEST(AttrStyle, Table) {
    struct Row {
        int attr;
        int colors;
        short fg, bg;
        bool bold, blink, reverse;
    };
    const Row rows[] = {
        {0x07, 16, 7, 0, false, false, false},   // light grey on black
        {0x1F, 16, 15, 4, false, false, false},  // bright white on blue
        {0x1F, 8, 7, 4, true, false, false},     // ... bold where only 8 colours
        {0x1B, 16, 14, 4, false, false, false},  // light cyan on blue
        {0x17, 16, 7, 4, false, false, false},
        {0x71, 16, 4, 7, false, false, false},   // blue on light grey
        {0xF1, 16, 4, 7, false, true, false},    // blinking blue on light grey
        {0x4F, 16, 15, 1, false, false, false},  // bright white on red
        {0x7C, 16, 9, 7, false, false, false},   // light red on light grey
        {0x31, 16, 4, 6, false, false, false},   // blue on cyan
        {0x6E, 16, 11, 3, false, false, false},  // yellow on brown
        {0x25, 16, 5, 2, false, false, false},   // magenta on green
        {0x78, 16, 8, 7, false, false, false},   // dark grey on light grey
        {0x78, 8, 0, 7, true, false, false},
        {0x70, 0, 7, 0, false, false, true},  // no colour: light background is reverse
        {0x0F, 0, 7, 0, true, false, false},
        {0x87, 0, 7, 0, false, true, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        host::CellStyle s = host::style_of(static_cast<uint8_t>(r.attr), r.colors);
        SCOPED_TRACE("row " + std::to_string(i) + " attr " + std::to_string(r.attr) + " colours " +
                     std::to_string(r.colors));
        if (r.colors) {
            EXPECT_EQ(s.fg, r.fg);
            EXPECT_EQ(s.bg, r.bg);
        }
        EXPECT_EQ(s.bold, r.bold);
        EXPECT_EQ(s.blink, r.blink);
        EXPECT_EQ(s.reverse, r.reverse);
    }
}

// One pair per colour combination, within what the terminal must offer,
// and pair 0 (the terminal's default) only for grey on black.
TEST(AttrStyle, PairsAreDistinctAndInRange) {
    for (int colors : {16, 8}) {
        std::set<short> pairs;
        std::set<std::pair<short, short>> combos;
        for (int a = 0; a < 256; ++a) {
            host::CellStyle s = host::style_of(static_cast<uint8_t>(a), colors);
            EXPECT_GE(s.pair, 0);
            EXPECT_LT(s.pair, colors == 16 ? 128 : 64) << "attr " << a;
            EXPECT_EQ(s.pair == 0, s.fg == 7 && s.bg == 0) << "attr " << a;
            // The same colours in the same pair, other colours in another.
            pairs.insert(s.pair);
            combos.insert({s.fg, s.bg});
            EXPECT_EQ(host::style_of(static_cast<uint8_t>(a ^ 0x80), colors).pair, s.pair);
        }
        EXPECT_EQ(pairs.size(), combos.size()) << colors << " colours";
        EXPECT_EQ(pairs.size(), colors == 16 ? 128u : 64u) << colors << " colours";
    }
}

}  // namespace
