// Data-entry forms: editing keys, completion, Esc, case conversion, the
// starting text and the replaceable key source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

namespace {

namespace key = pc::key;
using testsupport::attrs_at;
using testsupport::text_at;

// Ten positions, so winpread leaves exactly ten characters and the terminator in a buffer; the
// expected strings in the tables below are blank-padded to that length.
const char* const kTen = "**********";

// Each test starts with a bordered window already open, and field positions are counted from its
// interior: row r, column c of a field is screen cell (6 + r, 11 + c).
class Form : public testsupport::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The border takes one cell on each side of columns 10-70, which leaves columns 11-69, 59
        // in all. RefusedDefinitions depends on that width.
        wopen(5, 10, 15, 70, 0, 0x1B, 0x1B);  // interior origin (6, 11)
    }
    // Only queues the keys, in order; nothing is consumed until winpread runs.
    void keys(const std::vector<uint16_t>& ks) {
        for (uint16_t k : ks) keys_.push(k);
    }
};

// Each row builds a fresh form with a single field, so the Enter pushed after the row's keys is in
// the last field and completes the form.
TEST_F(Form, EditingKeys) {
    struct Row {
        const char* start;
        std::vector<uint16_t> keys;
        const char* result;
    };
    const uint16_t X = pc::key::of_char('X'), Y = pc::key::of_char('Y');
    // Two rows traced. With Ins on, X goes in before "abc" and Y after X, giving "XYabc". In the
    // full field End rests on the tenth position: X replaces 'j', the cursor cannot move on, so Y
    // replaces X and "abcdefghiY" remains.
    const Row rows[] = {
        {"abc", {X, Y}, "XYc       "},            // overwrite to start with
        {"abc", {key::Ins, X, Y}, "XYabc     "},  // Insert toggles
        {"abc", {key::Ins, key::Ins, X}, "Xbc       "},
        {"abc", {key::End, X}, "abcX      "},  // End: after the text
        {"abc", {key::End, key::Backspace}, "ab        "},
        {"abc", {key::Backspace, X}, "Xbc       "},  // nothing before the start
        {"abc", {key::Del}, "bc        "},
        {"abc", {key::Right, key::Del}, "ac        "},
        {"abc", {key::Right, key::Right, key::Left, X}, "aXc       "},
        {"abc", {key::Left, X}, "Xbc       "},
        {"abc", {key::End, key::Home, X}, "Xbc       "},
        {"abcdefghij", {key::End, X, Y}, "abcdefghiY"},              // stays on the last position
        {"abcdefghij", {key::Ins, X}, "abcdefghij"},                 // a full field takes no insert
        {"abc", {key::CtrlI, key::CtrlD, 0x2308, X}, "Xbc       "},  // control characters ignored
        {"abc", {key::F1, key::Up, key::Down, X}, "Xbc       "},     // one field: Up/Down stay
        {"abc", {0x4DE0, X}, "aXc       "},                          // grey Right
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The longest starting text is ten characters, and winpdef pads shorter ones to ten, so 16
        // bytes hold both with the terminator.
        char buf[16];
        std::strcpy(buf, rows[i].start);
        winpbeg(0x70, 0x71);
        winpdef(0, 0, buf, kTen, 0, 1, nullptr, 0);
        keys(rows[i].keys);
        keys_.push(key::Enter);
        EXPECT_EQ(winpread(), 0) << "row " << i;
        EXPECT_STREQ(buf, rows[i].result) << "row " << i << " start '" << rows[i].start << "'";
        // Ignored keys must be consumed too. An empty queue also shows that the form did not
        // complete before the final Enter.
        EXPECT_EQ(keys_.left(), 0u) << "row " << i;
    }
}

TEST_F(Form, CompletionByEnterInTheLastFieldOrCtrlEnter) {
    char a[8] = "", b[8] = "", c[8] = "";
    winpbeg(0x70, 0x71);
    winpdef(0, 0, a, "***", 0, 1, nullptr, 0);
    winpdef(1, 0, b, "***", 0, 1, nullptr, 0);
    winpdef(2, 0, c, "***", 0, 1, nullptr, 0);
    // The first two returns only move to the next field; the third is typed in the last field and
    // completes the form.
    keys_.type("1\r2\r3\r");
    EXPECT_EQ(winpread(), 0);
    EXPECT_STREQ(a, "1  ");
    EXPECT_STREQ(b, "2  ");
    EXPECT_STREQ(c, "3  ");
    EXPECT_EQ(keys_.left(), 0u);

    // Tab and Down go forward, Up and Shift-Tab back; Ctrl-Enter completes anywhere.
    winpbeg(0x70, 0x71);
    // The buffers still hold "1", "2" and "3" from the first form, and mode 1 keeps them as
    // starting text, so the letters typed below must overwrite the digits.
    winpdef(0, 0, a, "***", 0, 1, nullptr, 0);
    winpdef(1, 0, b, "***", 0, 1, nullptr, 0);
    winpdef(2, 0, c, "***", 0, 1, nullptr, 0);
    // Tab and Down lead from a to c, which gets 'z'; Up leads to b for 'y' and Shift-Tab to a for
    // 'x'. Ctrl-Enter is therefore pressed in the first field, where a plain Enter would only move
    // on.
    keys({key::Tab, key::Down, pc::key::of_char('z'), key::Up, pc::key::of_char('y'), key::ShiftTab,
          pc::key::of_char('x'), key::CtrlEnter});
    keys_.push(key::Enter);  // must stay unread
    EXPECT_EQ(winpread(), 0);
    EXPECT_STREQ(a, "x  ");
    EXPECT_STREQ(b, "y  ");
    EXPECT_STREQ(c, "z  ");
    EXPECT_EQ(keys_.left(), 1u);
}

// Editing works on copies of the fields, and the buffers are written only on completion. winpdef
// itself pads or cuts a buffer at once, so Esc brings back that adjusted text and not the caller's
// original string.
TEST_F(Form, EscLeavesTheBuffersAsWinpdefLeftThem) {
    // Both arrays are larger than their text because winpdef writes into them: "abc" grows to the
    // field width of five.
    char a[16] = "abc", b[16] = "0123456789";
    winpbeg(0x70, 0x71);
    winpdef(0, 0, a, "*****", 0, 1, nullptr, 0);
    winpdef(1, 0, b, "*****", 0, 1, nullptr, 0);
    EXPECT_STREQ(a, "abc  ") << "padded to the width";
    EXPECT_STREQ(b, "01234") << "cut to the width";
    // Changes both fields before Esc, so the checks show that a field already left with Tab is
    // given up as well as the current one.
    keys_.type("XY\tZ");
    keys_.push(key::Esc);
    EXPECT_EQ(winpread(), W_ESCPRESS);
    EXPECT_EQ(werrno, W_ESCPRESS);
    EXPECT_STREQ(a, "abc  ");
    EXPECT_STREQ(b, "01234");
    EXPECT_EQ(text_at(6, 11, 5), "abc  ") << "the screen shows the buffers again";

    // With the Esc switch off, Esc is just another key.
    setonkey_esc(false);
    winpbeg(0x70, 0x71);
    winpdef(0, 0, a, "*****", 0, 1, nullptr, 0);
    // If Esc still ended the form, winpread would return W_ESCPRESS and 'Q' would never reach the
    // field.
    keys_.push(key::Esc);
    keys_.type("Q\r");
    EXPECT_EQ(winpread(), 0);
    EXPECT_STREQ(a, "Qbc  ");
}

TEST_F(Form, StartingTextAndCaseConversion) {
    struct Row {
        const char* start;
        int mode;
        int conv;
        const char* typed;
        const char* result;
    };
    // Conversion works on keys as they are typed, so the first row, with nothing typed, keeps its
    // lower-case starting text despite 'U'. Characters without case pass unchanged: "at&q0" typed
    // under 'U' gives "AT&Q0".
    const Row rows[] = {
        {"at&q0", 1, 'U', "", "at&q0     "},  // only typed letters are converted
        {"", 1, 'U', "at&q0", "AT&Q0     "},
        {"", 1, 'L', "AbC", "abc       "},
        {"", 1, 0, "AbC", "AbC       "},
        {"hello", 0, 0, "", "          "},  // mode 0 starts blank
        {"0123456789ABCDEF", 1, 0, "", "0123456789"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Must hold the longest starting text, 16 characters, before winpdef cuts it to ten.
        char buf[32];
        std::strcpy(buf, rows[i].start);
        winpbeg(0x70, 0x71);
        winpdef(0, 0, buf, kTen, rows[i].conv, rows[i].mode, nullptr, 0);
        keys_.type(rows[i].typed);
        keys_.push(key::Enter);
        EXPECT_EQ(winpread(), 0) << "row " << i;
        EXPECT_STREQ(buf, rows[i].result) << "row " << i;
    }
}

// A key source that ends the form on F1, and counts the keys it handed out.
std::vector<uint16_t> source_keys;
// Index of the next key to hand out. It and source_calls outlive a form, so a test resets what it
// relies on before calling winpread.
size_t source_next = 0;
int source_calls = 0;
int source_f1(int* done) {
    ++source_calls;
    // Once the list is used up, Esc is returned, so a form that misses the done flag ends with
    // W_ESCPRESS and fails the check instead of waiting for ever.
    uint16_t k = source_next < source_keys.size() ? source_keys[source_next++] : key::Esc;
    if (k == key::F1) *done = 1;
    return k;
}
// Sets done with a printable key: the form must not type it.
int source_done_on_z(int* done) {
    // Takes its key through source_f1, so the index and the call count advance the same way and F1
    // still ends the form.
    int k = source_f1(done);
    // The mask keeps the low byte, which holds the character of a printable key, so the comparison
    // ignores the upper byte.
    if ((k & 0xFF) == 'z') *done = 1;
    return k;
}

TEST_F(Form, KeySourceDoneFlagCompletesAtOnce) {
    char a[8] = "old", b[8] = "";
    // Enter after F1 is a sentinel: it is handed out only if the form goes on reading after the
    // done flag is set.
    source_keys = {pc::key::of_char('n'), key::Tab, pc::key::of_char('m'), key::F1, key::Enter};
    source_next = 0;
    source_calls = 0;
    int last = 0;
    winpbeg(0x70, 0x71);
    winpdef(0, 0, a, "****", 0, 1, nullptr, 0);
    winpdef(1, 0, b, "****", 0, 1, nullptr, 0);
    // Installed after winpbeg, because beginning a form drops any earlier key source. The second
    // argument receives the last key the source returned.
    winpkey(source_f1, &last);
    EXPECT_EQ(winpread(), 0);
    EXPECT_STREQ(a, "nld ");
    EXPECT_STREQ(b, "m   ");
    EXPECT_EQ(last, key::F1);
    // 'n', Tab, 'm' and F1 make four calls; a fifth would mean that the Enter behind them was
    // fetched.
    EXPECT_EQ(source_calls, 4);
    EXPECT_EQ(keys_.reads(), 0u) << "the form read no key of its own";

    source_keys = {pc::key::of_char('a'), pc::key::of_char('z')};
    source_next = 0;
    winpbeg(0x70, 0x71);
    winpdef(0, 0, a, "****", 0, 1, nullptr, 0);
    winpkey(source_done_on_z, &last);
    EXPECT_EQ(winpread(), 0);
    // The buffer held "nld ". 'a' replaced the 'n', and 'z' arrived with done set, so it was
    // dropped; typing it would have given "azd ".
    EXPECT_STREQ(a, "ald ");

    // A new form has no key source until one is installed.
    winpbeg(0x70, 0x71);
    winpdef(0, 0, a, "****", 0, 1, nullptr, 0);
    keys_.type("q\r");
    EXPECT_EQ(winpread(), 0);
    EXPECT_STREQ(a, "qld ");
}

// Line insertion as an entry loop does it: shift the edit copies down one.
int source_insert_line(int* done) {
    (void)done;
    // The source reads the keyboard itself, so keys queued in keys_ still drive the form, but pass
    // through here first.
    int k = getxch();
    if (k == key::CtrlI) {
        int r = winpcurrent();
        // Runs from the last field, number 2, upwards so that each text is copied before it is
        // overwritten. With r = 1, field 2 takes field 1's text, and field 1 is then emptied.
        for (int n = 2; n > r; --n) winpsetfield(n, winpgetfield(n - 1));
        winpsetfield(r, "");
    }
    // Ctrl-I is passed on after the shift; the form ignores it as a control character, so it
    // changes nothing more.
    return k;
}

TEST_F(Form, KeySourceRewritesEditCopies) {
    char a[8] = "one", b[8] = "two", c[8] = "three";
    // Esc has to come first: it leaves the buffers unchanged, so the second pass starts from the
    // same texts. Completing first would leave b blank for the other pass.
    for (bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "Enter");
        winpbeg(0x70, 0x71);
        winpdef(0, 0, a, "*****", 0, 1, nullptr, 0);
        winpdef(1, 0, b, "*****", 0, 1, nullptr, 0);
        winpdef(2, 0, c, "*****", 0, 1, nullptr, 0);
        winpkey(source_insert_line, nullptr);
        keys_.push(key::Down);
        keys_.push(key::CtrlI);
        // The check is queued behind Ctrl-I, so it sees the screen after the shift and before the
        // closing key. Field 1 is now blank and its old text shows in field 2.
        keys_.then([] {
            EXPECT_EQ(text_at(7, 11, 5), "     ");
            EXPECT_EQ(text_at(8, 11, 5), "two  ");
            EXPECT_EQ(winpcurrent(), 1);
        });
        keys_.push(esc ? key::Esc : key::CtrlEnter);
        EXPECT_EQ(winpread(), esc ? W_ESCPRESS : 0);
        EXPECT_STREQ(a, "one  ");
        EXPECT_STREQ(b, esc ? "two  " : "     ");
        EXPECT_STREQ(c, esc ? "three" : "two  ");
    }
}

TEST_F(Form, CurrentFieldColourAndCursor) {
    char a[8] = "aa", b[8] = "bb";
    // Hidden beforehand so that the visibility check inside the form proves that winpread itself
    // turns the cursor on.
    hidecur();
    winpbeg(0x70, 0x71);
    // Interior row 1, column 3 is screen cell (7, 14), the position used in the checks below.
    winpdef(1, 3, a, "***", 0, 1, nullptr, 0);
    winpdef(2, 3, b, "***", 0, 1, nullptr, 0);
    EXPECT_EQ(attrs_at(7, 14, 3), "70 70 70") << "defined fields show in the field colour";
    keys_.then([] {
        EXPECT_EQ(attrs_at(7, 14, 3), "71 71 71");
        EXPECT_EQ(attrs_at(8, 14, 3), "70 70 70");
        EXPECT_EQ(cursor_row(), 7);
        EXPECT_EQ(cursor_col(), 14);
        EXPECT_TRUE(cursor_visible());
    });
    keys_.push(key::Right);
    keys_.then([] { EXPECT_EQ(cursor_col(), 15); });
    // The cursor stands on column 15 at this point; the next check expects 14, so a move between
    // fields goes to the field's start and does not keep the column.
    keys_.push(key::Down);
    keys_.then([] {
        EXPECT_EQ(attrs_at(7, 14, 3), "70 70 70");
        EXPECT_EQ(attrs_at(8, 14, 3), "71 71 71");
        EXPECT_EQ(cursor_row(), 8);
        EXPECT_EQ(cursor_col(), 14);
    });
    keys_.push(key::Esc);
    EXPECT_EQ(winpread(), W_ESCPRESS);
    EXPECT_EQ(keys_.left(), 0u) << "every check ran";
}

TEST_F(Form, RefusedDefinitions) {
    char a[80] = "";
    EXPECT_EQ(winpread(), W_NOINPDEF) << "no form begun";
    winpbeg(0x70, 0x71);
    EXPECT_EQ(winpread(), W_NOINPDEF) << "no field";
    // The interior is 59 columns wide.
    EXPECT_EQ(winpdef(0, 50, a, kTen, 0, 1, nullptr, 0), -1);
    EXPECT_EQ(werrno, W_INVCOORD);
    // 49 + 10 = 59 just fits the interior, while the refused column 50 would need 60.
    EXPECT_EQ(winpdef(0, 49, a, kTen, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(winpdef(1, 0, a, "**9", 0, 1, nullptr, 0), -1);
    EXPECT_EQ(werrno, W_INVFORMT);
    EXPECT_EQ(winpdef(1, 0, a, "", 0, 1, nullptr, 0), -1);
}

}  // namespace
