// Windows: save and restore, borders, titles, border messages, shadows,
// stacking and the monochrome mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

namespace {

using testsupport::text_at;

// Copies every cell, text and attribute, at the moment it is constructed, so where it is declared
// in a test decides which state is kept. The cursor is not part of it.
struct Snapshot {
    kit::Screen cells;
    Snapshot() { std::memcpy(cells, kit::screen(), sizeof cells); }
};

// Reports the first differing cell, so a failure says where the screen went wrong.
::testing::AssertionResult same_screen(const Snapshot& want) {
    // A reference to the live screen, not a copy, so the comparison sees whatever has been drawn
    // up to this call.
    const kit::Screen& now = kit::screen();
    for (int r = 0; r < kit::kRows; ++r)
        for (int c = 0; c < kit::kCols; ++c)
            if (!(now[r][c] == want.cells[r][c]))
                return ::testing::AssertionFailure()
                       << "cell (" << r << "," << c << ") is '" << char(now[r][c].ch) << "'/"
                       << int(now[r][c].attr) << ", was '" << char(want.cells[r][c].ch) << "'/"
                       << int(want.cells[r][c].attr) << "\n"
                       << testsupport::dump();
    return ::testing::AssertionSuccess();
}

// A screen in which every cell differs from its neighbours in text and colour.
void fill_pattern() {
    // The attribute changes by 1 from column to column and by 7 from row to row, and the letter
    // moves on by one in both directions. A cell restored from a neighbouring place therefore
    // fails the comparison, which it would not do on a blank screen.
    for (int r = 0; r < kit::kRows; ++r)
        for (int c = 0; c < kit::kCols; ++c) printc(r, c, (r * 7 + c) % 256, 'A' + (r + c) % 26);
}

class Windows : public testsupport::KitTest {};

// Closes windows first in reverse order of opening and then out of order after one was raised.
// Both ways must end at the same starting screen.
TEST_F(Windows, CloseRestoresNestedShadowedAndReorderedWindows) {
    fill_pattern();
    Snapshot before;
    // The arguments are top row, left column, bottom row, right column, border type, border
    // attribute and interior attribute. Rows and columns count from 0 and the last ones are
    // included.
    int a = wopen(3, 5, 12, 40, 0, 0x1B, 0x1B);
    wshadow(0x07);
    wprints(1, 1, 0x1F, "window a");
    // Taken after the shadow and the text are drawn, so closing the window above must bring back
    // both and not just an empty frame.
    Snapshot with_a;
    int b = wopen(8, 20, 20, 70, 1, 0x31, 0x31);
    wshadow(0x07);
    Snapshot with_a_b;
    // Covers rows 0 to 24 and columns 0 to 79 without a border, so closing it has to restore all
    // the cells in that area, including the parts of a and b beneath.
    int c = wopen(0, 0, 24, 79, 5, 0, 0x2A);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(c, 0);
    EXPECT_EQ(whandle(), c);

    EXPECT_EQ(wclose(), 0);
    EXPECT_TRUE(same_screen(with_a_b));
    EXPECT_EQ(wclose(), 0);
    EXPECT_TRUE(same_screen(with_a));
    EXPECT_EQ(wclose(), 0);
    EXPECT_TRUE(same_screen(before));
    // With no window left, wclose reports -1 and does not touch the screen behind.
    EXPECT_EQ(wclose(), -1);

    // Bring the lower window up, close it out of its opening order, then the other.
    a = wopen(3, 5, 12, 40, 0, 0x1B, 0x1B);
    wshadow(0x07);
    b = wopen(8, 20, 20, 70, 1, 0x31, 0x31);
    wshadow(0x07);
    wprints(0, 0, 0x31, "window b");
    // Raises a above b and makes it current, so the wprints and wclose that follow act on a
    // although b was opened later.
    EXPECT_EQ(wactiv(a), 0);
    EXPECT_EQ(whandle(), a);
    EXPECT_EQ(text_at(10, 21, 5), std::string(5, ' ')) << "a is now over b";
    // Window positions count from the interior: row 3 + 1 + 7 = 11 and column 5 + 1 + 20 = 26 on
    // the screen.
    wprints(7, 20, 0x1F, "on top");
    EXPECT_EQ(text_at(11, 26, 6), "on top");
    EXPECT_EQ(wclose(), 0);
    // Closing the raised window makes the remaining one current again, and the text that a had
    // covered must reappear from b's own contents.
    EXPECT_EQ(whandle(), b);
    EXPECT_EQ(text_at(9, 21, 8), "window b");
    EXPECT_EQ(wclose(), 0);
    EXPECT_TRUE(same_screen(before));

    wopen(1, 1, 5, 5, 0, 0x70, 0x70);
    wopen(2, 2, 9, 9, 1, 0x70, 0x70);
    EXPECT_EQ(wcloseall(), 0);
    EXPECT_EQ(whandle(), 0);
    EXPECT_TRUE(same_screen(before));
    // The handle a belongs to a window closed earlier, so activating it fails and sets werrno. A
    // handle is not valid after its window is gone.
    EXPECT_EQ(wactiv(a), -1);
    EXPECT_EQ(werrno, W_NOTFOUND);
}

TEST_F(Windows, CloseRestoresTheCursor) {
    gotoxy(11, 6);  // column 10, row 5
    wopen(10, 10, 15, 40, 0, 0x70, 0x70);
    // wgotoxy takes row then column, counted from 0 inside the border, while gotoxy takes column
    // then row, counted from 1. Here that gives row 10 + 1 + 2 = 13 and column 10 + 1 + 3 = 14.
    wgotoxy(2, 3);
    EXPECT_EQ(cursor_row(), 13);
    EXPECT_EQ(cursor_col(), 14);
    wclose();
    EXPECT_EQ(cursor_row(), 5);
    EXPECT_EQ(cursor_col(), 10);
}

TEST_F(Windows, BorderTypesUseTheirLineCharacters) {
    // Code page 437 box drawing: corners tl, tr, bl, br, then horizontal and vertical.
    struct Row {
        int btype;
        unsigned char tl, tr, bl, br, h, v;
    };
    const Row rows[] = {
        {0, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3}, {1, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
        {2, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA}, {3, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},
        {4, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& w = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + " btype " + std::to_string(w.btype));
        // A rectangle of 4 rows by 6 columns, small enough that the checks below can touch all
        // four corners and one cell of each edge.
        ASSERT_GT(wopen(2, 10, 5, 15, w.btype, 0x1E, 0x17), 0);
        const kit::Screen& s = kit::screen();
        EXPECT_EQ(s[2][10].ch, w.tl);
        EXPECT_EQ(s[2][15].ch, w.tr);
        EXPECT_EQ(s[5][10].ch, w.bl);
        EXPECT_EQ(s[5][15].ch, w.br);
        EXPECT_EQ(s[2][12].ch, w.h);
        EXPECT_EQ(s[5][14].ch, w.h);
        EXPECT_EQ(s[3][10].ch, w.v);
        EXPECT_EQ(s[4][15].ch, w.v);
        EXPECT_EQ(s[2][10].attr, 0x1E);
        EXPECT_EQ(s[3][11].attr, 0x17);
        // The border takes one cell on each side, so 4 rows by 6 columns leave an interior of 2 by
        // 4.
        EXPECT_EQ(wrows(), 2);
        EXPECT_EQ(wcols(), 4);
        wclose();
    }
    // Type 5 has no border: the interior is the whole rectangle.
    ASSERT_GT(wopen(2, 10, 5, 15, 5, 0x1E, 0x17), 0);
    EXPECT_EQ(wrows(), 4);
    EXPECT_EQ(wcols(), 6);
    EXPECT_EQ(screen_attr(2, 10), 0x17);
    // A title is drawn into the border line, so a window without one refuses it with -1.
    EXPECT_EQ(wtitle("x", 1, 0x1E), -1);
    EXPECT_EQ(werrno, W_NOBORDER);
    wclose();
    // A failed wopen returns 0, which is why valid handles are tested as greater than 0; the
    // reason is in werrno. Type 6 is one past the last type accepted above.
    EXPECT_EQ(wopen(2, 10, 5, 15, 6, 0x1E, 0x17), 0);
    EXPECT_EQ(werrno, W_INVBTYPE);
    // Row 25 is one past the bottom row, 24.
    EXPECT_EQ(wopen(20, 10, 25, 15, 0, 0x1E, 0x17), 0);
    EXPECT_EQ(werrno, W_INVCOORD);
}

TEST_F(Windows, TitlesAtTheirPositionsAndASecondTitleReplacesTheFirst) {
    // Columns 10..29: 20 wide, corners at 10 and 29.
    wopen(2, 10, 6, 29, 0, 0x70, 0x70);
    struct Row {
        int pos;
        int start;
    };
    // Position 1 starts two columns after the left corner, position 2 centres the four characters
    // at column 18, and position 3 starts at column 24 so that its last character is at 27, two
    // before the right corner.
    const Row rows[] = {{1, 12}, {2, 10 + (20 - 4) / 2}, {3, 29 - 2 - 3}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // The same window is used for every row, so each new title must also turn the cells of the
        // previous one back into border line. Comparing the whole top edge catches any remains.
        wtitle("[ab]", rows[i].pos, 0x7F);
        std::string top = text_at(2, 10, 20);
        std::string want = "\xDA" + std::string(18, '\xC4') + "\xBF";
        want.replace(static_cast<size_t>(rows[i].start - 10), 4, "[ab]");
        EXPECT_EQ(top, want);
        EXPECT_EQ(screen_attr(2, rows[i].start), 0x7F);
        // The cell just after the title keeps the border's colour, so the title's attribute has
        // not spread.
        EXPECT_EQ(screen_attr(2, rows[i].start + 4), 0x70);
    }
}

TEST_F(Windows, MessagesStartAtTheirOffsetAndStopAtTheCorner) {
    wopen(8, 4, 19, 76, 1, 0x1B, 0x1B);
    // The second argument selects the edge, 0 for the top and 1 for the bottom, and the offset
    // counts from the left corner: 4 + 5 = 9. The text read from column 8 therefore includes one
    // line character on either side.
    wmessage(" F1 ", 1, 5, 0x1F);
    EXPECT_EQ(text_at(19, 8, 6), "\xCD F1 \xCD");
    EXPECT_EQ(screen_attr(19, 9), 0x1F);
    wmessage("top", 0, 2, 0x1B);
    EXPECT_EQ(text_at(8, 6, 3), "top");
    // Offset 70 starts at column 74 and the corner is at 76, so just two of the 80 characters fit
    // and the corner survives.
    wmessage(std::string(80, 'x').c_str(), 1, 70, 0x1B);
    EXPECT_EQ(text_at(19, 74, 3), "xx\xBC");
    EXPECT_EQ(text_at(19, 77, 1), " ") << "nothing beyond the window";
}

TEST_F(Windows, ShadowDarkensTheCellsRightAndBelowAndKeepsTheirText) {
    fill_pattern();
    Snapshot before;
    wopen(5, 10, 8, 20, 0, 0x1F, 0x1F);
    wshadow(0x07);
    const kit::Screen& s = kit::screen();
    // The shadow lies one row down and two columns to the right of the window: columns 21 and 22
    // beside it, and row 9 from column 12 to 22 below it.
    for (int r = 6; r <= 9; ++r)
        for (int c = 21; c <= 22; ++c) {
            EXPECT_EQ(s[r][c].attr, 0x07) << r << "," << c;
            EXPECT_EQ(s[r][c].ch, before.cells[r][c].ch) << r << "," << c;
        }
    for (int c = 12; c <= 20; ++c) EXPECT_EQ(s[9][c].attr, 0x07) << c;
    EXPECT_EQ(s[5][21].attr, before.cells[5][21].attr) << "the top row casts no shadow";
    // Columns 10 and 23 lie just outside the two ends of the bottom shadow and must keep the
    // pattern's colours.
    EXPECT_EQ(s[9][10].attr, before.cells[9][10].attr);
    EXPECT_EQ(s[9][23].attr, before.cells[9][23].attr);
    wclose();
    EXPECT_TRUE(same_screen(before));
}

TEST_F(Windows, PrintcWritesIntoTheTopmostWindowThatCoversThePosition) {
    wopen(2, 2, 10, 30, 0, 0x70, 0x70);
    int lower = whandle();
    wopen(5, 20, 12, 60, 1, 0x1F, 0x1F);
    // Positions are screen coordinates even while windows are open. Each of the three cells
    // belongs to a different owner: the top window, the lower window and the bare screen. The
    // owner decides when the character disappears again.
    printc(5, 40, 0x1E, 0x18);  // on the top window's border
    printc(3, 10, 0x71, 'L');   // only the lower window is here
    printc(20, 70, 0x4F, 'B');  // no window
    EXPECT_EQ(text_at(5, 40, 1), "\x18");
    EXPECT_EQ(screen_attr(5, 40), 0x1E);
    EXPECT_EQ(text_at(3, 10, 1), "L");
    EXPECT_EQ(text_at(20, 70, 1), "B");
    wclose();
    EXPECT_EQ(text_at(5, 40, 1), " ") << "the arrow went with its window";
    EXPECT_EQ(text_at(3, 10, 1), "L");
    EXPECT_EQ(whandle(), lower);
    wclose();
    EXPECT_EQ(text_at(3, 10, 1), " ");
    // Written where no window was, so it belongs to the screen itself and outlasts both windows.
    EXPECT_EQ(text_at(20, 70, 1), "B");
}

TEST_F(Windows, MonochromeMappingTable) {
    struct Row {
        int attr, mapped;
    };
    // In these rows a background containing the green bit (2, 3, 6 or 7) becomes reverse video,
    // 0x70, and other backgrounds become 0x07, or 0x0F for a bright foreground. The blink bit
    // passes through. For 0x9E, blink with background 1 and foreground 0xE, that gives 0x80 + 0x0F
    // = 0x8F.
    const Row rows[] = {
        {0x17, 0x07},                              // light grey on blue
        {0x1E, 0x0F},                              // yellow on blue keeps intensity
        {0x1F, 0x0F}, {0x4F, 0x0F},                // bright white on red
        {0x5F, 0x0F},                              // magenta background
        {0x07, 0x07}, {0x00, 0x07}, {0x08, 0x07},  // dark grey foreground loses intensity
        {0x88, 0x87},                              // ... but keeps blink
        {0x18, 0x07}, {0x9E, 0x8F},                // blink and intensity kept
        {0x2A, 0x70},                              // green background
        {0x31, 0x70},                              // cyan
        {0x3F, 0x70}, {0x6E, 0x70},                // brown
        {0x70, 0x70},                              // light grey
        {0x74, 0x70}, {0x78, 0x70}, {0xF1, 0xF0},  // blinking blue on light grey keeps blink
        {0xBF, 0xF0},
    };
    EXPECT_EQ(mapattr(0x31), 0x31) << "mapping starts off";
    // Parameter 3 switches the mapping on and parameter 4, used further down, switches it off.
    ASSERT_EQ(setvparam(3), 0);
    EXPECT_TRUE(monochrome());
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(mapattr(rows[i].attr), rows[i].mapped)
            << "row " << i << " attr 0x" << std::hex << rows[i].attr;

    // Applied when drawing: cells drawn while it was on stay mapped.
    wopen(0, 0, 3, 10, 0, 0x1E, 0x31);
    EXPECT_EQ(screen_attr(0, 0), 0x0F);
    EXPECT_EQ(screen_attr(1, 1), 0x70);
    ASSERT_EQ(setvparam(4), 0);
    EXPECT_FALSE(monochrome());
    // Redraws a single cell with the mapping off. The cell beside it was not redrawn and still
    // holds the mapped 0x70.
    wprints(0, 0, 0x31, "c");
    EXPECT_EQ(screen_attr(1, 1), 0x31);
    EXPECT_EQ(screen_attr(1, 2), 0x70);
}

TEST_F(Windows, RevsattrSwapsForegroundAndBackground) {
    struct Row {
        int attr, reversed;
    };
    // Just the two three-bit colours change places; intensity (0x08) and blink (0x80) stay where
    // they are. 0x1F is background 1 and foreground 7 with intensity, so it becomes 0x70 + 0x08 +
    // 0x01 = 0x79.
    const Row rows[] = {{0x31, 0x13}, {0x1F, 0x79}, {0xF1, 0x97}, {0x07, 0x70}, {0x8C, 0xC8}};
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(revsattr(rows[i].attr), rows[i].reversed) << "row " << i;
}

// A display that records what the kit sends and reports whatever adapter and mode a test sets. The
// counts add up over the test, while row0 and the last_ fields describe the latest present.
class FakeDisplay : public kit::Display {
public:
    int adapter = 11, mode = 3;
    unsigned presents = 0, bells = 0;
    std::vector<std::pair<unsigned, unsigned>> tones;
    std::string row0;
    int last_row = -1, last_col = -1;
    bool last_visible = false;
    void present(const kit::Screen& cells, int r, int c, bool visible) override {
        ++presents;
        row0.clear();
        for (int i = 0; i < kit::kCols; ++i) row0 += static_cast<char>(cells[0][i].ch);
        last_row = r;
        last_col = c;
        last_visible = visible;
    }
    void bell() override { ++bells; }
    void tone(unsigned d, unsigned t) override { tones.emplace_back(d, t); }
    int adapter_type() const override { return adapter; }
    int video_mode() const override { return mode; }
};

class Video : public testsupport::KitTest {
protected:
    // The kit was given a pointer to display_, which dies with this fixture, so it has to be taken
    // back before the base class cleans up and the object is destroyed.
    void TearDown() override {
        kit::set_display(nullptr);
        KitTest::TearDown();
    }
    FakeDisplay display_;
};

TEST_F(Video, VideoinitAndAdapterFromTheDisplay) {
    kit::set_display(&display_);
    // videoinit sets the mapping from the mode the display reports at that moment: 3 leaves it off
    // and 7 turns it on. Changing the field alone has no effect on monochrome until videoinit runs
    // again.
    display_.mode = 3;
    videoinit();
    EXPECT_FALSE(monochrome());
    display_.mode = 7;
    videoinit();
    EXPECT_TRUE(monochrome());

    display_.adapter = 4;
    EXPECT_EQ(vidtype(), 4);
    EXPECT_EQ(setvparam(1), -1) << "snow avoidance only on a CGA";
    display_.adapter = 8;
    EXPECT_EQ(setvparam(1), 0);
    EXPECT_TRUE(monochrome()) << "snow avoidance leaves the mapping alone";
}

TEST_F(Video, FlushPresentsOnlyChanges) {
    // The first flush presents once, and the second finds nothing new and must not present again.
    // The counts below build on each other, so a flush added in between would shift them all.
    kit::set_display(&display_);
    kit_flush();
    EXPECT_EQ(display_.presents, 1u);
    kit_flush();
    EXPECT_EQ(display_.presents, 1u);
    printc(0, 3, 0x07, 'Q');
    kit_flush();
    EXPECT_EQ(display_.presents, 2u);
    EXPECT_EQ(display_.row0.substr(0, 4), "   Q");
    gotoxy(5, 3);
    kit_flush();
    EXPECT_EQ(display_.presents, 3u);
    EXPECT_EQ(display_.last_row, 2);
    EXPECT_EQ(display_.last_col, 4);
    hidecur();
    kit_flush();
    EXPECT_EQ(display_.presents, 4u);
    EXPECT_FALSE(display_.last_visible);

    // Every key wait shows a current screen.
    printc(0, 0, 0x07, 'K');
    // The key is queued first so that getxch finds it at once. The fifth present comes from getxch
    // itself, as there is no kit_flush after the printc.
    keys_.push(0x1E61);
    EXPECT_EQ(getxch(), 0x1E61);
    EXPECT_EQ(display_.presents, 5u);
    EXPECT_EQ(display_.row0.substr(0, 4), "K  Q");
}

TEST_F(Video, ClearScreens) {
    printc(0, 0, 0x1E, 'x');
    clrscrn();  // the cursor is at (0, 0) on attribute 0x1E
    EXPECT_EQ(testsupport::row_trimmed(0), "");
    // clrscrn clears with the attribute found under the cursor, and the far corner shows that it
    // reached the last cell. cclrscrn takes its attribute as an argument.
    EXPECT_EQ(screen_attr(24, 79), 0x1E);
    cclrscrn(0x07);
    EXPECT_EQ(screen_attr(12, 40), 0x07);
}

}  // namespace
