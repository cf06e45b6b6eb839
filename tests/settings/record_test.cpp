// The settings record and ZAVO.DAT, byte for byte.
#include <filesystem>
#include <sstream>
#include <vector>

#include "fixture.h"
#include "kit/kit.h"
#include "pc/datafile.h"

namespace {

using namespace zavo;
using settingstest::file_bytes;
using settingstest::write_file;

// Each test puts text into ZAVO.DAT or values into the global settings, calls read_default or
// save_default, and compares the file's bytes, the globals and the notices. The globals are the
// shared state: current() copies them into a Record, and clear_record between a save and a read
// shows that the values came back from the file. A notice waits for a key, so its key is queued
// before the call that raises it. The sound count shows whether a call raised a notice at all.
const std::string kMark8(8, '\xC8');

// Fills a record with blanks up to 100 bytes. The size test guards the unsigned subtraction, which
// would wrap to a huge count for a longer record. A record of 35 characters gets 65 blanks.
std::string padded(const std::string& record) {
    return record + std::string(record.size() < 100 ? 100 - record.size() : 0, ' ');
}

// Splits on white space, so the blanks that pad a record add no token at the end.
std::vector<std::string> tokens(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// The members stand in the order of the tokens in the file, and the tests fill them by position,
// so a change of order here has to be made in current() and in the expected values too. The
// strings are copies: a Record taken earlier does not follow later changes to the globals.
struct Record {
    int port, tonespeed;
    std::string modemport, speedchar, dialzipnum, capchar, mnpchar, standchar, irqchar, fim, pulse;
    int ljet;
    bool operator==(const Record&) const = default;
};

Record current() {
    return {port,    tonespeed, modemport, speedchar, dialzipnum, capchar,
            mnpchar, standchar, irqchar,   fim,       pulse,      ljet};
}

// Lets a failed comparison print the whole record. The bars make blanks at the ends of a field
// visible, such as a single blank against an empty string.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << r.port << '|' << r.tonespeed << '|' << r.modemport << '|' << r.speedchar << '|'
              << r.dialzipnum << '|' << r.capchar << '|' << r.mnpchar << '|' << r.standchar << '|'
              << r.irqchar << '|' << r.fim << '|' << r.pulse << '|' << r.ljet;
}

class SettingsFile : public settingstest::InTempDir {
protected:
    // Every text on the screen while the program waited for a key.
    std::vector<std::string> shown_;
    // The order matters: the callback copies the screen while the notice is still up, and the key
    // after it lets the program go on and close the notice. One call answers one wait, so the size
    // of shown_ counts the notices.
    void watch_then_key() {
        keys_.then([this] { shown_.push_back(testsupport::dump()); });
        later_key(pc::key::Space);
    }
    // Searches all the captured screens, so it does not tell which of several notices held the
    // text.
    bool was_shown(const std::string& text) const {
        for (const auto& s : shown_)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(SettingsFile, FirstRunShowsTheNoticeAndCreatesTheDefaultFile) {
    watch_then_key();
    read_default();
    // The new file is not padded to 100 bytes, and its last two fields are the pulse and printer
    // type in memory, here still empty and 0. The mnpchar default is eight blanks, held as 0xC8
    // bytes so that the field remains one token.
    EXPECT_EQ(file_bytes(), "0 2 COM1 2400 18005550142 NO " + kMark8 + " YES IRQ4 A * 0");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(was_shown("Default File ZAVO.DAT is missing!"));
    EXPECT_TRUE(was_shown("Press any key to create file"));
    EXPECT_EQ(kit::sounds().tones, 1u);
    // Memory differs from the file just written: the 0xC8 bytes are blanks again, the "*" for
    // pulse becomes T, and printer type 0 becomes 1.
    EXPECT_EQ(current(), (Record{0, 2, "COM1", "2400", "18005550142", "NO", "        ", "YES",
                                 "IRQ4", "A", "T", 1}));
    EXPECT_EQ(testsupport::row_trimmed(10), "") << "the notice is closed";
}

TEST_F(SettingsFile, FileVanishedBeforeTheMenuReloadsKeepsPulseAndPrinterInUse) {
    // Both values differ from the defaults, so finding them in the new file shows that they were
    // carried over while the other ten fields were reset.
    strcpy(pulse, "P");
    ljet = 3;
    later_key(pc::key::Esc);  // Esc creates the file too
    read_default();
    EXPECT_EQ(file_bytes(), "0 2 COM1 2400 18005550142 NO " + kMark8 + " YES IRQ4 A P 3");
}

TEST_F(SettingsFile, EmptyFileLoadsEmptyFieldsAndSavesTwelveTokens) {
    write_file("");
    read_default();
    // With no tokens to read, the fields stay as empty as they were before the call. Just
    // standchar and ljet come out with a usable value, YES and 1.
    EXPECT_EQ(current(), (Record{0, 0, "", "", "", "", "", "YES", "", "", "", 1}));
    save_default();
    std::string saved = file_bytes();
    // An empty field may not vanish from the line, or the tokens after it would be read into the
    // wrong fields. Port name, speed, capchar and IRQ get a default; the others get "*".
    EXPECT_EQ(saved, padded("0 0 COM1 2400 * NO * YES IRQ4 * * 1"));
    EXPECT_EQ(tokens(saved).size(), 12u);
    // Taken after the save, because the save also changes the values in memory to what a later
    // read will deliver.
    Record after_save = current();
    settingstest::clear_record();
    read_default();
    EXPECT_EQ(current(), after_save);
}

// Values the menu stores, what the file holds, and what comes back.
TEST_F(SettingsFile, SaveWritesPlaceholdersAndReadRestoresThem) {
    struct Row {
        const char *dial, *mnp, *fim, *pulse, *speed, *cap;
        std::string line;  // the record as written, before the padding
        const char *dial_back, *mnp_back, *fim_back, *pulse_back, *speed_back, *cap_back;
    };
    // Outer blanks are cut and inner ones become 0xC8, so "555 0100 22" is stored as one token. A
    // blank dial or mnp text is stored as "*" and returns as a single blank, while fim and pulse
    // return as A and T. The literals are split after \xC8 because a digit right behind it would
    // be taken into the hex escape.
    const Row rows[] = {
        {"555 0100 22", "&Q0 &K0", "C", "P", "9600", "YES",
         "1 2 COM2 9600 555\xC8"
         "0100\xC8"
         "22 YES &Q0\xC8&K0 YES IRQ3 C P 2",
         "555 0100 22", "&Q0 &K0", "C", "P", "9600", "YES"},
        {"  5550100      ", "   &Q0   ", "A", "T", " 300", "NO ",
         "1 2 COM2 300 5550100 NO &Q0 YES IRQ3 A T 2", "5550100", "&Q0", "A", "T", "300", "NO"},
        {"", "", "", "", "2400", "NO", "1 2 COM2 2400 * NO * YES IRQ3 * * 2", " ", " ", "A", "T",
         "2400", "NO"},
        {"    ", "\t ", " ", " ", "1200", "NO", "1 2 COM2 1200 * NO * YES IRQ3 * * 2", " ", " ",
         "A", "T", "1200", "NO"},
        {"NULL", "S0=0", "N", "T", "19200", "NO", "1 2 COM2 19200 NULL NO S0=0 YES IRQ3 N T 2",
         "NULL", "S0=0", "N", "T", "19200", "NO"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(n++) + ": dial '" + r.dial + "' mnp '" + r.mnp + "'");
        // A save leaves bytes behind its record in place, so each row starts from an empty file.
        write_file("");
        port = 1, tonespeed = 2, ljet = 2;
        // standchar is set to NO on purpose: the written line and the expected record both have
        // YES.
        strcpy(modemport, "COM2"), strcpy(irqchar, "IRQ3"), strcpy(standchar, "NO");
        strcpy(dialzipnum, r.dial), strcpy(mnpchar, r.mnp), strcpy(fim, r.fim);
        strcpy(pulse, r.pulse), strcpy(speedchar, r.speed), strcpy(capchar, r.cap);
        save_default();
        EXPECT_EQ(file_bytes(), padded(r.line));
        Record expected{1,          2,     "COM2", r.speed_back, r.dial_back,  r.cap_back,
                        r.mnp_back, "YES", "IRQ3", r.fim_back,   r.pulse_back, 2};
        EXPECT_EQ(current(), expected) << "in memory after the save";
        settingstest::clear_record();
        read_default();
        EXPECT_EQ(current(), expected) << "read back";
    }
}

TEST_F(SettingsFile, StandardizedAddressFlagIsReadThenAlwaysSavedAsYes) {
    // The comparison is case-sensitive: N and NO load as NO, while "no" and any other text in this
    // table load as YES.
    const std::pair<const char*, const char*> rows[] = {
        {"NO", "NO"}, {"N", "NO"}, {"no", "YES"}, {"YES", "YES"}, {"X", "YES"}};
    for (auto [stored, loaded] : rows) {
        SCOPED_TRACE(stored);
        write_file(std::string("1 2 COM1 2400 5550100 NO * ") + stored + " IRQ4 A T 1");
        read_default();
        EXPECT_STREQ(standchar, loaded);
        save_default();
        // Index 7 is the eighth token, the place of standchar in the record.
        EXPECT_EQ(tokens(file_bytes())[7], "YES");
        EXPECT_STREQ(standchar, "YES");
    }
}

TEST_F(SettingsFile, PrinterTypeOutsideOneToFourLoadsAsOne) {
    // 1 to 4 are kept; the values just outside, 0 and 5, show where the range ends.
    const std::pair<const char*, int> rows[] = {{"7", 1}, {"4", 4},  {"3", 3}, {"1", 1},
                                                {"0", 1}, {"-2", 1}, {"5", 1}};
    for (auto [stored, loaded] : rows) {
        SCOPED_TRACE(stored);
        write_file(std::string("9 2 COM1 2400 5550100 NO * YES IRQ4 A T ") + stored);
        read_default();
        EXPECT_EQ(ljet, loaded);
        EXPECT_EQ(port, 9) << "an out-of-range port is left for the menu";
    }
}

TEST_F(SettingsFile, OldTailBehindByteHundredStaysAndIsNeverRead) {
    // The padded record fills bytes 0 to 99, so the tail begins exactly at byte 100. It looks like
    // a record of its own, so reading it by mistake would show up as port 7.
    std::string old = padded("3 1 COM4 1200 5550100 YES * YES IRQ7 C P 3") + "7 7 COM3 300 TAIL";
    write_file(old);
    read_default();
    EXPECT_EQ(port, 3);
    EXPECT_STREQ(modemport, "COM4");
    port = 2;
    save_default();
    std::string now = file_bytes();
    // The save overwrites the first 100 bytes in place and does not shorten the file.
    EXPECT_EQ(now, padded("2 1 COM4 1200 5550100 YES * YES IRQ7 C P 3") + "7 7 COM3 300 TAIL");
    settingstest::clear_record();
    read_default();
    EXPECT_EQ(port, 2);
    EXPECT_EQ(ljet, 3);
}

TEST_F(SettingsFile, RecordLongerThanHundredBytesIsWrittenWhole) {
    write_file("");
    // The longest values the fields take, with -32768 as the longest 16-bit number. The line comes
    // to 104 characters, so it gets no padding, and nothing may be cut at byte 100.
    port = -32768, tonespeed = -32768, ljet = 1;
    strcpy(modemport, "COM1"), strcpy(speedchar, "19200"), strcpy(capchar, "123456789");
    strcpy(dialzipnum, "123456789012345678901234"),
        strcpy(mnpchar, "12345678901234567890123456789");
    strcpy(irqchar, "IRQ4"), strcpy(fim, "A"), strcpy(pulse, "T");
    save_default();
    std::string expect =
        "-32768 -32768 COM1 19200 123456789012345678901234 123456789 "
        "12345678901234567890123456789 YES IRQ4 A T 1";
    ASSERT_GT(expect.size(), 100u);
    EXPECT_EQ(file_bytes(), expect);
}

TEST_F(SettingsFile, ShortMalformedAndOverlongFiles) {
    struct Row {
        std::string file;
        Record expected;  // from a record that held the values of `before`
    };
    const Record before{5, 3, "COM2", "9600", "5551234", "YES", "&Q0", "YES", "IRQ3", "C", "P", 2};
    // Reading stops at the first token that does not fit, and the fields from there on keep their
    // old values: "2 abc COM3" changes just the port. Numbers are reduced to 16 bits, so 65537
    // gives 1. Long texts are cut to their field and the rest of the token is dropped, so COM12345
    // gives COM1 and the next field still starts at 1920000. Text after the twelfth token is
    // ignored.
    const Row rows[] = {
        {"3 1 COM3", {3, 1, "COM3", "9600", "5551234", "YES", "&Q0", "YES", "IRQ3", "C", "P", 2}},
        {"x 1 COM3 1200", before},
        {"2 abc COM3", {2, 3, "COM2", "9600", "5551234", "YES", "&Q0", "YES", "IRQ3", "C", "P", 2}},
        {"  +1\t\n-0 COM4",
         {1, 0, "COM4", "9600", "5551234", "YES", "&Q0", "YES", "IRQ3", "C", "P", 2}},
        {"65537 2 COM12345 1920000 1234567890123456789012345678 YESYESYESYES "
         "0123456789012345678901234567890123 YES IRQ45 AB TP 4 junk",
         {1, 2, "COM1", "19200", "123456789012345678901234", "YESYESYES",
          "01234567890123456789012345678", "YES", "IRQ4", "A", "T", 4}},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(n++) + ": " + r.file);
        write_file(r.file);
        // Set again for each row, because fields the reader does not reach would otherwise show
        // the values of the row before. These have to match `before`.
        port = before.port, tonespeed = before.tonespeed, ljet = before.ljet;
        strcpy(modemport, "COM2"), strcpy(speedchar, "9600"), strcpy(dialzipnum, "5551234");
        strcpy(capchar, "YES"), strcpy(mnpchar, "&Q0"), strcpy(standchar, "YES");
        strcpy(irqchar, "IRQ3"), strcpy(fim, "C"), strcpy(pulse, "P");
        read_default();
        EXPECT_EQ(current(), r.expected);
    }
}

// Tests may run as root, for whom a read-only mode stops no write: a
// directory named ZAVO.DAT can be neither created, read nor written by anyone.
TEST_F(SettingsFile, DirectoryInPlaceOfTheFileIsReportedAndValuesStayInMemory) {
    std::filesystem::create_directory("ZAVO.DAT");
    watch_then_key();  // the missing-file notice
    watch_then_key();  // the notice that it cannot be created
    read_default();
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_TRUE(was_shown("Default File ZAVO.DAT cannot be created!")) << shown_[1];
    EXPECT_TRUE(was_shown("Settings kept in memory - press any key"));
    EXPECT_EQ(current(), (Record{0, 2, "COM1", "2400", "18005550142", "NO", "        ", "YES",
                                 "IRQ4", "A", "T", 1}));
    // Drops the earlier captures, so the next check can succeed only on the notice from the save.
    shown_.clear();
    port = 3;
    watch_then_key();
    save_default();
    EXPECT_TRUE(was_shown("Default File ZAVO.DAT cannot be written!"));
    EXPECT_EQ(port, 3);
    // The blank fields are normalised even though the write fails: eight blanks before the save,
    // one after it.
    EXPECT_STREQ(mnpchar, " ") << "saved as \"*\", a single blank in memory";
    EXPECT_TRUE(std::filesystem::is_directory("ZAVO.DAT"));
    EXPECT_EQ(testsupport::row_trimmed(10), "");
}

TEST_F(SettingsFile, ChangesThatCouldNotBeSavedSurviveTheNextReload) {
    std::filesystem::create_directory("ZAVO.DAT");
    later_key(pc::key::Space);
    later_key(pc::key::Space);
    read_default();
    port = 3, strcpy(fim, "C");
    later_key(pc::key::Space);
    save_default();  // fails: "cannot be written", kept in memory
    // Read again after the next call: a second attempt on the directory would raise a notice and
    // with it the count.
    unsigned tones = kit::sounds().tones;
    read_default();  // as the setup menu does when it opens again
    EXPECT_EQ(port, 3);
    EXPECT_STREQ(fim, "C");
    EXPECT_EQ(kit::sounds().tones, tones) << "no notice: the values in memory are current";
    // Once a save succeeds the file is the record again.
    std::filesystem::remove("ZAVO.DAT");
    save_default();
    // Differs from memory in port and fim, so the next read can give 2 and A only by going to the
    // file.
    write_file("2 2 COM1 2400 5550100 NO * YES IRQ4 A T 1");
    read_default();
    EXPECT_EQ(port, 2);
    EXPECT_STREQ(fim, "A");
}

TEST_F(SettingsFile, ReadOnlyFileLoadsAndItsSaveIsReported) {
    const std::string content = "2 1 COM2 1200 5550100 NO * YES IRQ3 N T 2";
    write_file(content);
    std::filesystem::permissions(
        "ZAVO.DAT", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Mode "r+b" asks for write access without creating or emptying the file, so the probe leaves
    // the content intact. If it opens, the save below could not fail.
    if (std::FILE* probe = std::fopen("ZAVO.DAT", "r+b")) {
        std::fclose(probe);
        GTEST_SKIP() << "privileged: a read-only mode does not stop writes here (the directory "
                        "case covers the failure)";
    }
    read_default();
    EXPECT_EQ(port, 2);
    EXPECT_EQ(kit::sounds().tones, 0u) << "reading a read-only file is no failure";
    port = 3;
    watch_then_key();
    save_default();
    EXPECT_TRUE(was_shown("Default File ZAVO.DAT cannot be written!"));
    EXPECT_EQ(file_bytes(), content);
    EXPECT_EQ(port, 3);
}

// Kept at namespace scope because the sync hooks are plain functions and cannot capture a local
// counter.
int syncs = 0;
bool counting_sync(std::FILE*) { return ++syncs, true; }
bool failing_sync(std::FILE*) { return false; }

TEST_F(SettingsFile, SaveIsFlushedToDiskAndAFailedFlushIsReported) {
    write_file("1 2 COM1 2400 5550100 NO * YES IRQ4 A T 1");
    read_default();
    syncs = 0;
    pc::set_disk_sync(counting_sync);
    save_default();
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(kit::sounds().tones, 0u);
    pc::set_disk_sync(failing_sync);
    watch_then_key();
    save_default();
    // The hook outlives the test, so leaving the failing one in place would make later saves in
    // this process report an error.
    pc::set_disk_sync(nullptr);
    EXPECT_TRUE(was_shown("Default File ZAVO.DAT cannot be written!"));
}

TEST_F(SettingsFile, SaveWithoutAFileCreatesIt) {
    port = 1, tonespeed = 0, ljet = 1;
    strcpy(modemport, "COM1"), strcpy(speedchar, "2400"), strcpy(dialzipnum, "5550100");
    strcpy(capchar, "NO"), strcpy(irqchar, "IRQ4"), strcpy(fim, "A"), strcpy(pulse, "T");
    save_default();
    // Unlike the file made on a first run, one created by a save is padded to 100 bytes.
    EXPECT_EQ(file_bytes(), padded("1 0 COM1 2400 5550100 NO * YES IRQ4 A T 1"));
}

}  // namespace
