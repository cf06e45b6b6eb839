// The review of stored candidates: how an entry is split and shown, loading
// ZAVO.MUL in pieces, and the paging keys, through the in-memory screen.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/display.h"
#include "kit/kit.h"
#include "lookup/review.h"
#include "mult_fixture.h"
#include "pc/keyboard.h"

namespace {

using multtest::entry;
using testsupport::text_at;
namespace key = pc::key;

// Checks the review at two levels. Entry text goes straight into stringzero, split_entry and
// format_entry, whose results are compared field by field or row by row. The Review tests instead
// write a file into a fresh directory, queue keys and call review(), which draws on the in-memory
// screen. Since review() returns only when it is finished, steps queued with then() between the
// keys look at the screen while it is running. They read it through the row helpers, which strip
// the blanks that pad a screen row.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
// The window's interior starts at screen row 17, column 13.
std::string name_row() { return trimmed(text_at(17, 15, 42)); }
// Shares screen row 17 with the firm name: name_row() covers columns 15 to 56, and this starts at
// 57.
std::string count_at() { return trimmed(text_at(17, 57, 13)); }
std::string street_row() { return trimmed(text_at(18, 15, 55)); }
std::string city_row() { return trimmed(text_at(19, 15, 55)); }
std::string route_row() { return trimmed(text_at(20, 57, 13)); }

TEST(StringZero, RemovesOnlyLeadingZeros) {
    struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"070", "70"}, {"000", ""}, {"100", "100"}, {"", ""}, {"0 7", " 7"}, {"007A0", "7A0"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // stringzero edits the text where it stands and returns the same pointer, so it needs a
        // writable copy rather than the literal.
        char buf[16];
        std::strcpy(buf, rows[i].in);
        EXPECT_EQ(zavo::stringzero(buf), buf) << "row " << i;
        EXPECT_STREQ(buf, rows[i].out) << "row " << i << ": " << rows[i].in;
    }
}

TEST(FormatEntry, FieldsKeepTheirPlacesAndShowInTheirForms) {
    // Bytes above 0x7F are data in any locale: a Latin-1 locale would call
    // 0xA0 a blank, but a trailing 0xA0 stays.
    std::setlocale(LC_ALL, "en_US.ISO-8859-1");
    struct Row {
        std::string entry, name, street, city, route;
    };
    // In the first row 010 and 098 lose their leading zeros and join as 10-98; fields 12 and 13
    // make 62701-1234, and field 14, 1299, is not shown. An empty low number leaves the high one
    // alone, as in 70. With 000 and 0 nothing remains of either, so the street row starts at ELM.
    const Row rows[] = {
        {entry({"ACME", "010", "098", "", "", "N", "ELM", "ST", "W", "SPRINGFIELD", "IL", "62701",
                "1234", "1299", "C001\n"}),
         "ACME", "10-98 ELM ST W", "SPRINGFIELD, IL 62701-1234", "CRT: C001"},
        {entry({"ACME", "", "070", "", "", "", "ELM", "ST", "", "SPRINGFIELD", "IL", "62701",
                "1234", "1299", "C001\n"}),
         "ACME", "70 ELM ST", "SPRINGFIELD, IL 62701-1234", "CRT: C001"},
        {entry({"", "000", "0", "", "", "", "ELM", "ST", "W", "SPRINGFIELD", "IL", "62701", "1234",
                "1299", "C001\n"}),
         "", "ELM ST W", "SPRINGFIELD, IL 62701-1234", "CRT: C001"},
        {entry({"ACME", "", "100", "", "", "", "ELM", "ST", "W", "SPRINGFIELD", "IL", "62701",
                "1234", "1299", "C001\n"}),
         "ACME", "100 ELM ST W", "SPRINGFIELD, IL 62701-1234", "CRT: C001"},
        // A secondary range hides the low primary number.
        {entry({"TOWER", "0200", "0250", "001", "010", "S", "OAK", "AVE", "E", "DAYTON", "OH",
                "45402", "0001", "0009", "C002\n"}),
         "TOWER", "250 OAK AVE E  STE/APT: 1-10", "DAYTON, OH 45402-0001", "CRT: C002"},
        // An empty suffix between separators is one blank; the rest stay put.
        {entry({"ACME", "", "100", "", "", "", "ELM", "", "W", "SPRINGFIELD", "IL", "62701", "1234",
                "1299", "C001\n"}),
         "ACME", "100 ELM   W", "SPRINGFIELD, IL 62701-1234", "CRT: C001"},
        // The entry begins with the separator: no firm, every field in place.
        {"\xC8" + entry({"", "100", "", "", "", "ELM", "ST", "W", "SPRINGFIELD", "IL", "62701",
                         "1234", "1299", "C001\n"}),
         "", "100 ELM ST W", "SPRINGFIELD, IL 62701-1234", "CRT: C001"},
        // The line end as the file has it: no stray CR or LF in the route.
        {entry({"ACME", "", "100", "", "", "", "ELM", "ST", "", "SPRINGFIELD", "IL", "62701",
                "1234", "1299", "R0\r07\r\n"}),
         "ACME", "100 ELM ST", "SPRINGFIELD, IL 62701-1234", "CRT: R007"},
        // Fewer than fifteen fields: the missing ones are empty.
        {entry({"ACME", "", "100", "", "", "", "ELM", "ST", "", "SPRINGFIELD", "IL\n"}), "ACME",
         "100 ELM ST", "SPRINGFIELD, IL -", ""},
        {"\n", "", "", ",  -", ""},
        // Over-long fields are cut to what each field keeps.
        {entry({std::string(40, 'F'), "", "1", "", "", "", std::string(30, 'S'), "ST", "",
                std::string(40, 'C'), "OH", "4540299", "12345", "", "C003\n"}),
         std::string(25, 'F'), "1 " + std::string(22, 'S') + " ST",
         std::string(28, 'C') + ", OH 45402-1234", "CRT: C003"},
        {entry({"CAF\xC9\xA0", "", "9", "", "", "", "RUE\x85", "", "", "QUEBEC", "NY", "12345",
                "0001", "", "\xC8"}),
         "CAF\xC9\xA0", "9 RUE\x85", "QUEBEC, NY 12345-0001", ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        zavo::EntryRows r = zavo::format_entry(rows[i].entry.c_str());
        EXPECT_EQ(r.name, rows[i].name) << "row " << i;
        EXPECT_EQ(r.street, rows[i].street) << "row " << i;
        EXPECT_EQ(r.city, rows[i].city) << "row " << i;
        EXPECT_EQ(r.route, rows[i].route) << "row " << i;
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // loop uses EXPECT rather than ASSERT, so this line is reached even after a mismatch.
    std::setlocale(LC_ALL, "C");
}

TEST(SplitEntry, AdjacentSeparatorsGiveABlankFieldInItsPosition) {
    zavo::EntryFields f;
    zavo::split_entry(entry({"", "1", "2", "", "", "N", "ELM", "", "W", "TOWN", "OH", "45402",
                             "0001", "0002", "C9\n"})
                          .c_str(),
                      f);
    EXPECT_STREQ(f.second_name, "");
    EXPECT_STREQ(f.primlow, "1");
    // An empty field between separators becomes one blank, while the empty first field above stays
    // empty. That blank is why format_entry shows 100 ELM, three blanks and W when the suffix is
    // empty: the suffix itself plus the blank on either side of it.
    EXPECT_STREQ(f.seclow, " ");
    EXPECT_STREQ(f.sechigh, " ");
    EXPECT_STREQ(f.predir, "N");
    EXPECT_STREQ(f.suffix, " ");
    EXPECT_STREQ(f.postdir, "W");
    EXPECT_STREQ(f.addonhigh, "0002");
    // The split keeps the line end in the last field; it is format_entry that leaves it out of the
    // route.
    EXPECT_STREQ(f.carrier, "C9\n");
}

class Review : public multtest::InWorkDir {
protected:
    // The number n shows in the firm and, as 100 + n, in the street number, so a test can tell
    // which entry is on the screen. The line end is left to the caller, which lets a test write a
    // last line without one.
    static std::string candidate(int n) {
        return entry({"FIRM" + std::to_string(n), "", std::to_string(100 + n), "", "", "", "ELM",
                      "ST", "", "DAYTON", "OH", "45402", "0001", "0009",
                      "C00" + std::to_string(n % 10)});
    }
    static std::string candidates(int n) {
        std::string file;
        for (int i = 1; i <= n; ++i) file += candidate(i) + "\r\n";
        return file;
    }
};

TEST_F(Review, PagesThroughThreeEntriesWithTheToneAtEitherEnd) {
    write_file(candidates(3));
    // The tone count is compared with this starting value, so only tones sounded during the review
    // matter.
    const unsigned tones = kit::sounds().tones;
    keys_.then([&] {
        // The frame's top row is 59 columns wide and the title with its blanks is 18, so a centred
        // title starts at (59 - 18) / 2 = 20.
        EXPECT_EQ(text_at(16, 12, 59).find(" Review Responses "), 20u) << testsupport::dump();
        EXPECT_NE(text_at(23, 12, 59).find(" Press PgUp, PgDn, or <Esc> when review is complete "),
                  std::string::npos);
        EXPECT_EQ(count_at(), "Entry 1/3");
        EXPECT_EQ(name_row(), "FIRM1");
        EXPECT_EQ(street_row(), "101 ELM ST");
        EXPECT_EQ(city_row(), "DAYTON, OH 45402-0001");
        EXPECT_EQ(route_row(), "CRT: C001");
        EXPECT_EQ(testsupport::attrs_at(17, 15, 2), "70 70");
    });
    keys_.push(key::PgUp);  // at the first entry: the tone, entry 1 drawn again
    keys_.then([&] {
        EXPECT_EQ(kit::sounds().tones, tones + 1);
        EXPECT_EQ(count_at(), "Entry 1/3");
    });
    keys_.push(key::PgDn);
    keys_.push(key::Enter);  // not one of the six keys: ignored
    keys_.type("x");
    keys_.push(key::PgDn);
    keys_.then([&] {
        EXPECT_EQ(count_at(), "Entry 3/3");
        EXPECT_EQ(name_row(), "FIRM3");
    });
    // PgDn at the last entry stays there and sounds the tone. A total of tones + 2 also shows that
    // the ignored keys and the moves in between were silent.
    keys_.push(key::PgDn);
    keys_.then([&] {
        EXPECT_EQ(kit::sounds().tones, tones + 2);
        EXPECT_EQ(count_at(), "Entry 3/3");
    });
    keys_.push(key::PgUp);
    keys_.then([&] { EXPECT_EQ(count_at(), "Entry 2/3"); });
    keys_.push(key::CtrlPgUp);
    keys_.then([&] { EXPECT_EQ(count_at(), "Entry 1/3"); });
    keys_.push(key::CtrlPgDn);
    keys_.then([&] { EXPECT_EQ(count_at(), "Entry 3/3"); });
    // F1 ends the review just as Esc does. It is the last key queued, so no overrun and nothing
    // left over mean that review() stopped exactly here.
    keys_.push(key::F1);
    zavo::review();
    EXPECT_FALSE(keys_.overrun());
    EXPECT_EQ(keys_.left(), 0u);
    EXPECT_EQ(whandle(), 0) << "window closed";
    EXPECT_EQ(trimmed(text_at(17, 0, 80)), "");
    EXPECT_EQ(file_bytes(), candidates(3)) << "the file is left as it was";
}

TEST_F(Review, EscLeaves) {
    write_file(candidates(2));
    keys_.push(key::Esc);
    zavo::review();
    EXPECT_EQ(keys_.reads(), 1u);
    EXPECT_FALSE(keys_.overrun());
    EXPECT_EQ(whandle(), 0);
}

TEST_F(Review, LongLinesArePiecesAndAtMost500EntriesLoad) {
    struct {
        std::string file, count, last_name;
    } rows[] = {
        // 300 characters: pieces of 137, 137 and 26 with the line end; the
        // last piece's 26 characters are cut to the firm field's 25.
        {std::string(274, 'A') + std::string(26, 'Z') + "\r\n", "Entry 1/3", std::string(25, 'Z')},
        // 136 characters and CR LF fill one piece exactly.
        {std::string(136, 'B') + "\r\n" + candidate(7) + "\r\n", "Entry 1/2", "FIRM7"},
        {candidates(600), "Entry 1/500", "FIRM500"},
        // No line end after the last line.
        {candidate(1) + "\r\n" + candidate(2), "Entry 1/2", "FIRM2"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        write_file(rows[i].file);
        // The queued steps below fill these by reference while review() runs, so they must outlive
        // that call. The count is taken at the first entry, the name after the jump to the last.
        std::string count, last;
        keys_.then([&] { count = count_at(); });
        keys_.push(key::CtrlPgDn);
        keys_.then([&] { last = name_row(); });
        keys_.push(key::Esc);
        zavo::review();
        EXPECT_EQ(count, rows[i].count) << "row " << i;
        EXPECT_EQ(last, rows[i].last_name) << "row " << i;
    }
    EXPECT_FALSE(keys_.overrun());
}

TEST_F(Review, NoFileReturnsAtOnce) {
    // Queued only so that a window opened by mistake could be left again; zero reads show that the
    // key was never asked for.
    keys_.push(key::Esc);
    zavo::review();
    EXPECT_EQ(keys_.reads(), 0u);
    EXPECT_EQ(whandle(), 0);
    EXPECT_EQ(kit::sounds().bells, 0u);
}

TEST_F(Review, EmptyFileSaysSoAndLeavesOnAnyKey) {
    write_file("");
    keys_.then([&] {
        EXPECT_NE(testsupport::dump().find("No responses were stored for review."),
                  std::string::npos)
            << testsupport::dump();
    });
    // Not one of the paging or leaving keys, yet it closes the window, because the notice waits
    // for any key.
    keys_.type("q");
    zavo::review();
    EXPECT_EQ(keys_.reads(), 1u);
    EXPECT_FALSE(keys_.overrun());
    EXPECT_EQ(whandle(), 0);
}

int allocations = 0;
int fail_at = 0;
// Counts up before comparing, so allocations are numbered from 1 and a fail_at of 0 never matches.
// Only the one numbered allocation fails; those after it succeed again.
void* failing_alloc(size_t n) { return ++allocations == fail_at ? nullptr : std::malloc(n); }

TEST_F(Review, AnEntryWithoutMemoryIsSkippedWithABeep) {
    write_file(candidates(3));
    // This hook is global, so it has to be set back to std::malloc at the end of the test, or
    // later reviews would allocate through the counter.
    zavo::review_alloc = failing_alloc;
    allocations = 0;
    fail_at = 3;  // the table, entry 1, then entry 2 fails
    std::string first, second;
    keys_.then([&] { first = count_at() + " " + name_row(); });
    keys_.push(key::PgDn);
    keys_.then([&] { second = count_at() + " " + name_row(); });
    keys_.push(key::Esc);
    zavo::review();
    // The total counts only the entries that were stored, and FIRM3 moves up into the place of the
    // lost FIRM2.
    EXPECT_EQ(first, "Entry 1/2 FIRM1");
    EXPECT_EQ(second, "Entry 2/2 FIRM3");
    EXPECT_EQ(kit::sounds().bells, 1u);

    // Restarts the numbering for the second review(); without this, allocation number 1 would
    // never come round again.
    allocations = 0;
    fail_at = 1;  // no table: one beep, no window
    keys_.push(key::Esc);
    zavo::review();
    // The bell count runs on from the first review(): one for the skipped entry, one for the
    // table.
    EXPECT_EQ(kit::sounds().bells, 2u);
    EXPECT_EQ(keys_.left(), 1u) << "no key read";
    zavo::review_alloc = std::malloc;
}

}  // namespace
