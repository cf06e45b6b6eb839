// The standardized-address proposal: the merge with the typed lines, mixed
// case and its corrections, the rebuilt last line, and the window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "settings/record.h"
#include "shell/entry.h"
#include "shell/standardize.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

namespace {

using Lines = std::vector<std::string>;

// Entry lines and reply fields in buffers of their real sizes.
struct Block {
    char line[zavo::kLines][zavo::kLineSize];
    // One more than the lines, for the null pointer that ends the list.
    char* addr[zavo::kLines + 1];
    char std_[3][zavo::kLineSize];
    char* stdaddr[4];
    // Sized like the program's own message, so that a notice appended to it meets the real limit.
    char zipmess[sizeof zavo::zavomess] = "A precise match was found in the data base!";
    char zip9[12];
    char carrier[6] = "C012";
    char delivery[6] = "007";
    // Fewer than seven typed lines are filled up with empty ones, but service needs all three
    // entries: firm, street and last line. addr and stdaddr point into this very object, so a copy
    // of a Block would still refer to the original's lines.
    Block(const Lines& typed, const Lines& service, const char* zip) {
        for (int i = 0; i < zavo::kLines; ++i) {
            std::strcpy(line[i], i < static_cast<int>(typed.size()) ? typed[i].c_str() : "");
            addr[i] = line[i];
        }
        addr[zavo::kLines] = nullptr;
        for (int i = 0; i < 3; ++i) {
            std::strcpy(std_[i], service[i].c_str());
            stdaddr[i] = std_[i];
        }
        stdaddr[3] = nullptr;
        std::strcpy(zip9, zip);
    }
    // Mode 1 merges at once, without a window; mode 0 shows the proposal and waits for a key. The
    // result is 1 when the lines were replaced and 0 when they were not.
    int run(int mode) {
        return zavo::standardize(mode, addr, stdaddr, zipmess, zip9, carrier, delivery);
    }
    // Returned exactly as stored. An unused line is a single blank after a merge and empty before
    // it, so a comparison also tells whether a merge took place.
    Lines lines() const {
        Lines out;
        for (const auto& l : line) out.emplace_back(l);
        return out;
    }
};

// The seven lines expected: the given ones, then single blanks.
Lines padded(Lines l) {
    while (l.size() < 7) l.push_back(" ");
    return l;
}

// A reply without a firm, the case in which the line above the street is dropped.
const Lines kStdElm = {"", "200 N ELM ST", "BRAMBLEFORD OH 45871-2240"};

TEST(Standardize, MergesTheServiceLinesWithTheTypedOnes) {
    struct Row {
        const char* what;
        const char* capchar;
        Lines typed, service;
        const char* zip;
        Lines want;
    };
    // The firm belongs on the line just above the street. With three typed lines that is the
    // first; with four the first stays as typed and the second is replaced. A blank firm removes
    // that line and the rest move up. In mixed case the last line is rebuilt as city, comma,
    // state, two blanks and the separate ZIP+4; for "ANY 10001" the state is NY and no city is
    // left. With capchar YES the service's last line is used as it is, with its own ZIP.
    const Row rows[] = {
        {"two lines",
         "NO",
         {"200 north elm", "brambleford oh"},
         kStdElm,
         "45871-2240",
         {"200 N Elm St", "Brambleford, OH  45871-2240"}},
        {"name line dropped for a blank firm",
         "NO",
         {"Jo Q Public", "200 north elm", "brambleford oh"},
         kStdElm,
         "45871-2240",
         {"200 N Elm St", "Brambleford, OH  45871-2240"}},
        {"firm equal apart from case and trailing blanks stays as typed",
         "NO",
         {"Pepperwood lamp WORKS   ", "200 north elm", "brambleford oh"},
         {"PEPPERWOOD LAMP WORKS  ", "200 N ELM ST", "BRAMBLEFORD OH 45871-2240"},
         "45871-2240",
         {"Pepperwood lamp WORKS", "200 N Elm St", "Brambleford, OH  45871-2240"}},
        {"firm replaced",
         "NO",
         {"Pepperwood Lamps", "200 north elm", "brambleford oh"},
         {"PEPPERWOOD LAMP WORKS", "200 N ELM ST", "BRAMBLEFORD OH 45871-2240"},
         "45871-2240",
         {"Pepperwood Lamp Works", "200 N Elm St", "Brambleford, OH  45871-2240"}},
        {"four lines: the first stays, the second is the firm",
         "NO",
         {"Attn: jo smith", "Pepperwood Lamps", "200 north elm", "brambleford oh"},
         {"PEPPERWOOD LAMP WORKS", "200 N ELM ST", "BRAMBLEFORD OH 45871-2240"},
         "45871-2240",
         {"Attn: jo smith", "Pepperwood Lamp Works", "200 N Elm St",
          "Brambleford, OH  45871-2240"}},
        {"four lines with a blank firm",
         "NO",
         {"Attn: jo", "Lamps", "200 north elm", "b oh"},
         kStdElm,
         "45871-2240",
         {"Attn: jo", "200 N Elm St", "Brambleford, OH  45871-2240"}},
        {"new york",
         "NO",
         {"1 x", "new york"},
         {"", "1 X", "NEW YORK NY 10001"},
         "10001-1234",
         {"1 X", "New York, NY  10001-1234"}},
        {"apostrophe starts no word",
         "NO",
         {"1 x", "o fallon"},
         {"", "1 X", "O'FALLON MO 63366"},
         "63366-0001",
         {"1 X", "O'fallon, MO  63366-0001"}},
        {"too short for state or city",
         "NO",
         {"1 x", "ny"},
         {"", "1 X", "NY"},
         "10001-1234",
         {"1 X", ",   10001-1234"}},
        {"room for a state but not a city",
         "NO",
         {"1 x", "ny"},
         {"", "1 X", "ANY 10001"},
         "10001-1234",
         {"1 X", ", NY  10001-1234"}},
        {"capitalization on",
         "YES",
         {"pepperwood lamps", "200 north elm", "brambleford oh"},
         {"pepperwood lamp works", "100 lenfant plz sw", "new york ny 10001"},
         "10001-1234",
         {"PEPPERWOOD LAMP WORKS", "100 LENFANT PLZ SW", "NEW YORK NY 10001"}},
        {"capitalization on keeps an equal firm as typed, upper-cased",
         "YES",
         {"pepperwood lamp works", "200 north elm", "brambleford oh"},
         {"PEPPERWOOD LAMP WORKS", "200 N ELM ST", "BRAMBLEFORD OH 45871-2240"},
         "45871-2240",
         {"PEPPERWOOD LAMP WORKS", "200 N ELM ST", "BRAMBLEFORD OH 45871-2240"}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The setting is a global read during the merge, so it has to be set before run().
        std::strcpy(zavo::capchar, rows[i].capchar);
        Block b(rows[i].typed, rows[i].service, rows[i].zip);
        EXPECT_EQ(b.run(1), 1) << "row " << i << ": " << rows[i].what;
        EXPECT_EQ(b.lines(), padded(rows[i].want)) << "row " << i << ": " << rows[i].what;
    }
}

TEST(Standardize, MixedCaseCorrectionsOfTheDeliveryLine) {
    struct Row {
        const char* returned;
        const char* want;
    };
    // Mixed case alone would give Lenfant, Us, Po and Ne; these are put right afterwards. Digits
    // do not start a word, so 5TH becomes 5th and 4E becomes 4e, while S2 keeps its capital
    // because the letter comes first.
    const Row rows[] = {
        {"100 LENFANT PLZ SW", "100 L'Enfant Plz SW"},
        {"1 US HWY 9", "1 US Hwy 9"},
        {"PO BOX 12", "PO Box 12"},
        {"12 OAK ST NE", "12 Oak St NE"},
        {"12 ELM ST SE", "12 Elm St SE"},
        {"12 ELM ST NW   ", "12 Elm St NW"},
        {"1 NW 5TH ST", "1 NW 5th St"},
        {"1 USPS WAY", "1 USPS Way"},
        {"5 ELM ST 4E", "5 Elm St 4e"},  // a final word with a digit stays as mixed case made it
        {"5 ELM ST S2", "5 Elm St S2"},
        {"5 ELM ST", "5 Elm St"},  // "St" is no direction
    };
    std::strcpy(zavo::capchar, "NO");
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Two typed lines and a blank firm leave only street and last line, so the delivery line
        // under test ends up in line[0].
        Block b({"x", "y"}, {"", rows[i].returned, "BRAMBLEFORD OH 45871"}, "45871-2240");
        b.run(1);
        EXPECT_STREQ(b.line[0], rows[i].want) << "row " << i << ": " << rows[i].returned;
    }
}

TEST(Standardize, FewerThanTwoLinesShowNothingButStillUpperCase) {
    std::strcpy(zavo::capchar, "YES");
    // The empty first entry does not count, which leaves one address line, too few for a proposal.
    Block b({"", "only line"}, kStdElm, "45871-2240");
    // Mode 0 would normally wait for a key. Here it returns 0 at once and leaves no window open,
    // but the upper-casing has been done by then.
    EXPECT_EQ(b.run(0), 0);
    EXPECT_STREQ(b.line[1], "ONLY LINE");
    EXPECT_EQ(whandle(), 0);
}

TEST(Standardize, OverlongLinesStayInTheirBuffers) {
    std::strcpy(zavo::capchar, "NO");
    std::string long56(56, 'W');
    Block b({long56, long56, long56}, {long56, std::string(50, 'S') + " LENFANT", long56},
            "45871-2240");
    EXPECT_EQ(b.run(1), 1);
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::strlen(b.line[i]), 49u) << "line " << i;
}

TEST(Standardize, NonDeliveryMarkerLeavesZipAndLastLine) {
    std::strcpy(zavo::capchar, "NO");
    // The marker appears twice, in the ZIP and at the end of the service's last line. It is
    // removed from both in place, so the rebuilt line ends in the bare 45871, and the message gets
    // the notice appended.
    Block b({"1 x", "b oh"}, {"", "950 HARBOR RD", "BRAMBLEFORD OH 45871-ND"}, "45871-ND");
    b.run(1);
    EXPECT_STREQ(b.zip9, "45871");
    EXPECT_STREQ(b.std_[2], "BRAMBLEFORD OH 45871");
    EXPECT_STREQ(b.line[1], "Brambleford, OH  45871");
    EXPECT_STREQ(b.zipmess, "A precise match was found in the data base! Non-Delivery Address.");
}

// The longest status message the loop writes, with the notice appended,
// fits its storage whole.
TEST(Standardize, NonDeliveryNoticeOnTheLongestMessageIsNotCut) {
    std::strcpy(zavo::capchar, "NO");
    Block b({"1 x", "b oh"}, {"", "950 HARBOR RD", "BRAMBLEFORD OH 45871"}, "45871-ND");
    const char* longest = "Address found, but it has no +4 assigned:  \"Non-Delivery\".";
    // Keeps the sum honest: 58 characters plus the 22 of the notice with its leading blank make
    // 80, and the terminator needs one more.
    ASSERT_EQ(std::strlen(longest), 58u);
    std::strcpy(b.zipmess, longest);
    b.run(1);
    EXPECT_EQ(std::string(b.zipmess), std::string(longest) + " Non-Delivery Address.");
}

class StandardizeWindow : public testsupport::KitTest {
protected:
    // The window's interior row r (screen rows 13-22, columns 15-65) as it
    // was when the program read its key.
    struct Snap : pc::KeySource {
        // Stands between the program and the scripted keys. Waiting and reading are passed on
        // unchanged; each read first copies the window's cells, since the window is gone by the
        // time run() returns.
        explicit Snap(pc::KeySource& k) : inner(k) {}
        bool wait(int t) override { return inner.wait(t); }
        uint16_t read() override {
            // A second read would replace the first picture, so the rows are those of the last key
            // taken.
            rows.clear();
            for (int r = 0; r < 10; ++r) rows.push_back(testsupport::text_at(13 + r, 15, 51));
            row8_attr = testsupport::attrs_at(21, 40, 1);
            // The bottom border, two columns wider than the interior because it includes the
            // corners.
            border = testsupport::text_at(23, 14, 53);
            return inner.read();
        }
        pc::KeySource& inner;
        std::vector<std::string> rows;
        std::string row8_attr, border;
    };
    void SetUp() override {
        KitTest::SetUp();
        // Comes after the base SetUp so that snap_ is the key source in force when the test runs.
        pc::set_key_source(&snap_);
        std::strcpy(zavo::capchar, "NO");
    }
    // The key falls due one second ahead on the test clock, so the proposal has to wait for it
    // instead of finding it ready.
    void key(uint16_t k) { keys_.push_at(clock_.now_ms() + 1000, k); }
    // keys_ belongs to the base class and is therefore built before this member that refers to it.
    Snap snap_{keys_};
};

TEST_F(StandardizeWindow, ShowsTheProposalWithCarrierRouteAndDeliveryPoint) {
    Block b({"Pepperwood Lamps", "200 north elm", "brambleford oh"},
            {"PEPPERWOOD LAMP WORKS", "200 N ELM ST", "BRAMBLEFORD OH 45871-2240"}, "45871-2240");
    // Scan code 01 with character 1B is Esc, which declines the proposal.
    key(0x011B);
    EXPECT_EQ(b.run(0), 0);
    ASSERT_EQ(snap_.rows.size(), 10u);
    EXPECT_EQ(snap_.rows[0].substr(0, 27), "  Pepperwood Lamp Works    ");
    // The last 8 of the 51 columns are set aside for these labels.
    EXPECT_EQ(snap_.rows[0].substr(43), "CR: C012");
    EXPECT_EQ(snap_.rows[1].substr(0, 16), "  200 N Elm St  ");
    // The delivery value 007 is split: its first two digits stand here, and the third follows on
    // the next row beside the character FB.
    EXPECT_EQ(snap_.rows[1].substr(43), "DP: 00  ");
    EXPECT_EQ(snap_.rows[2].substr(0, 31), "  Brambleford, OH  45871-2240  ");
    EXPECT_EQ(snap_.rows[2].substr(43), " \xFB: 7   ");
    EXPECT_NE(snap_.rows[8].find("A precise match was found in the data base!"), std::string::npos);
    // One cell in the message row is enough: F4 is the attribute 74 with the blink bit 80 added.
    EXPECT_EQ(snap_.row8_attr, "F4") << "HIMCOLOR with the blink bit";
    EXPECT_NE(snap_.border.find("Press ESC to CANCEL change, or any key to accept"),
              std::string::npos);
    // Esc: nothing changes.
    EXPECT_STREQ(b.line[0], "Pepperwood Lamps");
    EXPECT_STREQ(b.line[2], "brambleford oh");
    EXPECT_EQ(whandle(), 0);
}

TEST_F(StandardizeWindow, NoLabelsForBlankCarrierAndDeliveryPoint) {
    Block b({"200 north elm", "brambleford oh"}, kStdElm, "45871-2240");
    // A single blank in one field and an empty string in the other: both count as nothing to show,
    // and the label has to go along with the value.
    std::strcpy(b.carrier, " ");
    b.delivery[0] = '\0';
    key(0x1C0D);
    b.run(0);
    ASSERT_EQ(snap_.rows.size(), 10u);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(snap_.rows[r].substr(43), "        ") << "row " << r;
}

TEST_F(StandardizeWindow, AnyKeyButEscAccepts) {
    // F1, cursor up, Enter and the letter a. The first two carry a zero character byte, so
    // acceptance must not depend on a printable key.
    for (uint16_t k : {uint16_t{0x3B00}, uint16_t{0x4800}, uint16_t{0x1C0D}, uint16_t{0x1E61}}) {
        // A new block for each key, because an accepted proposal has already rewritten the lines.
        Block b({"200 north elm", "brambleford oh"}, kStdElm, "45871-2240");
        key(k);
        EXPECT_EQ(b.run(0), 1) << std::hex << k;
        EXPECT_EQ(b.lines(), padded({"200 N Elm St", "Brambleford, OH  45871-2240"})) << k;
    }
}

TEST_F(StandardizeWindow, CapitalizationUpperCasesTheTypedLinesEvenAfterEsc) {
    std::strcpy(zavo::capchar, "YES");
    Block b({"pepperwood lamps", "200 north elm", "brambleford oh"}, kStdElm, "45871-2240");
    key(0x011B);
    EXPECT_EQ(b.run(0), 0);
    // The lines after the third are empty, not single blanks, which shows that Esc left the merge
    // out and only the upper-casing took place.
    EXPECT_EQ(b.lines(),
              (Lines{"PEPPERWOOD LAMPS", "200 NORTH ELM", "BRAMBLEFORD OH", "", "", "", ""}));
}

// The non-delivery message is wider than the window's row: a short notice
// stands in for it, so the user learns it all the same.
TEST_F(StandardizeWindow, NonDeliveryNoticeFitsTheRow) {
    // The ZIP carries no ND marker here, so the program can learn of the non-delivery only from
    // the message set below.
    Block b({"950 harbor", "brambleford oh"}, {"", "950 HARBOR RD", "BRAMBLEFORD OH 45871"},
            "45871");
    // These 58 characters do not fit the 51 columns of the window, so the check looks for the
    // shorter wording.
    std::strcpy(b.zipmess, "Address found, but it has no +4 assigned:  \"Non-Delivery\".");
    key(0x1C0D);
    b.run(0);
    ASSERT_EQ(snap_.rows.size(), 10u);
    EXPECT_NE(snap_.rows[8].find("Non-Delivery: no +4 assigned."), std::string::npos)
        << snap_.rows[8];
}

}  // namespace
