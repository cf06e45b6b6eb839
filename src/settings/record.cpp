// The settings record and its file ZAVO.DAT: one line of twelve
// blank-separated fields, no line terminator, padded with blanks to byte 100
// after a save. The byte 0xC8 stands for a blank inside the dial number and
// the modem command so that each stays one token; a lone "*" stands for a
// field that was blank.
#include "settings/record.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/kit.h"
#include "pc/ascii.h"
#include "pc/datafile.h"

namespace zavo {

int port = 0;
int tonespeed = 0;
char modemport[5] = "";
char speedchar[6] = "";
char dialzipnum[25] = "";
char capchar[10] = "";
char mnpchar[30] = "";
char standchar[10] = "";
char irqchar[5] = "";
char fim[2] = "";
char pulse[2] = "";
int ljet = 0;

namespace {

constexpr const char* kFileName = "ZAVO.DAT";
constexpr const char* kDefaultDial = "18005550142";
constexpr char kBlankMark = static_cast<char>(0xC8);
constexpr size_t kImageSize = 100;

template <size_t N>
void set(char (&field)[N], const char* value) {
    std::snprintf(field, N, "%s", value);
}

void blanks_to_mark(char* s) { strichg(s, ' ', static_cast<unsigned char>(kBlankMark)); }
void mark_to_blanks(char* s) { strichg(s, static_cast<unsigned char>(kBlankMark), ' '); }

void trim(char* s) {
    strltrim(s);
    strtrim(s);
}

// The record as the format "%d %d %s %s %s %s %s %s %s %s %s %d" writes it.
std::string record_text() {
    char line[256];
    std::snprintf(line, sizeof line, "%d %d %s %s %s %s %s %s %s %s %s %d", port, tonespeed,
                  modemport, speedchar, dialzipnum, capchar, mnpchar, standchar, irqchar, fim,
                  pulse, ljet);
    return line;
}

// Reads the twelve fields as the same format would: integers are optionally
// signed decimals, strings are whitespace-delimited tokens cut to their
// field's capacity. Reading stops at the first field that does not fit;
// that field and the rest keep their values.
class RecordReader {
public:
    explicit RecordReader(const std::string& text) : s_(text) {}

    bool integer(int& out) {
        skip_space();
        size_t i = pos_;
        bool negative = false;
        if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) negative = s_[i++] == '-';
        if (i >= s_.size() || !ascii::is_digit(static_cast<unsigned char>(s_[i]))) return false;
        uint32_t value = 0;
        while (i < s_.size() && ascii::is_digit(static_cast<unsigned char>(s_[i])))
            value = value * 10 + static_cast<uint32_t>(s_[i++] - '0');
        if (negative) value = 0u - value;
        // The record's integers are 16-bit.
        out = static_cast<int16_t>(static_cast<uint16_t>(value));
        pos_ = i;
        return true;
    }

    template <size_t N>
    bool token(char (&field)[N]) {
        skip_space();
        if (pos_ >= s_.size()) return false;
        size_t len = 0;
        while (pos_ < s_.size() && !ascii::is_space(static_cast<unsigned char>(s_[pos_]))) {
            if (len < N - 1) field[len++] = s_[pos_];
            ++pos_;
        }
        field[len] = '\0';
        return true;
    }

private:
    void skip_space() {
        while (pos_ < s_.size() && ascii::is_space(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    const std::string& s_;
    size_t pos_ = 0;
};

void parse_record(const std::string& text) {
    RecordReader r(text);
    r.integer(port) && r.integer(tonespeed) && r.token(modemport) && r.token(speedchar) &&
        r.token(dialzipnum) && r.token(capchar) && r.token(mnpchar) && r.token(standchar) &&
        r.token(irqchar) && r.token(fim) && r.token(pulse) && r.integer(ljet);
}

// Turns the placeholders of the file back into the values they stand for.
void restore_placeholders() {
    if (std::strcmp(dialzipnum, "*") == 0) set(dialzipnum, " ");
    if (std::strcmp(mnpchar, "*") == 0) set(mnpchar, " ");
    if (fim[0] == '*') set(fim, "A");
    if (pulse[0] == '*') set(pulse, "T");
    mark_to_blanks(dialzipnum);
    mark_to_blanks(mnpchar);
}

// A pop-up in the style of the missing-file notice, closed by any key.
void notice(const char* line0, const char* line2) {
    if (!wopen(8, 18, 13, 61, 1, 0x71, 0x71)) return;
    sound_(220, 2);
    hidecur();
    wcenters(0, 0x7F, line0);
    wcenters(2, 0x7F, line2);
    waitkey();
    wclose();
}

constexpr const char* kKeptInMemory = "Settings kept in memory - press any key";

// Set while the values in memory are newer than the file because the last
// save failed: reloading would silently drop the changes the notice promised
// to keep.
bool unsaved = false;

// The values of a new record, as the first run writes them to the file.
std::string new_record_text() {
    port = 0;
    tonespeed = 2;
    set(modemport, "COM1");
    set(speedchar, "2400");
    set(irqchar, "IRQ4");
    set(dialzipnum, kDefaultDial);
    set(capchar, "NO");
    std::memset(mnpchar, static_cast<unsigned char>(kBlankMark), 8);
    mnpchar[8] = '\0';
    set(standchar, "YES");
    set(fim, "A");
    if (strblank(pulse)) set(pulse, "*");
    return record_text();
}

// What every load does after reading the record.
void settle_loaded() {
    restore_placeholders();
    if (standchar[0] == 'N')
        set(standchar, "NO");
    else
        set(standchar, "YES");
    if (ljet < 1 || ljet > 4) ljet = 1;
}

// First run: the notice, then a file with the values of a new record.
void create_default_file() {
    int win = wopen(8, 18, 13, 61, 1, 0x71, 0x71);
    if (win) {
        sound_(220, 2);
        hidecur();
        wcenters(0, 0x7F, "Default File ZAVO.DAT is missing!");
        wcenters(2, 0x7F, "Press any key to create file");
        waitkey();
    }
    std::string image = new_record_text();
    bool created = pc::create_file(kFileName, image);
    if (win) {
        wactiv(win);
        wclose();
    }
    if (!created) {
        notice("Default File ZAVO.DAT cannot be created!", kKeptInMemory);
        // Carry on with what the file would have given.
        parse_record(image);
    } else {
        std::string text;
        if (pc::read_file(kFileName, text))
            parse_record(text);
        else
            parse_record(image);
    }
}

}  // namespace

void forget_failed_save() { unsaved = false; }

int read_default() {
    if (unsaved) return -1;
    int status = 0;
    if (!pc::find_file(kFileName)) {
        create_default_file();
    } else {
        std::string text;
        if (pc::read_file(kFileName, text)) {
            parse_record(text);
        } else {
            notice("Default File ZAVO.DAT cannot be read!", kKeptInMemory);
            status = -1;
        }
    }
    settle_loaded();
    return status;
}

int load_settings(const char* name) {
    int status = 1;
    std::string text;
    if (!pc::find_file(name)) {
        parse_record(new_record_text());
        status = 0;
    } else if (pc::read_file(name, text)) {
        parse_record(text);
    } else {
        return -1;
    }
    settle_loaded();
    return status;
}

void save_default() {
    if (strblank(dialzipnum)) set(dialzipnum, "*");
    if (strblank(mnpchar)) set(mnpchar, "*");
    if (strblank(fim)) set(fim, "*");
    if (strblank(pulse)) set(pulse, "*");
    trim(dialzipnum);
    trim(mnpchar);
    blanks_to_mark(dialzipnum);
    blanks_to_mark(mnpchar);
    set(standchar, "YES");
    trim(capchar);
    trim(speedchar);
    trim(modemport);
    trim(irqchar);
    trim(fim);
    // An empty token would shift every later field on the next read: such a
    // field is saved as the value a new file has.
    if (!*modemport) set(modemport, "COM1");
    if (!*speedchar) set(speedchar, "2400");
    if (!*capchar) set(capchar, "NO");
    if (!*irqchar) set(irqchar, "IRQ4");

    // The record and its blank padding go out in one write, so the file never
    // holds the padding alone; a longer old tail behind byte 100 stays.
    std::string image = record_text();
    if (image.size() < kImageSize) image.append(kImageSize - image.size(), ' ');
    bool ok = pc::find_file(kFileName) ? pc::overwrite_start(kFileName, image)
                                       : pc::create_file(kFileName, image);
    restore_placeholders();
    unsaved = !ok;
    if (!ok) notice("Default File ZAVO.DAT cannot be written!", kKeptInMemory);
}

}  // namespace zavo
