// The dial-up and direct-line lookups against a scripted far end: the bytes
// sent, the storage of the reply by position, the progress texts and the
// keys that end a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "far_end.h"
#include "kit/display.h"
#include "kit/kit.h"
#include "lookup/lookup.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "settings/record.h"
#include "support/screen_text.h"

namespace {

using lookuptest::TestLine;

constexpr char kReply31[] =
    "31\r\n45871-2240\r\nC012\r\nPEPPERWOOD LAMP WORKS\r\n200 N ELM ST\r\n"
    "BRAMBLEFORD OH 45871-2240\r\n007\r\nEND OF RESPONSE\r\n";

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b);
}
// Row r of the status window's interior (screen rows 19-21, columns 26-60).
std::string status_row(int r) { return trimmed(testsupport::text_at(19 + r, 26, 35)); }

// Snapshots the status window whenever the program reads a key.
class SnapKeys : public pc::KeySource {
public:
    explicit SnapKeys(pc::KeySource& inner) : inner_(inner) {}
    bool wait(int t) override { return inner_.wait(t); }
    uint16_t read() override {
        snaps.push_back({status_row(0), status_row(1), status_row(2)});
        return inner_.read();
    }
    std::vector<std::vector<std::string>> snaps;

private:
    pc::KeySource& inner_;
};

class LookupTest : public testsupport::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        pc::set_key_source(&snap_);
        std::strcpy(zavo::mnpchar, "&C1");
        zavo::tonespeed = 1;
        std::strcpy(zavo::pulse, "T");
        std::strcpy(zavo::standchar, "YES");
        std::strcpy(zavo::speedchar, "2400");
        for (int i = 0; i < 3; ++i) {
            std::strcpy(std_[i], "OLD");
            stdaddr_[i] = std_[i];
        }
        std::strcpy(delivery_, "OLD");
        set_lines({"PEPPERWOOD LAMP WORKS", "200 North Elm St", "Brambleford, OH 45871"});
        // Progress of row 2 of the status window, recorded after every line.
        line_.after_line = [this](int) {
            std::string r = status_row(2);
            if (row2_.empty() || row2_.back() != r) row2_.push_back(r);
        };
    }
    void set_lines(std::vector<std::string> lines) {
        for (int i = 0; i < 7; ++i) {
            std::strcpy(buf_[i], i < static_cast<int>(lines.size()) ? lines[i].c_str() : "");
            addr_[i] = buf_[i];
        }
        addr_[7] = nullptr;
        addlines_ = static_cast<int>(lines.size());
    }
    void dial(int speed = 2400) {
        zavo::fdialzip_on(1, line_, speed, number_, addr_, zip9_, rc_, carrier_, addlines_,
                          stdaddr_, delivery_);
    }
    void direct() {
        zavo::fnullmodem_on(line_, addr_, zip9_, rc_, carrier_, addlines_, stdaddr_, delivery_);
    }
    // The modem answers set-up and dialling, then the station prompts.
    void modem_connects(const std::string& connect = "CONNECT 2400") {
        line_.on("AT&C1\r", "AT&C1\r\r\nOK\r\n");
        line_.on("ATDT", "\r\n" + connect + "\r\nSEND\r\n");
    }
    // Row texts are written over what the row held, so look for the text
    // within the row.
    bool row2_seen(const std::string& text) const {
        for (const auto& r : row2_)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }

    SnapKeys snap_{keys_};
    TestLine line_{keys_};
    char number_[25] = "5550100";
    char buf_[7][57];
    char* addr_[8];
    int addlines_ = 0;
    // Reply fields exactly as large as the caller's, so that any overrun
    // shows under AddressSanitizer.
    char zip9_[zavo::kZip9Size] = "  ";
    char rc_[zavo::kRcSize] = "";
    char carrier_[zavo::kCarrierSize] = " ";
    char std_[3][zavo::kStdLineSize];
    char* stdaddr_[4] = {nullptr, nullptr, nullptr, nullptr};
    char delivery_[zavo::kDeliverySize];
    std::vector<std::string> row2_;
};

TEST_F(LookupTest, DialUpSendsTheQueryAndStoresTheReplyByPosition) {
    modem_connects();
    line_.on("END QUERY3\r", std::string(kReply31) + "NOT READ\r\n");
    dial();
    EXPECT_EQ(line_.sent,
              "AT&C1\rATS11=70 X3\rATDT5550100\r"
              "SERIAL$$$VC Jr 1.31\r\nPEPPERWOOD LAMP WORKS\r\n200 North Elm St\r\n"
              "Brambleford, OH 45871\r\nEND QUERY3\r+++ATH\r");
    EXPECT_EQ(line_.discards, 1);
    EXPECT_STREQ(rc_, "31");
    EXPECT_STREQ(zip9_, "45871-2240");
    EXPECT_STREQ(carrier_, "C012");
    EXPECT_STREQ(std_[0], "PEPPERWOOD LAMP WORKS");
    EXPECT_STREQ(std_[1], "200 N ELM ST");
    EXPECT_STREQ(std_[2], "BRAMBLEFORD OH 45871-2240");
    EXPECT_STREQ(delivery_, "007");
    // The eighth line ends the call: nothing after it is read.
    EXPECT_EQ(line_.unread(), std::string("\nNOT READ\r\n").size());
    EXPECT_TRUE(row2_seen("CONNECT 2400"));
    EXPECT_TRUE(row2_seen("Address Submitted..."));
    EXPECT_TRUE(row2_seen("ZIP+4  Received!"));
    EXPECT_TRUE(row2_seen("Standardized Address Retrieved."));
    EXPECT_FALSE(line_.starved);
    EXPECT_EQ(whandle(), 0) << "both windows closed";
}

TEST_F(LookupTest, LowCodeSaysResponseReceivedAndStillStoresTheLines) {
    modem_connects();
    line_.on("END QUERY3\r", "13\r\n\r\n\r\n\r\nX ST\r\nNOWHERE OH\r\n\r\nEND\r\n");
    dial();
    EXPECT_STREQ(rc_, "13");
    EXPECT_TRUE(row2_seen("Response Received!"));
    EXPECT_FALSE(row2_seen("Standardized Address Retrieved."));
    EXPECT_STREQ(std_[1], "X ST");
}

TEST_F(LookupTest, AddressLinesSubmittedAreTheLastThree) {
    struct Row {
        std::vector<std::string> lines;
        std::string want;
    };
    const Row rows[] = {
        {{"A", "B"}, "A\r\nB\r\n"},
        {{"A", "B", "C"}, "A\r\nB\r\nC\r\n"},
        {{"A", "B", "C", "D", "E"}, "C\r\nD\r\nE\r\n"},
        {{"A", "B", "C", "D", "E", "F", "G"}, "E\r\nF\r\nG\r\n"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        line_ = TestLine(keys_);
        set_lines(rows[i].lines);
        modem_connects();
        line_.on("END QUERY3\r", kReply31);
        dial();
        const std::string& s = line_.sent;
        size_t from = s.find("1.31\r\n") + 6, to = s.find("END QUERY3");
        ASSERT_NE(to, std::string::npos) << "row " << i;
        EXPECT_EQ(s.substr(from, to - from), rows[i].want) << "row " << i;
    }
}

TEST_F(LookupTest, StandardizedAddressNotRequested) {
    std::strcpy(zavo::standchar, "NO");
    modem_connects();
    line_.on("END QUERY1\r", "31\r\n45871-2240\r\nC012\r\nEND OF RESPONSE\r\nNOT READ\r\n");
    dial();
    EXPECT_NE(line_.sent.find("END QUERY1\r+++"), std::string::npos);
    EXPECT_STREQ(rc_, "31");
    EXPECT_STREQ(zip9_, "45871-2240");
    EXPECT_STREQ(std_[0], "OLD");
    EXPECT_STREQ(delivery_, "OLD");
    EXPECT_EQ(line_.unread(), std::string("\nNOT READ\r\n").size());
}

TEST_F(LookupTest, SecondPromptRestartsThePositions) {
    modem_connects();
    line_.on("END QUERY3\r", "22\r\n45871\r\nSEND\r\n");
    line_.on("END QUERY3\r", kReply31);
    dial();
    EXPECT_EQ(line_.sent.find("END QUERY3") != line_.sent.rfind("END QUERY3"), true)
        << "the query goes out twice";
    EXPECT_STREQ(rc_, "31");
    EXPECT_STREQ(zip9_, "45871-2240");
    EXPECT_STREQ(carrier_, "C012");
    EXPECT_STREQ(delivery_, "007");
}

// Reply lines are data: a street, firm or city holding SEND, BUSY or
// CONNECT is stored and triggers nothing.
TEST_F(LookupTest, ReplyWordsAreNotActedOn) {
    modem_connects();
    line_.on("END QUERY3\r",
             "31\r\n56699-1204\r\nR002\r\nBUSY BEE CONNECT 9600 SHOP\r\n12 TOWNSEND ST\r\n"
             "SEND   \r\n001\r\nEND\r\n");
    dial();
    EXPECT_EQ(line_.sent.find("END QUERY3"), line_.sent.rfind("END QUERY3")) << "one query only";
    EXPECT_STREQ(rc_, "31");
    EXPECT_STREQ(std_[0], "BUSY BEE CONNECT 9600 SHOP");
    EXPECT_STREQ(std_[1], "12 TOWNSEND ST");
    EXPECT_STREQ(std_[2], "SEND");
    EXPECT_STREQ(delivery_, "001");
    EXPECT_TRUE(line_.speeds.empty());
    EXPECT_EQ(kit::sounds().bells, 0u);
}

TEST_F(LookupTest, BusyLineEndsTheCall) {
    line_.on("AT&C1\r", "OK\r\n");
    line_.on("ATDT", "\r\nBUSY\r\n");
    keys_.push_at(1000000, 0x1C0D);
    dial();
    ASSERT_EQ(snap_.snaps.size(), 1u) << "one key: the busy notice";
    EXPECT_EQ(snap_.snaps[0][1], "Phone is busy!!");
    EXPECT_EQ(snap_.snaps[0][2], "Press any key - try again");
    EXPECT_EQ(kit::sounds().bells, 1u);
    EXPECT_STREQ(rc_, "");
    EXPECT_EQ(line_.sent.substr(line_.sent.size() - 7), "+++ATH\r");
    EXPECT_EQ(line_.sent.find("SERIAL"), std::string::npos);
}

TEST_F(LookupTest, ConnectSpeedIsFollowed) {
    struct Row {
        const char* result;
        int speed;
        std::vector<int> want;
    };
    const Row rows[] = {
        {"CONNECT 9600/ARQ", 2400, {9600}}, {"CONNECT 9600", 9600, {}},
        {"CONNECT 2400", 2400, {}},         {"connect 2400/V42BIS", 9600, {2400}},
        {"CONNECT 1200", 2400, {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        line_ = TestLine(keys_);
        modem_connects(rows[i].result);
        line_.on("END QUERY3\r", kReply31);
        dial(rows[i].speed);
        EXPECT_EQ(line_.speeds, rows[i].want) << "row " << i << ": " << rows[i].result;
        EXPECT_STREQ(rc_, "31") << "row " << i;
    }
}

TEST_F(LookupTest, EscEndsTheModemWaitAndThenCancels) {
    keys_.push(0x011B);           // leaves the wait for OK; the call goes on
    keys_.push_at(5000, 0x011B);  // cancels while waiting for the prompt
    dial();
    EXPECT_STREQ(rc_, "-1");
    EXPECT_NE(line_.sent.find("ATDT5550100\r"), std::string::npos);
    EXPECT_EQ(line_.sent.find("SERIAL"), std::string::npos);
    EXPECT_EQ(line_.sent.substr(line_.sent.size() - 7), "+++ATH\r");
    EXPECT_FALSE(line_.starved);
}

// A modem that answers its set-up line only after some time, or never.
class SlowModem : public TestLine {
public:
    SlowModem(testsupport::ScriptedKeys& keys, uint64_t at_ms, std::string bytes)
        : TestLine(keys), at_ms_(at_ms), bytes_(std::move(bytes)) {}
    int receive() override {
        if (!bytes_.empty() && pc::clock().now_ms() >= at_ms_) {
            int c = static_cast<unsigned char>(bytes_.front());
            bytes_.erase(0, 1);
            return c;
        }
        return TestLine::receive();
    }

private:
    uint64_t at_ms_;
    std::string bytes_;
};

// The screen's row 23, where the note on a silent line goes.
std::string note_row() { return trimmed(testsupport::text_at(23, 1, 78)); }

TEST_F(LookupTest, SilentLineIsExplainedAfterFiveSeconds) {
    const std::string note =
        "No answer on COM3: is it a direct line? Set the number to NULL. Esc gives up.";
    struct Row {
        const char* what;
        uint64_t answer_at;  // when the modem sends its bytes (ms from the start)
        const char* bytes;   // nothing: the line stays silent
        std::vector<std::pair<uint64_t, bool>> seen;  // (time, note shown)
        std::vector<uint64_t> escs;                   // the last one cancels the call
    };
    const Row rows[] = {
        // The set-up line goes out at 0.5 s: the note comes 5 s later and
        // stays after the first Esc, while the call dials into silence.
        {"silent line",
         0,
         "",
         {{5400, false}, {5600, true}, {9000, true}, {11000, true}},
         {10000, 12000}},
        // A modem that is slow to answer: the note goes when it speaks.
        {"late OK", 7000, "OK\r\n", {{6000, true}, {7500, false}, {9000, false}}, {12000}},
        // Something came back at once, if not the OK: no note.
        {"echo only", 1000, "AT&C1\r", {{6000, false}, {11000, false}}, {10000, 12000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clock_.advance(100000 - clock_.now_ms() % 100000);  // each row from a round time
        const uint64_t t0 = clock_.now_ms();
        SlowModem modem(keys_, t0 + row.answer_at, row.bytes);
        std::vector<std::pair<uint64_t, bool>> seen;
        std::vector<std::pair<uint64_t, uint16_t>> script;
        for (const auto& [at, shown] : row.seen) script.push_back({at, 0});
        for (uint64_t at : row.escs) script.push_back({at, pc::key::Esc});
        std::sort(script.begin(), script.end());
        for (const auto& [at, key] : script) {
            if (key) {
                keys_.push_at(t0 + at, key);
                continue;
            }
            keys_.push_at(t0 + at, pc::key::of_char('x'));  // read and ignored by the call
            keys_.then([&, at = at] { seen.push_back({at, note_row() == note}); });
        }
        zavo::fdialzip_on(3, modem, 2400, number_, addr_, zip9_, rc_, carrier_, addlines_, stdaddr_,
                          delivery_);
        EXPECT_EQ(seen, row.seen);
        EXPECT_EQ(keys_.left(), 0u);
        EXPECT_EQ(note_row(), "") << "the row the note covered is back";
        EXPECT_EQ(whandle(), 0);
        EXPECT_STREQ(rc_, "-1");
        EXPECT_EQ(modem.sent.substr(0, 6), "AT&C1\r") << "the line bytes are as without the note";
        EXPECT_NE(modem.sent.find("ATDT5550100\r"), std::string::npos);
    }
}

TEST_F(LookupTest, OverlongReplyLinesAreCutToTheirStorage) {
    modem_connects();
    line_.on("END QUERY3\r", "31 AND MORE\r\n45871-2240-ND-EXTRA-TEXT\r\nC012345\r\n" +
                                 std::string(1500, 'F') + "\r\n" + std::string(300, 'S') + "\r\n" +
                                 std::string(80, 'L') + "\r\n0071234\r\nEND\r\n");
    dial();
    EXPECT_STREQ(rc_, "31");
    EXPECT_STREQ(zip9_, "45871-2240-");
    EXPECT_STREQ(carrier_, "C012");
    EXPECT_EQ(std::string(std_[0]), std::string(56, 'F'));
    EXPECT_EQ(std::string(std_[1]), std::string(56, 'S'));
    EXPECT_EQ(std::string(std_[2]), std::string(56, 'L'));
    EXPECT_STREQ(delivery_, "00712");
}

TEST_F(LookupTest, ReceiveOverflowEndsTheCall) {
    modem_connects();
    line_.on("END QUERY3\r", kReply31);
    line_.overflow_after = 60;  // inside the reply
    dial();
    EXPECT_STREQ(rc_, "31");
    EXPECT_STRNE(delivery_, "007");
    EXPECT_EQ(line_.sent.substr(line_.sent.size() - 7), "+++ATH\r");
}

TEST_F(LookupTest, NumberDisplayAndDialledNumber) {
    struct Row {
        const char* number;
        const char* shown;
        const char* dialled;
    };
    const Row rows[] = {
        {"5550100", "(   ) 555-0100", "ATDT5550100\r"},
        {"8005550100", "(800) 555-0100", "ATDT8005550100\r"},
        {"18005550100", "1 (800) 555-0100", "ATDT18005550100\r"},
        {"5551", "(   )    -5551", "ATDT5551\r"},
        {"", "(   )    -", "ATDT\r"},  // the row is read back without trailing blanks
        {"55501001", "55501001", "ATDT55501001\r"},
        {" 555-0100  ", "555-0100", "ATDT555-0100\r"},  // irregular length: trimmed in place
        {"28005550100", "28005550100", "ATDT28005550100\r"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        line_ = TestLine(keys_);
        std::strcpy(number_, rows[i].number);
        std::string shown;
        line_.before_send = [&](const std::string& s) {
            if (s.rfind("AT&C1", 0) == 0) shown = status_row(2);
        };
        keys_.push(0x011B);
        keys_.push_at(clock_.now_ms() + 10000, 0x011B);
        dial();
        EXPECT_EQ(shown, rows[i].shown) << "row " << i << ": '" << rows[i].number << "'";
        EXPECT_NE(line_.sent.find(rows[i].dialled), std::string::npos) << "row " << i;
    }
}

TEST_F(LookupTest, DirectLineSendsCrOnlyAndEndsOnTheDeliveryPoint) {
    std::strcpy(zavo::speedchar, "9600");
    line_.on("CONNECT 9600 NULL\r", "BUSY\r\nCONNECT 2400\r\nsend\r\n");
    line_.on("END QUERY3\r", kReply31);
    direct();
    EXPECT_EQ(line_.sent,
              "CONNECT 9600 NULL\rSERIAL$$$VC Jr 1.31\rPEPPERWOOD LAMP WORKS\r"
              "200 North Elm St\rBrambleford, OH 45871\rEND QUERY3\r");
    EXPECT_STREQ(rc_, "31");
    EXPECT_STREQ(carrier_, "C012");
    EXPECT_STREQ(std_[2], "BRAMBLEFORD OH 45871-2240");
    EXPECT_STREQ(delivery_, "007");
    EXPECT_EQ(line_.unread(), std::string("\nEND OF RESPONSE\r\n").size())
        << "nothing after the delivery point is read";
    EXPECT_TRUE(line_.speeds.empty()) << "no speed change on the direct line";
    EXPECT_TRUE(row2_seen("C012"));
    EXPECT_TRUE(row2_seen("200 N ELM ST"));
    EXPECT_TRUE(row2_seen("BRAMBLEFORD OH 45871-2240"));
    EXPECT_EQ(whandle(), 0);
}

TEST_F(LookupTest, DirectLineWithoutStandardizedAddress) {
    std::strcpy(zavo::standchar, "NO");
    line_.on("NULL\r", "SEND\r\n");
    line_.on("END QUERY3\r", kReply31);
    direct();
    EXPECT_EQ(line_.sent.substr(line_.sent.size() - 11), "END QUERY3\r");
    EXPECT_STREQ(rc_, "31");
    EXPECT_STREQ(zip9_, "45871-2240");
    EXPECT_STREQ(std_[0], "OLD");
    EXPECT_STREQ(delivery_, "OLD");
}

TEST_F(LookupTest, DirectLineEscCancels) {
    keys_.push_at(3000, 0x011B);
    direct();
    EXPECT_STREQ(rc_, "-1");
    EXPECT_FALSE(line_.starved);
}

}  // namespace
