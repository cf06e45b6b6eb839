// Address text that holds control bytes (a station's reply, a candidate, a
// character typed with Alt and the keypad) reaches the printer as text: the
// job's stream, read command by command, holds the job's own commands only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"
#include "print/fprintjr.h"
#include "print_fixture.h"
#include "settings/record.h"
#include "pcl_model.h"

namespace {

using printtest::esc;

// The documented envelope for printer type 1 without a FIM: set-up, margin
// 32, the block at `row`, the lines (the last with ESC *p+4X before each of
// its digits, no CR LF after it), the POSTNET bars and the reset.
std::string documented(int row, const std::vector<std::string>& printed, const std::string& digits) {
    std::string s = esc("&l3H") + esc("&l1O") + esc("&l3C") + esc("&l32E") + esc("&l8C") +
                    esc("&l9C") + esc("&a" + std::to_string(row) + "R") + esc("(0U") +
                    esc("(s1p12v0s3b3T") + esc("&l8C");
    for (size_t i = 0; i + 1 < printed.size(); ++i) s += esc("*p1350X") + printed[i] + "\r\n";
    s += esc("*p1350X");
    for (char c : printed.back()) {
        if (c >= '0' && c <= '9') s += esc("*p+4X");
        s += c;
    }
    s += esc("*p1162Y") + esc("*p2060X") + printtest::postnet_commands(digits);
    return s + esc("E");
}

struct Row {
    const char* name;
    const char* cap;
    std::vector<std::string> lines;    // as the form or the standardization left them
    std::vector<std::string> printed;  // what goes to the printer, 45 columns for the last
};

const std::string kLast = "SPRINGFIELD IL 62704-1234";
const std::string kPad(20, ' ');
// 627041234 + delivery point 23 (from 123): digit sum 34, check digit 6.
const std::string kDigits = "627041234236";

class AddressText : public printtest::PrintTest {};

TEST_F(AddressText, ControlBytesPrintAsBlanks) {
    const std::string pjl = "ACME\x1b" "E\x1b&l0H\x1b%-12345X@PJL RDYMSG";
    const Row rows[] = {
        {"station firm line with a reset and PJL", "NO", {pjl, "123 MAIN ST", kLast},
         {"ACME E &l0H %-12345X@PJL RDYMSG", "123 MAIN ST", kLast + kPad}},
        {"the same in capitals", "YES", {pjl, "123 MAIN ST", kLast},
         {"ACME E &L0H %-12345X@PJL RDYMSG", "123 MAIN ST", kLast + kPad}},
        {"form feed, CR, LF and BS inside a line", "NO",
         {"FIRM\x0c" "A\rB\nC\x08" "D", "123 MAIN ST", kLast},
         {"FIRM A B C D", "123 MAIN ST", kLast + kPad}},
        {"DEL and low bytes typed with Alt", "NO",
         {"\x01" "CAF\xE9\x7f\x1f" "X", "123 MAIN ST", kLast},
         {" CAF\xE9  X", "123 MAIN ST", kLast + kPad}},
        {"a command in the last line", "NO",
         {"FIRM", "123 MAIN ST", "SPRINGFIELD\x1b&l0O IL 62704-1234"},
         {"FIRM", "123 MAIN ST", "SPRINGFIELD &l0O IL 62704-1234" + std::string(15, ' ')}},
    };
    zavo::ljet = 1;
    std::strcpy(zavo::fim, "N");
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << r.name);
        lpt1_->bytes.clear();
        seen_.rows.clear();
        std::strcpy(zavo::capchar, r.cap);
        set_lines(r.lines);
        const std::string first = r.lines[0];
        ASSERT_EQ(zavo::fprintjr(addr_, "Y"), 0);

        const std::string want = documented(10, r.printed, kDigits);
        EXPECT_EQ(lpt1_->bytes, want);
        // Read as a printer reads it: the same commands, nothing it would
        // not follow, one reset, and text without control bytes.
        const preview::Page got = preview::run(lpt1_->bytes);
        EXPECT_EQ(got.commands, preview::run(want).commands);
        EXPECT_TRUE(got.problems.empty()) << got.problems.front();
        EXPECT_EQ(got.resets, 1);
        for (const preview::TextRun& t : got.text)
            for (unsigned char c : t.text) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
        // The status window shows the first line with its glyphs.
        std::string shown = first;
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_TRUE(seen_.saw(shown)) << shown;
    }
}

}  // namespace
