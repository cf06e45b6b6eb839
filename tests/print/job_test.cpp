// The envelope job: the whole command stream, the status window and its
// wait loop, the printer port, and a printer that stops taking bytes.
#include <gtest/gtest.h>

#include "kit/display.h"
#include "kit/kit.h"
#include "print/fprintjr.h"
#include "print_fixture.h"
#include "settings/record.h"
#include "support/screen_text.h"

namespace {

using printtest::esc;

// The documented envelope: set-up, margin, address block at `row`, the
// printed lines (the last with 4 dots before each digit), barcode, FIM, reset.
std::string envelope(int margin, int row, const std::vector<std::string>& printed,
                     const std::string& digits, char fim) {
    // Order matters here. The top margin counts in lines of the spacing then in force, so &l3C
    // must come before it: 32 lines of 3/48 inch make a 2-inch margin. The start row is counted at
    // 9/48 inch, so row 10 lies 1.875 inches below the margin. The last &l8C sets six lines to the
    // inch for the address itself.
    std::string s = esc("&l3H") + esc("&l1O") + esc("&l3C") +
                    esc("&l" + std::to_string(margin) + "E") + esc("&l8C") + esc("&l9C") +
                    esc("&a" + std::to_string(row) + "R") + esc("(0U") + esc("(s1p12v0s3b3T") +
                    esc("&l8C");
    // The bound is i + 1 so the last line is left for the digit loop below. That loop calls
    // back(), so printed must hold at least one line.
    for (size_t i = 0; i + 1 < printed.size(); ++i) s += esc("*p1350X") + printed[i] + "\r\n";
    s += esc("*p1350X");
    for (char c : printed.back()) {
        // Only digits are shifted: 62704-1234 gets nine moves, 36 dots in all, and the hyphen
        // none. No line end follows this line.
        if (c >= '0' && c <= '9') s += esc("*p+4X");
        s += c;
    }
    // The FIM is nested in here, so a job without POSTNET digits expects no FIM either, even when
    // fim is 'A'.
    if (!digits.empty()) {
        s += esc("*p1162Y") + esc("*p2060X") + printtest::postnet_commands(digits);
        // Offsets in dots from the first FIM bar at 2475: for A the others stand at 2494, 2551,
        // 2608 and 2627. The first bar sets the 8 by 187 rectangle, and the later ones repeat it
        // with *c0P alone. The counts 4 and 5 in the loop must follow the lengths of these arrays.
        const int a[] = {19, 76, 133, 152}, c[] = {19, 57, 95, 133, 152};
        if (fim == 'A' || fim == 'C') {
            s += esc("*p2475X") + esc("*p40Y") + esc("*c8a187b100g0P");
            for (int off : fim == 'A' ? std::vector<int>(a, a + 4) : std::vector<int>(c, c + 5))
                s += esc("*p" + std::to_string(2475 + off) + "X") + esc("*c0P");
        }
    }
    return s + esc("E");
}

const std::string kPad(20, ' ');  // what the 45-character field adds to the last line below
const std::string kLast = "SPRINGFIELD IL 62704-1234";

// One case: the settings and address that go in, then what envelope() needs to build the expected
// stream. The rows are filled by position, so a new field in the middle shifts every initializer
// after it.
struct JobRow {
    const char* name;
    int ljet;
    const char* fim;
    const char* cap;
    std::vector<std::string> lines;
    int margin, row;
    std::vector<std::string> printed;
    std::string digits;  // POSTNET digits, empty for none
};

class Envelope : public printtest::PrintTest {};

// Passes when text is the only thing in the row and its side margins differ by one column at most.
// In a 46-column row the 21 letters of "Printing Envelope for" leave 25 blanks, so 12 and 13. A
// failed ASSERT leaves only this helper; the calling test goes on.
void expect_centred(const std::string& row, const std::string& text) {
    size_t at = row.find(text);
    ASSERT_NE(at, std::string::npos) << "[" << row << "]";
    size_t right = row.size() - at - text.size();
    // Both margins are unsigned, so the smaller is taken from the larger; a plain difference would
    // wrap round when negative.
    EXPECT_LE(at > right ? at - right : right - at, 1u) << "[" << row << "]";
    EXPECT_EQ(row.find_first_not_of(' ', at + text.size()), std::string::npos) << "[" << row << "]";
    EXPECT_EQ(row.find_first_not_of(' '), at) << "[" << row << "]";
}

TEST_F(Envelope, CommandStreamByteForByte) {
    const std::string last = kLast + kPad;
    // 627041234 + delivery point 23 sums to 34: check digit 6.
    const std::string dp23 = "627041234236";
    const std::vector<std::string> three = {"Vellicor Software", "123 MAIN ST", kLast};
    const std::vector<std::string> printed3 = {"Vellicor Software", "123 MAIN ST", last};
    // Each last line is padded to 45 characters: the 20 of the 5-digit address take 25 blanks, and
    // the 27 of the capitals rows take 18, because there each period or comma has become a space.
    // Longer addresses start higher: row 11 for two lines, 10 for three, 8 for seven.
    const JobRow rows[] = {
        {"type 1, FIM A", 1, "A", "NO", three, 32, 10, printed3, dp23},
        {"type 2", 2, "A", "NO", three, 0, 10, printed3, dp23},
        {"type 3", 3, "A", "NO", three, 0, 10, printed3, dp23},
        {"FIM C", 1, "C", "NO", three, 32, 10, printed3, dp23},
        {"FIM N", 1, "N", "NO", three, 32, 10, printed3, dp23},
        {"5-digit ZIP",
         1,
         "A",
         "NO",
         {"Vellicor Software", "123 MAIN ST", "SPRINGFIELD IL 62704"},
         32,
         10,
         {"Vellicor Software", "123 MAIN ST", "SPRINGFIELD IL 62704" + std::string(25, ' ')},
         ""},
        {"2 lines", 1, "A", "NO", {"123 MAIN ST", kLast}, 32, 11, {"123 MAIN ST", last}, dp23},
        {"7 lines",
         1,
         "A",
         "NO",
         {"A", "B", "C", "D", "E", "123 MAIN ST", kLast},
         32,
         8,
         {"A", "B", "C", "D", "E", "123 MAIN ST", last},
         dp23},
        // #5 gives delivery point 05: 29 + 5 = 34, check digit 6.
        {"capitals",
         1,
         "A",
         "YES",
         {"  Vellicor Software, Inc.", "#5 Main St.", "Springfield, Il. 62704-1234"},
         32,
         10,
         {"VELLICOR SOFTWARE  INC", " 5 MAIN ST",
          "SPRINGFIELD  IL  62704-1234" + std::string(18, ' ')},
         "627041234056"},
        // The last line is capitalized only for an exact "YES".
        {"capitals asked in lower case",
         1,
         "A",
         "yes",
         {"Vellicor, Inc.", "#5 Main St.", "Springfield, Il. 62704-1234"},
         32,
         10,
         {"VELLICOR  INC", " 5 MAIN ST", "Springfield, Il. 62704-1234" + std::string(18, ' ')},
         "627041234056"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const JobRow& r = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << r.name);
        lpt1_->bytes.clear();
        zavo::ljet = r.ljet;
        std::strcpy(zavo::fim, r.fim);
        std::strcpy(zavo::capchar, r.cap);
        // The lines are set afresh for each row because the job before has edited them in place.
        set_lines(r.lines);
        EXPECT_EQ(zavo::fprintjr(addr_, "Y"), 0);
        EXPECT_EQ(lpt1_->bytes, envelope(r.margin, r.row, r.printed, r.digits, r.fim[0]));
        // The lines are edited in place as they were printed.
        for (size_t n = 0; n < r.printed.size(); ++n)
            EXPECT_EQ(addr_[n], r.printed[n]) << "line " << n;
        // Only bytes is cleared between rows. The begin and end counts run on, so after row i both
        // must be i + 1.
        EXPECT_EQ(lpt1_->begins, static_cast<int>(i + 1));
        EXPECT_EQ(lpt1_->ends, static_cast<int>(i + 1));
    }
}

TEST_F(Envelope, PortSettingChoosesThePrinter) {
    struct Row {
        int port;
        int bios;
    };
    // Settings 1 to 3 choose printers 0 to 2; anything outside that range (0, 4, -1) falls back to
    // the first.
    const Row rows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 0}, {-1, 0}};
    printtest::RecordingPrinter* lpt[3] = {lpt1_, install(1), install(2)};
    for (size_t i = 0; i < std::size(rows); ++i) {
        for (auto* p : lpt) p->bytes.clear();
        zavo::port = rows[i].port;
        set_lines({"A", "123 MAIN ST", kLast});
        zavo::fprintjr(addr_, "Y");
        // One comparison checks both sides: the chosen printer must have received bytes and the
        // other two must have stayed empty.
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(lpt[n]->bytes.empty(), n != rows[i].bios)
                << "row " << i << ": port " << rows[i].port << ", LPT" << n + 1;
    }
}

TEST_F(Envelope, StatusWindowAndReadyPrinter) {
    set_lines({"  Vellicor Software  ", "123 MAIN ST", kLast});
    std::vector<std::string> status_rows;
    lpt1_->on_status = [&] {
        kit_flush();
        status_rows.push_back(testsupport::text_at(19, 17, 46));
    };
    // Seen when the job draws its first rows: the window, title and name.
    std::string title, name, title_attr, name_attr, corner;
    // The screen is read from inside a status reading because the window is gone once fprintjr
    // returns. The test on title keeps the first capture from being overwritten by later readings.
    lpt1_->script = [&](int) -> uint8_t {
        if (title.empty()) {
            kit_flush();
            corner = testsupport::text_at(15, 16, 1);
            title = testsupport::text_at(16, 17, 46);
            name = testsupport::text_at(18, 17, 46);
            title_attr = testsupport::attrs_at(16, 29, 1);
            name_attr = testsupport::attrs_at(18, 32, 1);
        }
        return 0x90;
    };
    lpt1_->on_write = [] { kit_flush(); };  // shows every progress line
    EXPECT_EQ(zavo::fprintjr(addr_, "Y"), 0);
    EXPECT_EQ(corner, "\xDA") << "single-line border";
    expect_centred(title, "Printing Envelope for");
    EXPECT_EQ(title_attr, "F1");
    expect_centred(name, "Vellicor Software");
    EXPECT_EQ(name_attr, "71");
    ASSERT_GE(status_rows.size(), 1u);
    EXPECT_NE(status_rows.back().find("Printer status:  Printing 80"), std::string::npos)
        << status_rows.back();
    EXPECT_EQ(whandle(), 0) << "the window is closed";
    EXPECT_TRUE(seen_.saw("Printing Main Address"));
    EXPECT_TRUE(seen_.saw("Printing POSTNET Barcode"));
    EXPECT_TRUE(seen_.saw("Printing FIM Code"));
    EXPECT_GE(clock_.now_ms(), 500u) << "the 500 ms pause after the reset";
}

TEST_F(Envelope, WaitsShowingEachStateThenPrints) {
    set_lines({"A", "123 MAIN ST", kLast});
    // Off line for 10 readings, busy for 10, then ready.
    lpt1_->script = [](int n) -> uint8_t { return n < 10 ? 0x30 : n < 20 ? 0x10 : 0x90; };
    std::vector<std::string> shown;
    std::string attr;
    size_t bytes_while_waiting = 0;
    lpt1_->on_status = [&] {
        kit_flush();
        std::string row = testsupport::text_at(19, 17, 46);
        // Only a change of text is recorded, so ten equal readings in a row give one entry.
        if (shown.empty() || shown.back() != row) shown.push_back(row);
        size_t at = row.find("Printer");
        if (at != std::string::npos) attr = testsupport::attrs_at(19, 17 + static_cast<int>(at), 1);
        // Keeps the largest byte count seen at any status reading, so output sent between two
        // readings of the wait would show up here.
        bytes_while_waiting = std::max(bytes_while_waiting, lpt1_->bytes.size());
    };
    keys_.push_at(3, 'x');  // swallowed: the wait goes on
    EXPECT_EQ(zavo::fprintjr(addr_, "Y"), 0);
    std::vector<std::string> states;
    for (const auto& s : shown) {
        // A blank row gives npos and is dropped; the others lose the blanks that centre them.
        auto b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
        if (b != std::string::npos) states.push_back(s.substr(b, e - b + 1));
    }
    const std::vector<std::string> want = {
        "Printer status:  Off-line 20", "Printer status:  Busy 16", "Printer status:  Printing 80"};
    EXPECT_EQ(states, want);
    EXPECT_EQ(attr, "F0");
    EXPECT_EQ(bytes_while_waiting, 0u) << "nothing is sent before the printer is ready";
    EXPECT_EQ(keys_.left(), 0u) << "the key was read";
    EXPECT_FALSE(lpt1_->bytes.empty());
}

TEST_F(Envelope, EscWhileOffLineSendsNothing) {
    set_lines({"A", "123 MAIN ST", kLast});
    lpt1_->script = [](int) -> uint8_t { return 0x30; };
    // F1 and q must not end the wait; only the Esc at 60 ms does.
    keys_.push_at(20, pc::key::F1);
    keys_.push_at(40, 'q');
    keys_.push_at(60, pc::key::Esc);
    EXPECT_EQ(zavo::fprintjr(addr_, "Y"), -1);
    EXPECT_EQ(lpt1_->bytes, "");
    EXPECT_EQ(lpt1_->begins, 0);
    // The port is released although no job was begun on it.
    EXPECT_EQ(lpt1_->releases, 1);
    EXPECT_EQ(keys_.left(), 0u);
    EXPECT_FALSE(keys_.overrun());
    EXPECT_GE(clock_.now_ms(), 60u) << "it waited for the Esc";
    EXPECT_EQ(whandle(), 0);
    EXPECT_EQ(testsupport::row_trimmed(19), "") << "the screen is restored";
}

TEST_F(Envelope, BellOnEvery2001stPoll) {
    // A poll reads the status twice; ready at the second reading of poll p.
    struct Row {
        int polls;
        unsigned bells;
    };
    // The bell rings on polls 2001 and 4002, so each count is tried just before and at the ring.
    const Row rows[] = {{1, 0}, {2000, 0}, {2001, 1}, {4001, 1}, {4002, 2}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        kit::sounds() = {};
        // Readings count from 0 and poll p makes readings 2p - 2 and 2p - 1. For 2001 polls the
        // printer turns ready at reading 4001, the second of that poll.
        const int ready_at = 2 * rows[i].polls - 1;
        lpt1_->script = [ready_at](int n) -> uint8_t { return n >= ready_at ? 0x90 : 0x10; };
        // Without this reset the readings of earlier rows would count towards ready_at and end the
        // wait too soon.
        lpt1_->reads = 0;
        set_lines({"A", "123 MAIN ST", kLast});
        zavo::fprintjr(addr_, "Y");
        EXPECT_EQ(kit::sounds().bells, rows[i].bells)
            << "row " << i << ": " << rows[i].polls << " polls";
    }
}

TEST_F(Envelope, PrinterThatStopsTakingBytesIsReported) {
    set_lines({"A", "123 MAIN ST", kLast});
    // The printer takes 100 bytes and refuses the next. The job must then stop sending but still
    // end the job on the port.
    lpt1_->fail_at = 100;
    keys_.push_at(5000, pc::key::Enter);
    EXPECT_EQ(zavo::fprintjr(addr_, "Y"), -1);
    EXPECT_EQ(lpt1_->bytes.size(), 100u);
    EXPECT_EQ(lpt1_->refused, 1) << "no byte is offered after the first refusal";
    EXPECT_EQ(lpt1_->ends, 1) << "the job is ended";
    EXPECT_TRUE(seen_.saw("The envelope was not printed completely!"));
    EXPECT_TRUE(seen_.saw("LPT1: disk full"));
    EXPECT_EQ(kit::sounds().tones, 1u);
    EXPECT_EQ(keys_.left(), 0u) << "the notice waits for a key";
    EXPECT_EQ(whandle(), 0);
    // The key that closes the notice comes at 5000 ms, so a 500 ms pause on top of it would reach
    // 5500.
    EXPECT_LT(clock_.now_ms(), 5500u) << "no 500 ms eject pause after a failure";
}

TEST_F(Envelope, JobTheSpoolerRejectsIsReported) {
    set_lines({"A", "123 MAIN ST", kLast});
    // Here every byte is accepted and the error appears only when the job is ended, so success
    // cannot be judged from the writes alone.
    lpt1_->end_error = "'lp' failed with exit status 1";
    keys_.push_at(100, pc::key::Enter);
    EXPECT_EQ(zavo::fprintjr(addr_, "Y"), -1);
    EXPECT_TRUE(seen_.saw("LPT1: 'lp' failed with exit status 1"));
    EXPECT_EQ(keys_.left(), 0u);
}

}  // namespace
