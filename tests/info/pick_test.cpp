// The pick list: layout arithmetic, keys through the in-memory screen, and
// what reaches the terminal when the bar moves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "info/wpickstr.h"
#include "kit/kit.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

using namespace pc::key;
using testsupport::attrs_at;
using testsupport::text_at;

namespace {

// Null-terminated array over owned strings.
struct Strings {
    std::vector<std::string> text;
    std::vector<const char*> ptrs;
    // The pointers are taken only after the strings have reached their final place in text, and
    // text must not grow afterwards. A copy of this struct would keep pointers into the strings of
    // its source.
    explicit Strings(std::vector<std::string> t) : text(std::move(t)) {
        for (auto& s : text) ptrs.push_back(s.c_str());
        ptrs.push_back(nullptr);
    }
    const char* const* arr() const { return ptrs.data(); }
};

// Builds n strings of exactly len characters by padding the number with 'x' or cutting it, so
// of_length(10, 4) gives "s0xx" to "s9xx". The index stays readable on screen as long as len has
// room for its digits.
Strings of_length(int n, int len) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        std::string s = "s" + std::to_string(i);
        s.resize(static_cast<size_t>(len), 'x');
        v.push_back(s);
    }
    return Strings(v);
}

// ---------------------------------------------------------------- layout

TEST(PickLayout, TableOfWindowsAndLongestStrings) {
    // The first six values and maxlen are the input; ok is the expected return code, and ecol_out
    // is what the ecol argument must hold after the call. slots lists expected start columns
    // counted from the inside's left edge, and may stop before the last column.
    struct Row {
        int srow, scol, erow, ecol, btype, maxlen;
        int ok, ecol_out, wwidth, wheight, perline, fill, gap, xtra;
        std::vector<int> slots;
    };
    // First row traced: 3 strings of 20 leave 76 - 60 = 16 blanks, shared by 4 gaps of 4, so the
    // slots start at 4, 28 and 52. Several columns need gaps of at least 2: two strings of 35 take
    // 70 + 3 * 2 = 76 and just fit, while two of 36 would take 78, so that row falls to one
    // column. Where gaps leave a remainder, half of it, rounded down, is added at the left.
    const Row rows[] = {
        // the information list: 76 x 15 inside
        {7, 1, 23, 78, 0, 20, 0, 78, 76, 15, 3, 16, 4, 0, {4, 28, 52}},
        {7, 1, 23, 78, 0, 35, 0, 78, 76, 15, 2, 6, 2, 0, {2, 39}},
        {7, 1, 23, 78, 0, 36, 0, 78, 76, 15, 1, 40, 20, 0, {20}},
        {7, 1, 23, 78, 0, 75, 0, 78, 76, 15, 1, 1, 0, 0, {0}},
        {7, 1, 23, 78, 0, 76, 0, 78, 76, 15, 1, 0, 0, 0, {0}},
        {7, 1, 23, 78, 0, 77, -1, 78, 76, 15, 0, 0, 0, 0, {}},
        // an odd remainder gives extra blanks at the left: fill 11, 4 gaps
        {5, 10, 9, 31, 0, 3, 0, 31, 20, 3, 3, 11, 2, 1, {3, 8, 13}},
        // ecol -1: just wide enough, one column, no gaps
        {3, 10, 12, -1, 0, 12, 0, 23, 12, 8, 1, 0, 0, 0, {0}},
        {3, 10, 12, -1, 5, 12, 0, 21, 12, 10, 1, 0, 0, 0, {0}},
        // borderless: the whole rectangle is inside
        {0, 0, 24, 79, 5, 10, 0, 79, 80, 25, 6, 20, 2, 3, {5, 17, 29, 41, 53, 65}},
        // empty list: maxlen 0
        {7, 1, 23, 78, 0, 0, 0, 78, 76, 15, 37, 76, 2, 0, {2, 4}},
        // a border with no row inside it: refused as a window, not shown
        {7, 1, 8, 78, 0, 20, -1, 78, 76, 0, 0, 0, 0, 0, {}},
        {7, 1, 8, 78, 0, 77, -1, 78, 76, 0, 0, 0, 0, 0, {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(n++) + " maxlen " + std::to_string(row.maxlen) +
                     " btype " + std::to_string(row.btype));
        // A maxlen of 0 stands for a list without strings, just the closing null, and not for four
        // empty strings.
        Strings s = of_length(row.maxlen ? 4 : 0, row.maxlen);
        zavo::r_t r;
        // pick_layout writes the right edge back through this argument when it is -1, so it gets a
        // copy and the table stays constant.
        int ecol = row.ecol;
        // Cleared for each row, so that an error code left by the previous row cannot satisfy the
        // check below.
        werrno = 0;
        int rc = zavo::pick_layout(r, s.arr(), row.srow, row.scol, row.erow, ecol, row.btype, 0x31,
                                   0x31, 0x1F);
        EXPECT_EQ(rc, row.ok);
        EXPECT_EQ(ecol, row.ecol_out);
        EXPECT_EQ(r.wwidth, row.wwidth);
        EXPECT_EQ(r.wheight, row.wheight);
        // After a refusal only the window size and the error code are compared; the zeros in the
        // remaining columns of such a row are placeholders.
        if (row.ok != 0) {
            // too wide wins over too low
            EXPECT_EQ(werrno, row.maxlen > row.wwidth ? W_STRLONG : W_INVCOORD);
            continue;
        }
        EXPECT_EQ(r.strsperline, row.perline);
        EXPECT_EQ(r.fillspaces, row.fill);
        EXPECT_EQ(r.gapspaces, row.gap);
        EXPECT_EQ(r.xtraspaces, row.xtra);
        EXPECT_EQ(r.strsperwin, row.perline * row.wheight);
        for (size_t j = 0; j < row.slots.size(); ++j)
            EXPECT_EQ(zavo::slot_col(r, static_cast<int>(j)), row.slots[j]) << "slot " << j;
    }
}

TEST(PickLayout, RowAndWindowBounds) {
    // 3 per row, 3 rows, 10 strings: rows 0-2, 3-5, 6-8, 9.
    Strings s = of_length(10, 4);
    zavo::r_t r;
    int ecol = 31;
    // The inside is 20 wide and 3 high. Three strings of 4 leave 8 blanks for 4 gaps of 2, which
    // gives the 3 per row that the bounds below rest on.
    ASSERT_EQ(zavo::pick_layout(r, s.arr(), 5, 10, 9, ecol, 0, 0x31, 0x31, 0x1F), 0);
    ASSERT_EQ(r.strsperline, 3);
    EXPECT_EQ(r.last, 8);
    EXPECT_EQ(zavo::e_begline(r, 5), 3);
    EXPECT_EQ(zavo::e_endline(r, 3), 5);
    EXPECT_EQ(zavo::e_endline(r, 9), 9);  // the short last row
    // The window that ends with the short row 9 starts two rows above it, at 3. String 4 already
    // fits in the first window, so its start is 0.
    EXPECT_EQ(zavo::e_begwin(r, 9), 3);
    EXPECT_EQ(zavo::e_begwin(r, 4), 0);
    // From 3 a full window would reach 3 + 9 - 1 = 11, and the list ends it at 9; from 0 it is
    // full and ends at 8.
    EXPECT_EQ(zavo::e_endwin(r, 3), 9);
    EXPECT_EQ(zavo::e_endwin(r, 0), 8);
}

// ---------------------------------------------------------------- on screen

class PickScreen : public testsupport::KitTest {};

// mark_title takes no arguments and returns nothing, so it reports through this flag. A test that
// passes it must clear the flag first.
bool title_called = false;
void mark_title() {
    title_called = true;
    wtitle(" T ", 2, 0x3F);
}

// The functions given to then() run when the picker next waits for a key, so the first sees the
// list as opened and the second sees it after End, before Enter closes the window.
TEST_F(PickScreen, InformationWindowShowsThreeColumnsArrowsAndStatus) {
    Strings s = of_length(60, 20);  // 20 rows of 3: more than the 15 shown
    title_called = false;
    keys_.then([] {
        // Inside starts at column 2: slots at 2 + 4, 2 + 28, 2 + 52.
        EXPECT_EQ(text_at(8, 6, 20), "s0xxxxxxxxxxxxxxxxxx");
        EXPECT_EQ(text_at(8, 30, 20), "s1xxxxxxxxxxxxxxxxxx");
        EXPECT_EQ(text_at(8, 54, 20), "s2xxxxxxxxxxxxxxxxxx");
        // The fifteenth and last row inside begins with string 14 * 3 = 42.
        EXPECT_EQ(text_at(22, 6, 3), "s42");
        EXPECT_EQ(text_at(8, 2, 4), "    ");  // the gap keeps the window's fill
        EXPECT_EQ(attrs_at(8, 6, 1), "1F");
        EXPECT_EQ(attrs_at(8, 30, 1), "31");
        EXPECT_EQ(text_at(8, 78, 1), "\x18");
        EXPECT_EQ(text_at(22, 78, 1), "\x19");
        EXPECT_EQ(attrs_at(8, 78, 1), "3F");
        EXPECT_EQ(text_at(23, 3, 8), "More... ");
        EXPECT_EQ(attrs_at(23, 3, 1), "3F");
        EXPECT_NE(testsupport::row_trimmed(7).find(" T "), std::string::npos);
    });
    // End puts the last row, strings 57 to 59, at the bottom of the window with the bar on 59 in
    // the third column.
    keys_.push(End);
    keys_.then([] {
        EXPECT_EQ(text_at(23, 3, 8), "List End");
        EXPECT_EQ(text_at(22, 54, 3), "s59");
        EXPECT_EQ(attrs_at(22, 54, 1), "1F");
        // the arrows never change
        EXPECT_EQ(text_at(8, 78, 1), "\x18");
    });
    keys_.push(Enter);
    // A stale error value, set just before the call, shows that a successful choice resets werrno.
    werrno = 5;
    EXPECT_EQ(zavo::wpickstr(7, 1, 23, 78, 0, 0x3F, 0x31, 0x1F, s.arr(), 0, mark_title), 59);
    EXPECT_EQ(werrno, W_NOERROR);
    EXPECT_TRUE(title_called);
    EXPECT_EQ(whandle(), 0);
    EXPECT_EQ(text_at(8, 6, 20), std::string(20, ' '));  // closed and restored
    EXPECT_FALSE(keys_.overrun());
}

// With 75 characters in 76 columns the single spare blank is too little for two gaps, so the gap
// is 0 and the text starts at the left edge. A string of 77 cannot be shown, and the whole list is
// refused.
TEST_F(PickScreen, WidestStringsFillTheRowAndOneMoreIsRefused) {
    Strings s75 = of_length(2, 75);
    keys_.then([] {
        EXPECT_EQ(text_at(8, 2, 2), "s0");  // one column from the left edge
        EXPECT_EQ(text_at(9, 2, 2), "s1");
        EXPECT_EQ(text_at(8, 77, 1), " ");
    });
    keys_.push(Enter);
    EXPECT_EQ(zavo::wpickstr(7, 1, 23, 78, 0, 0x31, 0x31, 0x1F, s75.arr(), 1, nullptr), 1);

    Strings s77 = of_length(2, 77);
    // A mark inside the rectangle the window would cover; it survives only if the refused call
    // leaves the screen alone.
    printc(10, 10, 0x07, 'q');
    EXPECT_EQ(zavo::wpickstr(7, 1, 23, 78, 0, 0x31, 0x31, 0x1F, s77.arr(), 0, nullptr), -1);
    EXPECT_EQ(werrno, W_STRLONG);
    EXPECT_EQ(whandle(), 0);
    EXPECT_EQ(text_at(10, 10, 1), "q");
    EXPECT_EQ(text_at(7, 1, 1), " ");
    // The one read is the Enter of the first call, so the refused call returned without waiting
    // for a key.
    EXPECT_EQ(keys_.reads(), 1u);
}

// Without a row to show them in, the keys would walk the bar off the list
// (Up then a letter searched before index 0).
TEST_F(PickScreen, WindowWithoutInsideRowsIsNotOpened) {
    Strings s = of_length(10, 4);
    keys_.push(Up);
    keys_.push(pc::key::of_char('s'));
    keys_.push(Enter);
    EXPECT_EQ(zavo::wpickstr(7, 1, 8, 78, 0, 0x31, 0x31, 0x1F, s.arr(), 0, nullptr), -1);
    EXPECT_EQ(werrno, W_INVCOORD);
    EXPECT_EQ(whandle(), 0);
    // The three queued keys stay unread: the refusal comes before the key loop.
    EXPECT_EQ(keys_.reads(), 0u);
}

// With no string to stand on, the movement and letter keys must leave the picker waiting, and
// Enter returns 0 even though the starting index passed is 3.
TEST_F(PickScreen, EmptyListOpensBlankAndEnterGivesZero) {
    Strings none({});
    keys_.then([] {
        for (int row = 8; row <= 22; ++row)
            EXPECT_EQ(text_at(row, 2, 76), std::string(76, ' ')) << "row " << row;
        EXPECT_EQ(attrs_at(8, 2, 1), "31");
        EXPECT_EQ(text_at(23, 3, 8), "List End");
    });
    keys_.push(Down);
    keys_.push(End);
    keys_.push(pc::key::of_char('a'));
    keys_.push(Enter);
    EXPECT_EQ(zavo::wpickstr(7, 1, 23, 78, 0, 0x31, 0x31, 0x1F, none.arr(), 3, nullptr), 0);
}

TEST_F(PickScreen, BorderlessWindowHasNoArrowsNorStatus) {
    Strings s = of_length(30, 4);
    keys_.then([] {
        // inside = rectangle (2,10)-(4,29): 20 wide, 3 per row at 2, 8, 14
        EXPECT_EQ(text_at(2, 12, 4), "s0xx");
        EXPECT_EQ(text_at(4, 24, 4), "s8xx");
        // Column 29 is the right edge of the rectangle, where a bordered window would carry its
        // arrows.
        for (int row = 2; row <= 4; ++row) EXPECT_EQ(text_at(row, 29, 1), " ") << row;
        EXPECT_EQ(text_at(5, 10, 20), std::string(20, ' '));
    });
    keys_.push(Esc);
    // Esc and a refused window both return -1; werrno tells them apart.
    EXPECT_EQ(zavo::wpickstr(2, 10, 4, 29, 5, 0x31, 0x31, 0x1F, s.arr(), 0, nullptr), -1);
    EXPECT_EQ(werrno, W_ESCPRESS);
}

TEST_F(PickScreen, MonochromeBarIsTheReversedWindowAttribute) {
    setvparam(3);
    Strings s = of_length(3, 4);
    // Filled while the list is up and compared after the call, when the window has closed and the
    // screen no longer shows them.
    std::string bar, other;
    keys_.then([&] {
        // 12 strings of 4 a row: slots at inside columns 3 and 9
        bar = attrs_at(8, 2 + 3, 1);
        other = attrs_at(8, 2 + 9, 1);
    });
    keys_.push(Enter);
    zavo::wpickstr(7, 1, 23, 78, 0, 0x31, 0x31, 0x1F, s.arr(), 0, nullptr);
    // revsattr(0x31) = 0x13 on a dark background shows as normal video;
    // the colour bar 0x1F would have been intense.
    EXPECT_EQ(bar, "07");
    EXPECT_EQ(other, "70");
}

// ---------------------------------------------------------------- keys

// Window (5,10)-(9,31): inside rows 6-8, columns 11-30; strings of 4
// characters, 3 per row, slots at inside columns 2, 8, 14.
constexpr int kTop = 6, kLeft = 11, kRows = 3, kPerLine = 3;
// Three strings of 4 in 20 columns leave 8 blanks, hence 4 gaps of 2: the slots start at 2, 2 + 4
// + 2 = 8 and 14.
constexpr int kSlot[] = {2, 8, 14};

// Indices into the list of names. A value left at -1 means that no name, or no bar, was found on
// the screen.
struct View {
    int curr = -1, first = -1, last = -1, bars = 0;
};

// Reads the view back from the screen: which strings are shown and which
// one carries the bar attribute.
View read_view(const std::vector<std::string>& names) {
    View v;
    for (int row = 0; row < kRows; ++row) {
        for (int j = 0; j < kPerLine; ++j) {
            // The comparison takes exactly four characters, so the names used here must be four
            // long and different from one another. An empty slot reads as blanks and matches none
            // of them.
            std::string t = text_at(kTop + row, kLeft + kSlot[j], 4);
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i] != t) continue;
                int idx = static_cast<int>(i);
                // Slots are visited from left to right and top to bottom, which is list order, so
                // the first match is the top of the view and the latest one is its end.
                if (v.first < 0) v.first = idx;
                v.last = idx;
                if (attrs_at(kTop + row, kLeft + kSlot[j], 1) == "1F") {
                    v.curr = idx;
                    // Counted, not just noted, so that a bar left behind on the old string shows
                    // up as 2.
                    ++v.bars;
                }
            }
        }
    }
    return v;
}

// Ten names make rows of 3, 3, 3 and 1, one row more than the window shows. 'A' begins strings 0,
// 3, 5 and 9, 'C' begins 2 and 8, and 'E' only 6, which the letter searches below depend on.
const std::vector<std::string> kNames = {"Alfa", "Bert", "Carl", "Abel", "Dora",
                                         "Anna", "Emil", "Bodo", "Cleo", "Axel"};
// These begin with a blank, as the entries from read_entries do, so the space key matches all of
// them and a letter matches none. Five strings fit the window without scrolling.
const std::vector<std::string> kBlankNames = {" one", " two", " six", " ten", " for"};

class PickKeys : public testsupport::KitTest {};

// Each row runs one complete pick from its starting index. The view is read from the screen just
// before the key that ends the pick, and the return value is checked separately, since Esc returns
// -1 wherever the bar stands.
TEST_F(PickKeys, TableOfKeySequences) {
    const uint16_t A = of_char('A'), a = of_char('a'), c = of_char('c'), E = of_char('E'),
                   Z = of_char('z'), O = of_char('o');
    struct Row {
        const char* what;
        const std::vector<std::string>* names;
        int init;
        std::vector<uint16_t> keys;
        int curr, first, last, ret;
    };
    const auto* N = &kNames;
    const auto* B = &kBlankNames;
    // The view moves by whole rows and can show 0-8 or 3-9. PgDn on 4 moves it from 0 to 3 and
    // keeps the offset of 4, so the bar lands on 7; from 8 the same step would give 11, past the
    // end, so the bar goes up a row to 8. Down on 8 has no string below it: the view moves and the
    // bar stays. From 0, 'A' visits 3, 5 and 9 and then returns to 0.
    const Row rows[] = {
        {"start", N, 0, {}, 0, 0, 8, 0},
        {"Right across row ends", N, 0, {Right, Right, Right}, 3, 0, 8, 3},
        {"Left across a row start", N, 3, {Left}, 2, 0, 8, 2},
        {"Left on the first string", N, 0, {Left}, 0, 0, 8, 0},
        {"Right off the last shown scrolls", N, 8, {Right}, 9, 3, 9, 9},
        {"Right on the last string", N, 9, {Right}, 9, 3, 9, 9},
        {"Left off the first shown scrolls back",
         N,
         9,
         {Left, Left, Left, Left, Left, Left, Left},
         2,
         0,
         8,
         2},
        {"Up on the top row", N, 1, {Up}, 1, 0, 8, 1},
        {"Up inside", N, 7, {Up}, 4, 0, 8, 4},
        {"Up off the top scrolls with the bar", N, 9, {Up, Up, Up}, 0, 0, 8, 0},
        {"Down inside", N, 1, {Down}, 4, 0, 8, 4},
        {"Down off the bottom scrolls with the bar", N, 6, {Down}, 9, 3, 9, 9},
        {"Down on 8: view moves, bar stays", N, 8, {Down}, 8, 3, 9, 8},
        {"Down on 8 at the end: nothing", N, 8, {Down, Down}, 8, 3, 9, 8},
        {"PgDn keeps the offset", N, 4, {PgDn}, 7, 3, 9, 7},
        {"PgDn past the end goes up a row", N, 8, {PgDn}, 8, 3, 9, 8},
        {"PgDn at the end", N, 9, {PgDn}, 9, 3, 9, 9},
        {"PgUp keeps the offset", N, 4, {PgDn, PgUp}, 4, 0, 8, 4},
        {"PgUp at the start", N, 2, {PgUp}, 2, 0, 8, 2},
        {"Home from the end", N, 9, {Home}, 0, 0, 8, 0},
        {"Home within the first window", N, 5, {Home}, 0, 0, 8, 0},
        {"End", N, 0, {End}, 9, 3, 9, 9},
        {"End within the last window", N, 9, {Left, Left, End}, 9, 3, 9, 9},
        {"a letter only the current string starts with", N, 6, {E}, 6, 0, 8, 6},
        {"a letter no string starts with", N, 4, {Z}, 4, 0, 8, 4},
        {"repeated letter cycles and wraps", N, 0, {A, A, A}, 9, 3, 9, 9},
        {"repeated letter wraps to the first", N, 0, {A, A, A, a}, 0, 0, 8, 0},
        {"lower case matches", N, 0, {c, c}, 8, 0, 8, 8},
        {"match before the current one", N, 8, {c}, 2, 0, 8, 2},
        {"initelem past the end starts at 0", N, 10, {}, 0, 0, 8, 0},
        {"negative initelem starts at 0", N, -1, {}, 0, 0, 8, 0},
        {"initelem out of view shows the last rows", N, 9, {}, 9, 3, 9, 9},
        {"Tab chooses", N, 0, {Right, Right, Tab}, 2, 0, 8, 2},
        {"Esc leaves", N, 0, {Right, Esc}, 1, 0, 8, -1},
        {"other extended keys do nothing", N, 4, {F1, Ins}, 4, 0, 8, 4},
        {"space steps through blank-led strings", B, 0, {Space, Space}, 2, 0, 4, 2},
        {"space wraps to the first", B, 0, {Space, Space, Space, Space, Space}, 0, 0, 4, 0},
        {"letters do nothing in blank-led strings", B, 1, {O}, 1, 0, 4, 1},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(n++) + ": " + row.what);
        // Clears what the previous sequence left in the kit, so that a row's result does not
        // depend on its place in the table.
        kit_reset();
        testsupport::ScriptedKeys keys;
        pc::set_key_source(&keys);
        Strings s(*row.names);
        View seen;
        for (uint16_t k : row.keys) {
            // Esc and Tab end the pick and close the window, so the screen has to be read before
            // such a key is delivered.
            if (k == Esc || k == Tab) keys.then([&] { seen = read_view(*row.names); });
            keys.push(k);
        }
        bool ends = !row.keys.empty() && (row.keys.back() == Esc || row.keys.back() == Tab);
        // A sequence that does not end the pick by itself gets an Enter, with the reading placed
        // before it.
        if (!ends) {
            keys.then([&] { seen = read_view(*row.names); });
            keys.push(Enter);
        }
        int ret = zavo::wpickstr(5, 10, 9, 31, 0, 0x31, 0x31, 0x1F, s.arr(), row.init, nullptr);
        EXPECT_EQ(ret, row.ret);
        EXPECT_EQ(seen.curr, row.curr);
        EXPECT_EQ(seen.first, row.first);
        EXPECT_EQ(seen.last, row.last);
        // Exactly one string may carry the bar, whatever the route to it.
        EXPECT_EQ(seen.bars, 1);
        EXPECT_EQ(keys.left(), 0u);
        EXPECT_FALSE(keys.overrun());
        // The local script is destroyed at the end of this pass, so the fixture's own source is
        // put back first.
        pc::set_key_source(&keys_);
    }
}

// In a window of one row the bar must stay on a string that is shown.
TEST_F(PickKeys, OneRowWindowKeepsTheBarInView) {
    struct Row {
        const char* what;
        std::vector<uint16_t> keys;
        int ret;
        std::string shown;
    };
    // Right twice puts the bar on 2 and two steps down bring it to 5 and 8. The last row holds
    // only 9, so the third step must move the bar to the first column. In the window of three rows
    // it could stay on 8, which remained visible there.
    const Row rows[] = {
        {"PgDn onto the short last row", {Right, Right, PgDn, PgDn, PgDn}, 9, "Axel"},
        {"Down onto the short last row", {Right, Right, Down, Down, Down}, 9, "Axel"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(n++) + ": " + row.what);
        kit_reset();
        testsupport::ScriptedKeys keys;
        pc::set_key_source(&keys);
        Strings s(kNames);
        for (uint16_t k : row.keys) keys.push(k);
        std::string bar;
        // Text and attribute are joined, so one comparison such as "Axel1F" proves both that the
        // string is shown and that the bar is on it.
        keys.then([&] { bar = text_at(6, 11 + kSlot[0], 4) + attrs_at(6, 11 + kSlot[0], 1); });
        keys.push(Enter);
        // (5,10)-(7,31): one row inside, 3 strings a row
        EXPECT_EQ(zavo::wpickstr(5, 10, 7, 31, 0, 0x31, 0x31, 0x1F, s.arr(), 0, nullptr), row.ret);
        EXPECT_EQ(bar, row.shown + "1F");
        pc::set_key_source(&keys_);
    }
}

// ---------------------------------------------------------------- terminal traffic

// Counts the cells that differ between consecutive frames: the host sends
// only changed cells, so this is what reaches the terminal.
class CountingDisplay : public kit::Display {
public:
    void present(const kit::Screen& cells, int, int, bool) override {
        std::set<std::pair<int, int>> changed;
        for (int r = 0; r < kit::kRows; ++r)
            for (int c = 0; c < kit::kCols; ++c)
                if (!(cells[r][c] == last_[r][c])) changed.insert({r, c});
        // A frame without differences adds an empty set, so the length of changes equals the
        // number of frames presented and can serve as a position in time.
        changes.push_back(changed);
        for (int r = 0; r < kit::kRows; ++r)
            for (int c = 0; c < kit::kCols; ++c) last_[r][c] = cells[r][c];
    }
    std::vector<std::set<std::pair<int, int>>> changes;

private:
    kit::Screen last_{};
};

class PickTraffic : public testsupport::KitTest {
protected:
    // The display is a local of the test body and is gone by the time this runs, so the kit is
    // detached from it before the base class tears down.
    void TearDown() override {
        kit::set_display(nullptr);
        KitTest::TearDown();
    }
};

// Both moves keep the text and swap only attributes, so 2 slots of 20 characters give exactly 40
// changed cells. A redraw of other cells with the same contents would not be counted.
TEST_F(PickTraffic, BarMoveChangesOnlyTheTwoSlots) {
    CountingDisplay display;
    kit::set_display(&display);
    Strings s = of_length(60, 20);
    size_t before = 0, after_right = 0;
    // Runs when the picker is ready for its first key. The frames of opening the window are
    // already counted, so changes[before] is the first frame after Right.
    keys_.then([&] { before = display.changes.size(); });
    keys_.push(Right);
    keys_.then([&] { after_right = display.changes.size(); });
    keys_.push(Down);
    keys_.push(Enter);
    // Right goes from 0 to 1, and Down adds a row of 3, giving 4.
    EXPECT_EQ(zavo::wpickstr(7, 1, 23, 78, 0, 0x31, 0x31, 0x1F, s.arr(), 0, nullptr), 4);
    // Right: from slot 0 to slot 1 of row 8 (columns 6-25 and 30-49).
    ASSERT_EQ(after_right, before + 1);
    const auto& right = display.changes[before];
    EXPECT_EQ(right.size(), 40u);
    for (auto [r, c] : right) {
        EXPECT_EQ(r, 8);
        EXPECT_TRUE((c >= 6 && c < 26) || (c >= 30 && c < 50)) << "column " << c;
    }
    // Down: from row 8 to row 9 in slot 1.
    ASSERT_GE(display.changes.size(), after_right + 1);
    // Closing the window can present further frames, so only the first one after Down is examined.
    const auto& down = display.changes[after_right];
    EXPECT_EQ(down.size(), 40u);
    for (auto [r, c] : down) {
        EXPECT_TRUE(r == 8 || r == 9) << "row " << r;
        EXPECT_TRUE(c >= 30 && c < 50) << "column " << c;
    }
}

// Fourteen Downs take the bar to 42 on the bottom row, and the fifteenth scrolls the view. The
// checks are on the resulting screen: the old rows have moved up one and the new row holds the
// bar.
TEST_F(PickTraffic, OneRowScrollMovesTheContentsAndDrawsTheNewRow) {
    Strings s = of_length(60, 20);
    // rows 8-22 show strings 0-44; Down from 42 brings in 45-47
    for (int i = 0; i < 15; ++i) keys_.push(Down);
    keys_.then([] {
        EXPECT_EQ(text_at(8, 6, 3), "s3x");
        EXPECT_EQ(text_at(21, 6, 3), "s42");
        EXPECT_EQ(text_at(22, 6, 3), "s45");
        EXPECT_EQ(text_at(22, 54, 3), "s47");
        EXPECT_EQ(attrs_at(22, 6, 1), "1F");
        EXPECT_EQ(attrs_at(21, 6, 1), "31");
        // Strings 48 to 59 are still below the view.
        EXPECT_EQ(text_at(23, 3, 8), "More... ");
    });
    keys_.push(Enter);
    EXPECT_EQ(zavo::wpickstr(7, 1, 23, 78, 0, 0x31, 0x31, 0x1F, s.arr(), 0, nullptr), 45);
}

}  // namespace
