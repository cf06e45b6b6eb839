// Text output inside a window: placement, cutting at the border, teletype
// output with wrapping, scrolling and colour escapes, lines.
#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

namespace {

using testsupport::attrs_at;
using testsupport::text_at;

class Output : public testsupport::KitTest {};

// An odd blank goes to the right: "abc" in 10 columns leaves 7, of which 3 come before and 4
// after. A text that is too wide is refused whole, whereas wprints cuts it.
TEST_F(Output, CentringAndCuttingAtTheBorder) {
    // Interior: rows 3..5, columns 11..20 (10 wide).
    wopen(2, 10, 6, 21, 0, 0x70, 0x70);
    struct Row {
        const char* text;
        int result;
        const char* row;
    };
    const Row rows[] = {
        {"abcd", 0, "   abcd   "},
        {"abc", 0, "   abc    "},
        {"0123456789", 0, "0123456789"},
        {"0123456789X", -1, "          "},  // wider than the interior: nothing
        {"", 0, "          "},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        wcclear(0x70);
        EXPECT_EQ(wcenters(1, 0x71, rows[i].text), rows[i].result) << "row " << i;
        EXPECT_EQ(text_at(4, 11, 10), rows[i].row) << "row " << i << " '" << rows[i].text << "'";
    }
    // The failing row was followed by a successful one, so werrno is back at 0; the failure is
    // repeated next to read its code.
    EXPECT_EQ(werrno, 0);
    wcenters(0, 0x71, "0123456789X");
    EXPECT_EQ(werrno, W_STRLONG);

    wcclear(0x70);
    // From column 7 only 7, 8 and 9 are inside, so three letters are written, and the cut still
    // counts as success.
    EXPECT_EQ(wprints(2, 7, 0x1F, "XYZW"), 0);
    EXPECT_EQ(text_at(5, 18, 4), "XYZ\xB3") << "cut at the right border";
    EXPECT_EQ(attrs_at(5, 18, 4), "1F 1F 1F 70");
    EXPECT_EQ(wprints(3, 0, 0x1F, "x"), -1) << "row 3 is the bottom border";
    EXPECT_EQ(text_at(6, 11, 1), "\xC4");
    wprintc(0, 9, 0x1E, '!');
    EXPECT_EQ(text_at(3, 20, 2), "!\xB3");
    EXPECT_EQ(wprintc(0, 10, 0x1E, '!'), -1);
}

TEST_F(Output, WprintfWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    wopen(0, 0, 2, 4, 5, 0, 0x17);  // 3 rows of 5, no border
    // 13 characters fill two rows of 5 and leave 3 in the last, so nothing scrolls yet.
    wprintf("%s", "abcdefghijklm");
    EXPECT_EQ(text_at(0, 0, 5), "abcde");
    EXPECT_EQ(text_at(1, 0, 5), "fghij");
    EXPECT_EQ(text_at(2, 0, 5), "klm  ");
    // "no" fills the last row to "klmno"; the new line then scrolls once and X starts the freed
    // row.
    wprintf("no\nX");
    EXPECT_EQ(text_at(0, 0, 5), "fghij");
    EXPECT_EQ(text_at(1, 0, 5), "klmno");
    EXPECT_EQ(text_at(2, 0, 5), "X    ");
    EXPECT_EQ(screen_attr(2, 4), 0x17) << "the freed row is cleared in the window's colour";

    // A row filled exactly leaves no empty row before the next text.
    wcclear(0x17);
    wprintf("12345\nab");
    EXPECT_EQ(text_at(0, 0, 5), "12345");
    EXPECT_EQ(text_at(1, 0, 5), "ab   ");
}

TEST_F(Output, EscFSetsTheForegroundAndKeepsTheRest) {
    wopen(0, 0, 3, 19, 5, 0, 0x2A);
    // ESC F takes the next byte as the colour, whatever it is: 10 is not a
    // new line and 256 formats as a NUL byte.
    wprintf("\033F%cA\033F%cB\033F%cC\033F%cD", 5, 10, 256, 15);
    EXPECT_EQ(text_at(0, 0, 5), "ABCD ");
    EXPECT_EQ(attrs_at(0, 0, 4), "2D 2A 28 2F");
    // ESC B replaces the background in the same way: the 2F left by the last escape becomes 1F.
    wprintf("\033B%cE", 1);
    EXPECT_EQ(attrs_at(0, 4, 1), "1F");
}

TEST_F(Output, FullScreenColourFillOfTheNameRepeated) {
    const std::string piece = "Vellicor   ";
    wopen(0, 0, 24, 79, 5, 0, 0x2A);
    for (int n = 1; n <= 319; ++n) wprintf("\033F%cVellicor   ", n);
    // The same text and colours laid out on an unending sheet of 80-column rows.
    std::string text;
    std::vector<int> colour;
    for (int n = 1; n <= 319; ++n) {
        text += piece;
        colour.insert(colour.end(), piece.size(), 0x28 | (n % 8));
    }
    // 319 pieces of 11 characters make 3509, which take 44 rows rounded up, so 19 rows have
    // scrolled off the top.
    int rows_used = static_cast<int>((text.size() + 79) / 80);
    int first = rows_used - 25;  // rows scrolled off the top
    for (int r = 0; r < 25; ++r) {
        size_t off = static_cast<size_t>((first + r) * 80);
        std::string want = text.substr(off, 80);
        // The last row holds only 69 characters and is padded with blanks; the colour loop stops
        // at the end of the text.
        want.resize(80, ' ');
        ASSERT_EQ(text_at(r, 0, 80), want) << "screen row " << r;
        for (int c = 0; c < 80 && off + c < text.size(); ++c)
            ASSERT_EQ(screen_attr(r, c), colour[off + c]) << "screen cell " << r << "," << c;
    }
}

TEST_F(Output, WscrollMovesTheInteriorUpAndDown) {
    wopen(0, 0, 4, 4, 0, 0x70, 0x71);  // interior rows 1..3, columns 1..3
    wprints(0, 0, 0x1F, "aaa");
    wprints(1, 0, 0x1F, "bbb");
    wprints(2, 0, 0x1F, "ccc");
    wscroll(1, SUP);
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' is
    // one.
    EXPECT_EQ(text_at(1, 0, 5),
              "\xB3"
              "bbb\xB3");
    EXPECT_EQ(text_at(2, 1, 3), "ccc");
    EXPECT_EQ(text_at(3, 1, 3), "   ");
    EXPECT_EQ(screen_attr(3, 1), 0x71);
    // The first scroll left "bbb" in the top row; moving down by 2 takes it to the third and drops
    // "ccc" off the bottom.
    wscroll(2, SDOWN);
    EXPECT_EQ(text_at(1, 1, 3), "   ");
    EXPECT_EQ(text_at(2, 1, 3), "   ");
    EXPECT_EQ(text_at(3, 1, 3), "bbb");
    EXPECT_EQ(text_at(0, 0, 5), "\xDA\xC4\xC4\xC4\xBF") << "the border does not scroll";
}

TEST_F(Output, LinesStopAtTheBorder) {
    wopen(2, 4, 17, 48, 2, 0x31, 0x31);  // 43 inner columns
    // Asks for 44 columns where 43 exist, so the right border would be overwritten if the line
    // were not cut.
    whline(12, 0, 44, 0, 0x31);
    EXPECT_EQ(text_at(15, 4, 45), "\xBA" + std::string(43, '\xC4') + "\xBA");
    whline(0, 40, 10, 1, 0x31);
    EXPECT_EQ(text_at(3, 45, 5), "\xCD\xCD\xCD\xBA ");
    // Starts on interior row 10 of 14, so four of the nine cells fit, screen rows 13 to 16.
    wvline(10, 0, 9, 0, 0x31);
    EXPECT_EQ(text_at(13, 5, 1), "\xB3");
    EXPECT_EQ(text_at(16, 5, 1), "\xB3");
    EXPECT_EQ(text_at(17, 5, 1), "\xC4") << "the bottom border is kept";
}

TEST_F(Output, ClearToEndOfRowFromTheWindowCursor) {
    wopen(0, 0, 4, 9, 0, 0x70, 0x71);
    wprints(1, 0, 0x1F, "abcdefgh");
    wpgotoxy(1, 3);
    EXPECT_EQ(cursor_row(), 0) << "wpgotoxy leaves the screen cursor";
    wclreol();
    EXPECT_EQ(text_at(2, 1, 8), "abc     ");
    // Column 2 keeps the colour it was written in; clearing starts at column 3 and uses the
    // window's colour.
    EXPECT_EQ(attrs_at(2, 3, 2), "1F 71");
    // Unlike wpgotoxy this also moves the screen cursor: interior (2, 5) plus one border cell each
    // way is (3, 6).
    wgotoxy(2, 5);
    EXPECT_EQ(cursor_row(), 3);
    EXPECT_EQ(cursor_col(), 6);
}

}  // namespace
