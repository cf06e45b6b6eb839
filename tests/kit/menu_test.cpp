// The kit's vertical menu, read through scripted keys and the in-memory screen.
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

namespace {

using testsupport::attrs_at;
using testsupport::text_at;
namespace key = pc::key;

// In the order wmenuend takes them: item text, quick-select character, items that cannot be
// selected, and the bar.
constexpr int kText = 0x31, kSchar = 0x3F, kNosel = 0x37, kBar = 0x1F;

// Opens a bordered host window for the menus that wmenubegc places in the active window; item row
// r, column c then lies at screen (3 + r, 5 + c).
class Menu : public testsupport::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Inside: rows 3-16, columns 5-47.
        host_ = wopen(2, 4, 17, 48, 2, kText, kText);
    }
    // Five items in the active window, the first two and the fourth sharing 'P'.
    void define(int taginit, int type = 0x22, MenuFunc handler = nullptr) {
        // Starting a definition afresh also drops the bar position remembered for the previous
        // menu, so repeated calls in a loop do not affect each other.
        wmenubegc();
        const char* texts[] = {" Printer Type   ", " Printer Port   ", " Querlink       ",
                               " Modem Port     ", " Save           "};
        // The second character is a lower-case 'o', which lets the tests tell the exact-case
        // search for the highlighted letter from the key match that ignores case.
        const int schars[] = {'P', 'o', 'Q', 'P', 'S'};
        for (int i = 0; i < 5; ++i) {
            wmenuitem(i, 0, texts[i], schars[i], 101 + i, 0, handler, 0, 0);
            // Applies to the item defined just before it, so it has to follow its wmenuitem. Row
            // 13, column 1 is screen cell (16, 6), where help_row reads.
            wmenuitxt(13, 1, kSchar, i == 0 ? "A long help text for the first item" : "Short");
        }
        wmenuend(taginit, type, 0, 0, kText, kSchar, kNosel, kBar);
    }
    void push(std::initializer_list<uint16_t> ks) {
        for (uint16_t k : ks) keys_.push(k);
    }
    // Handle of the host window; tests compare it with whandle() to see that the menu leaves the
    // right window active.
    int host_ = 0;
};

uint16_t ch(char c) { return pc::key::of_char(c); }

// Inside row 13 of the window from column 1, without trailing blanks.
std::string help_row() {
    // Columns 6 to 47 are the rest of the interior, 42 cells, so leftovers of a longer text would
    // show up.
    std::string t = text_at(16, 6, 42);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased and the result is empty.
    return t.erase(t.find_last_not_of(' ') + 1);
}

TEST_F(Menu, KeysMoveWrapAndChoose) {
    struct Row {
        int taginit;
        std::vector<uint16_t> keys;
        int chosen;
    };
    // A quick-select key chooses at once, without Enter. The search starts after the current item:
    // from 101, itself a 'P' item, 'p' passes 102 and 103 and chooses 104. From 104 it wraps past
    // 105 to 101. Tab chooses as Enter does.
    const Row rows[] = {
        {101, {key::Enter}, 101},
        {101, {key::Up, key::Enter}, 105},            // wraps from the first to the last
        {101, {key::End, key::Down, key::Tab}, 101},  // and from the last to the first
        {101, {key::Down, key::Down, key::Home, key::Enter}, 101},
        {101, {key::End, key::Enter}, 105},
        {101, {ch('p')}, 104},  // next item after the current with 'P'
        {101, {key::Down, key::Down, key::Down, ch('P')}, 101},  // from Modem Port: wraps
        {101, {key::Down, ch('p')}, 104},
        {101, {ch('O')}, 102},                         // 'o' matched ignoring case
        {101, {ch('z'), key::Left, key::Enter}, 101},  // keys of no item do nothing
        {101, {ch('s')}, 105},
        {105, {ch('s')}, 105},  // the only carrier: wraps to itself
        {103, {key::Enter}, 103},
        {999, {key::Enter}, 101},  // unknown initial tag: the first item
        {101, {key::Down, key::Esc}, -1},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(n++));
        for (uint16_t k : r.keys) keys_.push(k);
        define(r.taginit);
        EXPECT_EQ(wmenuget(), r.chosen);
        // An empty queue shows that each key was used, and that the menu did not end before the
        // last one.
        EXPECT_EQ(keys_.left(), 0u);
        EXPECT_EQ(whandle(), host_);
    }
}

TEST_F(Menu, ItemsBarQuickSelectCharacterAndHelpText) {
    define(101);
    // Queued ahead of all keys, so it sees the menu as first drawn, with the bar on item 101.
    keys_.then([] {
        // Screen row 3 + item row, column 5 + item column.
        EXPECT_EQ(text_at(3, 5, 16), " Printer Type   ");
        EXPECT_EQ(attrs_at(3, 5, 17), "1F 1F 1F 1F 1F 1F 1F 1F 1F 1F 1F 1F 1F 1F 1F 1F 31")
            << "bar width 0: the bar is as wide as the text";
        EXPECT_EQ(text_at(4, 5, 16), " Printer Port   ");
        // 'o' at its first occurrence, in "Port" (exact case).
        EXPECT_EQ(attrs_at(4, 5, 16), "31 31 31 31 31 31 31 31 31 31 3F 31 31 31 31 31");
        // The 'P' is character 7 of the item text, so it lies in column 5 + 7 = 12, the middle of
        // the three cells read.
        EXPECT_EQ(attrs_at(6, 11, 3), "31 3F 31") << "'P' of Modem Port";
        EXPECT_EQ(help_row(), "A long help text for the first item");
        EXPECT_EQ(attrs_at(16, 6, 2), "3F 3F");
    });
    keys_.push(key::Down);
    keys_.then([] {
        // When the bar leaves, the item must get back both its text colour and its highlighted
        // 'P'.
        EXPECT_EQ(attrs_at(3, 5, 3), "31 3F 31");
        EXPECT_EQ(attrs_at(4, 5, 2), "1F 1F");
        EXPECT_EQ(help_row(), "Short") << "the longer help text is gone";
    });
    keys_.push(key::Esc);
    EXPECT_EQ(wmenuget(), -1);
    EXPECT_EQ(werrno, W_ESCPRESS);
    EXPECT_EQ(keys_.left(), 0u);
}

TEST_F(Menu, OwnWindowListWithBarCutToTheInside) {
    struct Row {
        int barwidth;
        std::string bar_text, bar_attrs, item_text, item_attrs;
    };
    // The inside is 7 columns wide, so a bar of 15 is cut to 7 and its text starts one column in.
    // With width 0 the bar covers just the four characters of "IRQ3" and the text starts in column
    // 0, although the same 1 is passed to wmenuend.
    const Row rows[] = {
        {15, " IRQ3  ", "07 07 07 07 07 07 07", " IRQ4  ", "70 74 70 70 70 70 70"},
        {0, "IRQ3   ", "07 07 07 07 70 70 70", "IRQ4   ", "74 70 70 70 70 70 70"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("bar width " + std::to_string(r.barwidth));
        // Taken before the menu opens its window, so comparing it at the end shows that closing
        // restores what was underneath.
        std::string before = testsupport::dump();
        wmenubeg(8, 38, 13, 46, 0, 0x70, 0x70, nullptr);  // inside: rows 9-12, columns 39-45
        const char* names[] = {"IRQ3", "IRQ4", "IRQ5", "IRQ7"};
        // Tags start at 0 here, so choosing the first item returns 0, which must not be confused
        // with the -1 of a failure.
        for (int i = 0; i < 4; ++i) wmenuitem(i, 0, names[i], 'I', i, 0, nullptr, 0, 0);
        wmenuend(0, 2, r.barwidth, 1, 0x70, 0x74, 0x78, 0x07);
        keys_.then([&] {
            EXPECT_EQ(text_at(9, 39, 7), r.bar_text);
            EXPECT_EQ(attrs_at(9, 39, 7), r.bar_attrs);
            EXPECT_EQ(text_at(10, 39, 7), r.item_text);
            EXPECT_EQ(attrs_at(10, 39, 7), r.item_attrs);
            EXPECT_EQ(text_at(9, 46, 1), "\xB3") << "the border is not drawn over";
        });
        keys_.push(key::Enter);
        EXPECT_EQ(wmenuget(), 0);
        EXPECT_EQ(testsupport::dump(), before) << "the list's window is closed";
    }
}

TEST_F(Menu, EveryItemCarryingTheSameCharacterStepsToTheNext) {
    // Pairs of initial tag and expected choice. With 'I' on all items, a search that began at the
    // current item would choose the same one each time; the last pair covers the wrap from 3 to 0.
    const std::pair<int, int> rows[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    for (auto [initial, chosen] : rows) {
        SCOPED_TRACE("from item " + std::to_string(initial));
        wmenubeg(8, 38, 13, 46, 0, 0x70, 0x70, nullptr);
        const char* names[] = {"IRQ3", "IRQ4", "IRQ5", "IRQ7"};
        for (int i = 0; i < 4; ++i) wmenuitem(i, 0, names[i], 'I', i, 0, nullptr, 0, 0);
        wmenuend(initial, 2, 15, 1, 0x70, 0x74, 0x78, 0x07);
        keys_.push(ch('i'));
        EXPECT_EQ(wmenuget(), chosen);
    }
}

TEST_F(Menu, SavedTypeStartsWhereTheBarWasWhenTheSameMenuWasLastRead) {
    // The two types differ only in bit 0x20, which makes the menu remember its bar position;
    // without it the second read starts at the initial tag 101 again.
    const std::pair<int, int> rows[] = {{0x22, 103}, {0x02, 101}};
    for (auto [type, second] : rows) {
        SCOPED_TRACE("type " + std::to_string(type));
        define(101, type);
        push({key::Down, key::Down, key::Enter});
        EXPECT_EQ(wmenuget(), 103);
        // No new definition comes before this read, so a lone Enter reveals where the bar starts.
        keys_.push(key::Enter);
        EXPECT_EQ(wmenuget(), second) << "read again";
        define(101, type);
        keys_.push(key::Enter);
        EXPECT_EQ(wmenuget(), 101) << "built afresh";
    }
}

// Notes toggled by before and after functions, as the setup menu's are.
std::vector<std::string> events;
// A note handle of 0 means closed, and toggle uses that to decide between opening and closing.
int note_a = 0, note_b = 0, menu_window = 0;

// One function serves as both the before and the after call of an item: it flips the note's state
// and logs "+" or "-", so an unpaired call shows in the log and in the handle left over.
void toggle(int& handle, const char* name, int row) {
    if (handle) {
        // wclose acts on the active window, and the menu has put its own window back on top since
        // the note opened; without this call the menu's window would be closed instead.
        wactiv(handle);
        wclose();
        handle = 0;
        events.push_back(std::string(name) + "-");
        return;
    }
    // Opening makes the note the active window, so the menu has to re-activate its own before it
    // goes on.
    handle = wopen(row, 50, row + 2, 70, 1, 0x31, 0x31);
    wprints(0, 0, 0x31, name);
    events.push_back(std::string(name) + "+");
}
void toggle_a() { toggle(note_a, "A", 3); }
void toggle_b() { toggle(note_b, "B", 8); }
// Logs the state at the moment of the call: the item's note should be open and the menu's window
// active.
void handler() {
    events.push_back(std::string("h") + (note_b ? " B open" : "") +
                     (whandle() == menu_window ? " menu active" : ""));
}

TEST_F(Menu, BeforeAndAfterFunctionsPairUpAndTheMenuWindowComesBackOnTop) {
    struct Row {
        std::vector<uint16_t> keys;
        int result;
        std::vector<std::string> expected;
    };
    // First row traced: the bar starts on Alpha (A+), passes Plain (A-) and reaches Bravo (B+),
    // where Enter runs the handler and the menu stays. Going up closes B, Alpha opens A again, and
    // Esc closes it. In the last row Up wraps from Alpha to Close.
    const Row rows[] = {
        {{key::Down, key::Down, key::Enter, key::Up, key::Up, key::Esc},
         -1,
         {"A+", "A-", "B+", "h B open menu active", "B-", "A+", "A-"}},
        {{key::End, key::Enter}, 104, {"A+", "A-", "B+", "h B open menu active", "B-"}},
        {{ch('c')}, 104, {"A+", "A-", "B+", "h B open menu active", "B-"}},
        // Two neighbours with the same note close and reopen it.
        {{key::Up, key::Up, key::Up, key::Esc}, -1, {"A+", "A-", "B+", "B-", "B+", "B-"}},
    };
    menu_window = host_;
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(n++));
        events.clear();
        wmenubegc();
        wmenuitem(0, 0, "Alpha", 'A', 101, 0, handler, 0, 0);
        // Attaches the before and after functions to the item just defined; Plain gets none, so no
        // note is open while the bar is on it.
        wmenuiba(toggle_a, toggle_a);
        wmenuitem(1, 0, "Plain", 'P', 102, 0, handler, 0, 0);
        wmenuitem(2, 0, "Bravo", 'B', 103, 0, handler, 0, 0);
        wmenuiba(toggle_b, toggle_b);
        // M_CLOSE makes the menu end after the handler has run and return the tag 104; the items
        // without it keep the menu open.
        wmenuitem(3, 0, "Close", 'C', 104, M_CLOSE, handler, 0, 0);
        wmenuiba(toggle_b, toggle_b);
        wmenuend(101, 2, 0, 0, kText, kSchar, kNosel, kBar);
        keys_.then([] {
            EXPECT_EQ(whandle(), menu_window) << "re-activated after the note opened";
            EXPECT_EQ(text_at(4, 51, 1), "A") << "note A is shown";
        });
        for (uint16_t k : r.keys) keys_.push(k);
        EXPECT_EQ(wmenuget(), r.result);
        EXPECT_EQ(events, r.expected);
        // A handle other than 0 would mean that a before call had no matching after call, and
        // would also upset the next row.
        EXPECT_EQ(note_a, 0);
        EXPECT_EQ(note_b, 0);
        EXPECT_EQ(whandle(), host_);
    }
}

int stray = 0, seen_active = 0;
void open_stray() { stray = wopen(20, 0, 22, 20, 0, 0x07, 0x07); }
void record_active() { seen_active = whandle(); }

TEST_F(Menu, HandlersRunInTheMenuWindowEvenAfterOneLeftAnotherWindowOnTop) {
    wmenubegc();
    wmenuitem(0, 0, "Open", 'O', 1, 0, open_stray, 0, 0);
    wmenuitem(1, 0, "Look", 'L', 2, 0, record_active, 0, 0);
    wmenuend(1, 2, 0, 0, kText, kSchar, kNosel, kBar);
    // The first Enter runs open_stray, which leaves its window active. Down and Enter then run
    // record_active in the same menu, before anything else could restore the host window.
    push({key::Enter, key::Down, key::Enter, key::Esc});
    EXPECT_EQ(wmenuget(), -1);
    // If the stray window had not opened, the check after this would pass without proving
    // anything.
    ASSERT_NE(stray, 0);
    EXPECT_EQ(seen_active, host_);
}

TEST_F(Menu, ReadingWithoutADefinitionFails) {
    define(101);
    keys_.push(key::Enter);
    EXPECT_EQ(wmenuget(), 101);
    // A complete menu was read just before, so this also shows that beginning a new one discards
    // it instead of falling back on it.
    wmenubeg(8, 38, 13, 46, 0, 0x70, 0x70, nullptr);
    EXPECT_EQ(wmenuget(), -1) << "a menu begun but not ended";
    EXPECT_EQ(werrno, W_NOMNUEND);
}

}  // namespace
