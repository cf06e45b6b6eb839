// F2 on the packed block: which lookup runs with which port, the status
// message of every code, the ZIP+4 in the last line and the offer of the
// standardized address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "far_end.h"
#include "kit/display.h"
#include "kit/kit.h"
#include "lookup/lookup.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/uart.h"
#include "settings/record.h"
#include "shell/entry.h"
#include "shell/lookup_cmd.h"
#include "shell/standardize.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

namespace {

// What the fake lookups were asked and what they answer.
struct Call {
    std::string which;
    int port, speed, addlines;
};
std::vector<Call> calls;
std::string answer_rc, answer_zip9;
bool answer_standard = true;
bool answer_zip = true;  // false: the reply broke off after its status line

int answer(const char* which, int port, int speed, char* zip9, char* rc, char* carrier,
           int addlines, char** stdaddr, char* delivery) {
    calls.push_back({which, port, speed, addlines});
    std::strcpy(rc, answer_rc.c_str());
    if (!answer_zip) return 0;
    std::strcpy(zip9, answer_zip9.c_str());
    std::strcpy(carrier, "C012");
    if (answer_standard) {
        std::strcpy(stdaddr[0], "");
        std::strcpy(stdaddr[1], "200 N ELM ST");
        std::strcpy(stdaddr[2], "BRAMBLEFORD OH 45871-2240");
        std::strcpy(delivery, "007");
    }
    return 0;
}
int fake_dial(int port, int speed, char*, char**, char* zip9, char* rc, char* carrier, int addlines,
              char** stdaddr, char* delivery) {
    return answer("dial", port, speed, zip9, rc, carrier, addlines, stdaddr, delivery);
}
int fake_direct(int port, int speed, char*, char**, char* zip9, char* rc, char* carrier,
                int addlines, char** stdaddr, char* delivery) {
    return answer("direct", port, speed, zip9, rc, carrier, addlines, stdaddr, delivery);
}
int fake_mult(int port, int speed, char*, char**, char*, char*, char*, int addlines, char**,
              char*) {
    calls.push_back({"mult", port, speed, addlines});
    return 0;
}

class LookUp : public testsupport::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        saved_mult_ = zavo::multiple_lookup;
        zavo::dial_lookup = fake_dial;
        zavo::direct_lookup = fake_direct;
        zavo::multiple_lookup = fake_mult;
        calls.clear();
        answer_rc = "31";
        answer_zip9 = "45871-2240";
        answer_standard = false;
        answer_zip = true;
        std::strcpy(zavo::modemport, "COM2");
        std::strcpy(zavo::speedchar, "2400");
        std::strcpy(zavo::dialzipnum, "5550100");
        std::strcpy(zavo::standchar, "NO");
        std::strcpy(zavo::capchar, "NO");
        block({"Pepperwood Lamps", "200 north elm", "Brambleford, OH 45871"});
    }
    void TearDown() override {
        zavo::dial_lookup = zavo::fdialzip;
        zavo::direct_lookup = zavo::fnullmodem;
        zavo::multiple_lookup = saved_mult_;
        KitTest::TearDown();
    }
    void block(const std::vector<std::string>& lines) {
        for (int i = 0; i < zavo::kLines; ++i)
            std::strcpy(zavo::addr4[i], i < static_cast<int>(lines.size()) ? lines[i].c_str() : "");
        zavo::addlines2 = static_cast<int>(lines.size());
    }
    std::string line(int i) const { return zavo::addr4[i]; }
    zavo::LookupFn saved_mult_ = nullptr;
};

TEST_F(LookUp, StatusMessageForEveryCode) {
    struct Row {
        const char* rc;
        const char* message;
        bool zip_written;
    };
    const Row rows[] = {
        {"31", "A precise match was found in the data base!", true},
        {"32", "Default match found-- more information might help.", true},
        {"22", "Note: Multiple responses - you query is too vague!", false},
        {"13", "The city name is not recognized, check spelling!", false},
        {"12", "The state name is not recognized, check abbreviation!", false},
        {"11", "Invalid 5 digit ZIP submitted!", false},
        {"10", "An invalid address was entered  - please check", false},
        {"-1", "Querlink Canceled...", false},
        {"", "Querlink couldn't find a match!", false},
        {"00", "Querlink couldn't find a match!", false},
        {"99", "Querlink couldn't find a match!", false},
        {"3", "Querlink couldn't find a match!", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        block({"Pepperwood Lamps", "200 north elm", "Brambleford, OH 45871"});
        answer_rc = rows[i].rc;
        zavo::look_up();
        EXPECT_STREQ(zavo::zavomess, rows[i].message)
            << "row " << i << ": rc '" << rows[i].rc << "'";
        EXPECT_EQ(line(2),
                  rows[i].zip_written ? "Brambleford, OH 45871-2240" : "Brambleford, OH 45871")
            << "row " << i;
    }
}

TEST_F(LookUp, FewerThanTwoLinesBeepAndLookNothingUp) {
    block({"200 north elm"});
    zavo::look_up();
    EXPECT_STREQ(zavo::zavomess, "You must have a minimum of two address lines");
    EXPECT_EQ(kit::sounds().tones, 1u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(LookUp, PortSpeedAndLineChoice) {
    struct Row {
        const char* modemport;
        const char* dial;
        const char* which;
        int port;
    };
    const Row rows[] = {
        {"COM1", "5550100", "dial", 1},    {"COM2", "5550100", "dial", 2},
        {"com3", "5550100", "dial", 3},    {"COM4", "NULL", "direct", 4},
        {"COM1", "x NULL x", "direct", 1}, {"COM2", "null", "dial", 2},  // exact case only
        {"LPT1", "5550100", "dial", 1},
    };
    std::strcpy(zavo::speedchar, "9600");
    for (size_t i = 0; i < std::size(rows); ++i) {
        calls.clear();
        std::strcpy(zavo::modemport, rows[i].modemport);
        std::strcpy(zavo::dialzipnum, rows[i].dial);
        zavo::look_up();
        ASSERT_EQ(calls.size(), 1u) << "row " << i;
        EXPECT_EQ(calls[0].which, rows[i].which) << "row " << i;
        EXPECT_EQ(calls[0].port, rows[i].port) << "row " << i;
        EXPECT_EQ(calls[0].speed, 9600) << "row " << i;
        EXPECT_EQ(calls[0].addlines, 3) << "row " << i;
        EXPECT_STREQ(zavo::carrier, "C012");
    }
}

TEST_F(LookUp, CandidatesAreFetchedOnlyOverTheDirectLine) {
    struct Row {
        const char* dial;
        const char* rc;
        bool mult;
    };
    const Row rows[] = {{"NULL", "22", true},  {"NULL", "32", true},     {"NULL", "31", false},
                        {"NULL", "13", false}, {"5550100", "22", false}, {"5550100", "32", false}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        calls.clear();
        block({"200 north elm", "Brambleford, OH 45871"});
        std::strcpy(zavo::dialzipnum, rows[i].dial);
        answer_rc = rows[i].rc;
        zavo::look_up();
        ASSERT_EQ(calls.size(), rows[i].mult ? 2u : 1u) << "row " << i;
        if (rows[i].mult) {
            EXPECT_EQ(calls[1].which, "mult") << "row " << i;
        }
    }
}

// A port whose configured line did not open: the notice names it and the
// reason before the lookup runs, and the lookup still runs (a dead card).
TEST_F(LookUp, LineThatDidNotOpenIsNamedBeforeTheLookup) {
    struct Row {
        const char* modemport;
        int port;
        bool notice;
    };
    const Row rows[] = {{"COM2", 2, true}, {"COM1", 1, false}};
    pc::set_line_trouble(2, "ZAVO_COM2=/dev/ttyUSB7: No such file or directory");
    for (size_t i = 0; i < std::size(rows); ++i) {
        calls.clear();
        std::strcpy(zavo::modemport, rows[i].modemport);
        bool shown = false;
        size_t calls_when_shown = 99;
        if (rows[i].notice) {
            keys_.then([&] {
                std::string screen = testsupport::dump();
                shown = screen.find("COM2 has no line: it did not open!") != std::string::npos &&
                        screen.find("ZAVO_COM2=/dev/ttyUSB7: No such file or directory") !=
                            std::string::npos;
                calls_when_shown = calls.size();
            });
            keys_.push(pc::key::Enter);
        }
        zavo::look_up();
        if (rows[i].notice) {
            EXPECT_TRUE(shown) << "row " << i << ": no notice naming the line and the reason";
            EXPECT_EQ(calls_when_shown, 0u) << "row " << i << ": the notice came after the lookup";
            EXPECT_EQ(keys_.left(), 0u) << "row " << i << ": the notice took no key";
        } else {
            EXPECT_FALSE(keys_.overrun()) << "row " << i << ": a notice waited for a key";
        }
        ASSERT_EQ(calls.size(), 1u) << "row " << i;
        EXPECT_EQ(calls[0].port, rows[i].port) << "row " << i;
    }
    pc::set_line_trouble(2, "");
}

TEST(PutZip4, OnlyTheZipAtTheEndIsReplaced) {
    struct Row {
        std::string line;
        const char* zip9;
        std::string want;
    };
    const Row rows[] = {
        {"Brambleford, OH 45871", "45871-2240", "Brambleford, OH 45871-2240"},
        {"Brambleford, OH", "45871-2240", "Brambleford, OH 45871-2240"},
        {"  New York NY 10001-1234   ", "10001-5678", "New York NY 10001-5678"},
        {"29 PALMS CA 92277", "92277-1234", "29 PALMS CA 92277-1234"},
        {"WILKES-BARRE PA 18701 - ", "18701-1234", "WILKES-BARRE PA 18701-1234"},
        {"BRAMBLEFORD OH 45871", "45871", "BRAMBLEFORD OH 45871"},
        {"45871", "45871-2240", " 45871-2240"},
        {std::string(45, 'C'), "45871-2240", std::string(45, 'C') + " 45871-2240"},
        {std::string(45, 'C'), "45871-2240X", std::string(45, 'C') + " 45871-2240"},
        {std::string(44, 'C') + " 45871", "45871-2240X", std::string(44, 'C') + " 45871-2240X"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        char buf[zavo::kLineSize + 8];
        std::memset(buf, '#', sizeof buf);
        std::strcpy(buf, rows[i].line.c_str());
        zavo::put_zip4(buf, zavo::kLineSize, rows[i].zip9);
        EXPECT_EQ(std::string(buf), rows[i].want) << "row " << i << ": " << rows[i].line;
        EXPECT_EQ(buf[zavo::kLineSize], '#') << "row " << i << ": written past the line";
    }
}

TEST_F(LookUp, NonDeliveryAddress) {
    answer_zip9 = "45871-ND";
    zavo::look_up();
    EXPECT_STREQ(zavo::zavomess, "Address found, but it has no +4 assigned:  \"Non-Delivery\".");
    EXPECT_STREQ(zavo::zip9, "45871");
    EXPECT_EQ(line(2), "Brambleford, OH 45871");
}

TEST_F(LookUp, StandardizedAddressOfferedAndAccepted) {
    std::strcpy(zavo::standchar, "YES");
    answer_standard = true;
    block({"200 north elm", "Brambleford, OH 45871"});
    keys_.push_at(clock_.now_ms() + 1000, 0x1C0D);
    zavo::look_up();
    EXPECT_EQ(keys_.reads(), 1u);
    EXPECT_EQ(line(0), "200 N Elm St");
    EXPECT_EQ(line(1), "Brambleford, OH  45871-2240");
    EXPECT_STREQ(zavo::zavomess, "A precise match was found in the data base!");
}

// Without the standardized address the lookup fills only the status, the
// ZIP+4 and the carrier route: the ZIP+4 goes into the last line and no
// proposal is shown, because there is nothing of this lookup to propose.
TEST_F(LookUp, NothingOfferedWithoutTheStandardizedAddress) {
    std::strcpy(zavo::standchar, "NO");
    std::strcpy(zavo::stdaddr[1], "STALE LINE OF AN EARLIER LOOKUP");
    std::strcpy(zavo::stdaddr[2], "STALE CITY ST 00000");
    zavo::look_up();
    EXPECT_EQ(keys_.reads(), 0u) << "no window asked for a key";
    EXPECT_EQ(line(0), "Pepperwood Lamps");
    EXPECT_EQ(line(2), "Brambleford, OH 45871-2240");
}

// A status line of 31 whose reply broke off (a receive overflow) before
// the ZIP+4 line: the ZIP+4 of an earlier lookup must not replace the typed
// ZIP, and there is nothing to propose.
TEST_F(LookUp, ReplyCutOffAfterTheStatusLineChangesNoLine) {
    std::strcpy(zavo::standchar, "YES");
    std::strcpy(zavo::zip9, "99999-9999");  // left by an earlier lookup
    answer_zip = false;
    zavo::look_up();
    EXPECT_EQ(keys_.reads(), 0u) << "no window asked for a key";
    EXPECT_EQ(line(2), "Brambleford, OH 45871");
}

// The real dial-up lookup on a scripted modem: Esc cancels it while it waits
// for the reply, and the keys typed during its hang-up are thrown away, so
// none of them reaches the entry form (a second Esc would end the program).
lookuptest::TestLine* modem = nullptr;
int scripted_dial(int com, int speed, char* zipdial, char** addr, char* zip9, char* rc,
                  char* carrier, int addlines, char** stdaddr, char* delivery) {
    return zavo::fdialzip_on(com, *modem, speed, zipdial, addr, zip9, rc, carrier, addlines,
                             stdaddr, delivery);
}

TEST_F(LookUp, KeysTypedDuringTheHangUpAreDiscarded) {
    using pc::key::Esc;
    const std::vector<std::vector<uint16_t>> rows = {
        {Esc}, {Esc, Esc}, {pc::key::F10}, {pc::key::of_char('x'), pc::key::Enter}, {pc::key::F1},
    };
    std::strcpy(zavo::mnpchar, "&C1");
    std::strcpy(zavo::pulse, "T");
    zavo::tonespeed = 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        lookuptest::TestLine line(keys_);
        modem = &line;
        line.on("AT&C1\r", "OK\r\n");  // then silence after the dialling
        line.before_send = [&](const std::string& s) {
            if (s == "+++")
                for (uint16_t k : rows[i]) keys_.push_typeahead(k);
        };
        zavo::dial_lookup = scripted_dial;
        keys_.push_at(pc::clock().now_ms() + 5000, Esc);  // cancels the wait for the reply
        zavo::look_up();
        EXPECT_STREQ(zavo::zavomess, "Querlink Canceled...") << "row " << i;
        EXPECT_NE(line.sent.find("ATH\r"), std::string::npos) << "row " << i;
        EXPECT_EQ(keys_.left(), 0u) << "row " << i << ": keys left for the entry form";
        EXPECT_FALSE(kbhit()) << "row " << i;
        EXPECT_FALSE(line.starved) << "row " << i;
    }
    EXPECT_FALSE(keys_.overrun());
    modem = nullptr;
}

}  // namespace
