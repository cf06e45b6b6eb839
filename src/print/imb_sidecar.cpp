#include "print/imb_sidecar.h"

#include <algorithm>
#include <vector>

#include "pc/datafile.h"

namespace zavo {
namespace {

struct Word {
    std::string text;
    size_t at;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool digits(const std::string& s, size_t n) {
    if (s.size() != n) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The words of the first line with their offsets; *more is set when
// anything but white space follows that line.
std::vector<Word> first_line_words(const std::string& text, bool* more) {
    std::vector<Word> words;
    const size_t end = std::min(text.find('\n'), text.size());
    size_t i = 0;
    while (i < end) {
        if (blank(text[i])) {
            ++i;
            continue;
        }
        size_t from = i;
        while (i < end && !blank(text[i])) ++i;
        words.push_back({text.substr(from, i - from), from});
    }
    *more = false;
    for (size_t k = end; k < text.size(); ++k)
        if (!blank(text[k])) *more = true;
    return words;
}

}  // namespace

ImbFault parse_imb(const std::string& text, ImbSidecar& out) {
    out = ImbSidecar{};
    out.text = text;
    bool more = false;
    std::vector<Word> w = first_line_words(text, &more);
    auto word = [&](size_t n) { return n < w.size() ? w[n].text : std::string(); };

    if (word(0) != "IMB") return ImbFault::word;
    // USPS-B-3200: the barcode ID's second digit is 0-4 (its first, 0-9,
    // carries the optional endorsement line).
    out.barcode_id = word(1);
    if (!digits(out.barcode_id, 2) || out.barcode_id[1] > '4') return ImbFault::barcode_id;
    out.service_type = word(2);
    if (!digits(out.service_type, 3)) return ImbFault::service_type;
    // Mailer IDs: 6 digits, 000000-899999, or 9 digits beginning with 9.
    out.mailer_id = word(3);
    const bool six = digits(out.mailer_id, 6) && out.mailer_id[0] != '9';
    const bool nine = digits(out.mailer_id, 9) && out.mailer_id[0] == '9';
    if (!six && !nine) return ImbFault::mailer_id;
    // Mailer ID and serial number are 15 digits together.
    out.serial = word(4);
    if (!digits(out.serial, 15 - out.mailer_id.size())) return ImbFault::serial;
    out.serial_at = w[4].at;
    if (w.size() > 5 || more) return ImbFault::extra;
    if (out.serial.find_first_not_of('9') == std::string::npos) return ImbFault::used_up;
    return ImbFault::none;
}

std::string imb_tracking(const ImbSidecar& s) {
    return s.barcode_id + s.service_type + s.mailer_id + s.serial;
}

bool advance_imb(ImbSidecar& s) {
    // Add one in decimal; never called on all nines (parse_imb refuses it).
    for (size_t i = s.serial.size(); i-- > 0;) {
        if (s.serial[i] != '9') {
            ++s.serial[i];
            break;
        }
        s.serial[i] = '0';
    }
    s.text.replace(s.serial_at, s.serial.size(), s.serial);
    return s.serial.find_first_not_of('9') != std::string::npos;
}

bool save_imb(const ImbSidecar& s) { return pc::replace_file(kImbFile, s.text); }

}  // namespace zavo
