#include "print/imb.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "kit/colors.h"
#include "kit/kit.h"
#include "pc/datafile.h"
#include "print/fprintjr.h"
#include "print/pcl.h"
#include "print/postnet.h"

namespace zavo {
namespace {

// USPS-B-3200 dimensions on whole 300-dpi dots:
//   bar width 0.020 +- 0.005 in: 0.020 in = 6 dots;
//   pitch: the POSTNET pitch of 14 dots = 0.0467 in, 21.4 bars per inch;
//   65 bars: 64 pitches + one bar = 902 dots = 3.007 in long;
//   full bar 0.125-0.165 in: 0.145 in = 43.5 dots -> 44 (0.147 in);
//   tracker 0.039-0.057 in: 0.048 in = 14.4 dots -> 14 (0.047 in);
//   what an ascender or descender adds to the tracker: (44 - 14) / 2 = 15
//   dots, so an ascender or descender is 29 dots (0.097 in).
constexpr int kBars = 65;
constexpr int kBarWide = 6;
constexpr int kPitch = 14;
constexpr int kFull = 44;
constexpr int kTracker = 14;
constexpr int kExtender = (kFull - kTracker) / 2;
constexpr int kSolid = 100;
static_assert(kExtender * 2 + kTracker == kFull);

constexpr uintmax_t kMaxSidecar = 4096;

ImbEncoder encoder;

// A sidecar (its full name and text) whose serial was printed but could
// not be advanced: the same file again must not print it a second time.
std::string spent;

std::string spent_key(const std::string& text) {
    std::error_code ec;
    return std::filesystem::absolute(kImbFile, ec).string() + '\n' + text;
}

void notice(ImbFault fault, const std::string& detail, bool printed) {
    const ImbNotice n = imb_notice_text(fault);
    _stdoutch(7);
    wopen(9, 10, 17, 69, 2, WARNCOLOR, WARNCOLOR);
    wtitle(" Intelligent Mail Barcode ", 2, WARNCOLOR);
    wshadow(SHADOW);
    wcenters(0, WARNCOLOR, n.what);
    const std::string more = detail.empty() ? n.more : detail;
    if (wcenters(1, WARNCOLOR, more.c_str()) < 0)
        wprints(1, 0, WARNCOLOR, more.substr(0, 58).c_str());
    wcenters(3, WARNCOLOR,
             printed ? "Envelopes get POSTNET until ZAVO.IMB is changed."
                     : "This envelope gets the POSTNET barcode.");
    wcenters(5, WARNCOLOR, "Press any key...");
    waitkey();
    wclose();
}

bool is_digits(const char* s, size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

ImbNotice imb_notice_text(ImbFault fault) {
    struct Row {
        ImbFault fault;
        ImbNotice text;
    };
    static const Row rows[] = {
        {ImbFault::unreadable, {"ZAVO.IMB cannot be read.", ""}},
        {ImbFault::word,
         {"ZAVO.IMB: the line must begin with the word IMB:", "IMB BID STID MID SERIAL"}},
        {ImbFault::barcode_id,
         {"ZAVO.IMB: the barcode ID (BID) is wrong.", "It is 2 digits, the second 0 to 4."}},
        {ImbFault::service_type,
         {"ZAVO.IMB: the service type ID (STID) is wrong.", "It is 3 digits."}},
        {ImbFault::mailer_id,
         {"ZAVO.IMB: the Mailer ID (MID) is wrong. It is 6 digits,",
          "000000 to 899999, or 9 digits beginning with 9."}},
        {ImbFault::serial,
         {"ZAVO.IMB: the serial number is wrong. It is 9 digits",
          "after a 6-digit Mailer ID, 6 after a 9-digit one."}},
        {ImbFault::extra,
         {"ZAVO.IMB: more than one line of five fields.", "IMB BID STID MID SERIAL"}},
        {ImbFault::used_up,
         {"ZAVO.IMB: every serial number has been used.",
          "Change the serial number or the Mailer ID."}},
        {ImbFault::not_saved,
         {"ZAVO.IMB could not be rewritten with the next serial.",
          "Its serial number has been used: change the file."}},
        {ImbFault::encoder, {"The barcode encoder refused the code:", ""}},
    };
    for (const Row& r : rows)
        if (r.fault == fault) return r.text;
    return {"", ""};
}

void set_imb_encoder(ImbEncoder e) { encoder = std::move(e); }

std::string imb_bars(const std::string& tracking, const std::string& routing, std::string* why) {
    if (!encoder) {
        if (why) *why = "no IMb encoder";
        return {};
    }
    std::string bars = encoder(routing.empty() ? tracking : tracking + "-" + routing, why);
    if (bars.empty()) return {};
    if (bars.size() != kBars || bars.find_first_not_of("FADT") != std::string::npos) {
        if (why) *why = "not a 65-bar symbol";
        return {};
    }
    return bars;
}

std::string imb_routing(const char* zipcode, const char* printabc) {
    // "[" ZIP+4, delivery point, check digit "]": the 11 digits inside.
    if (std::strlen(printabc) == 14 && is_digits(printabc, 1, 11))
        return std::string(printabc + 1, 11);
    const size_t n = std::strlen(zipcode);
    if ((n == 9 || n == 5) && is_digits(zipcode, 0, n)) return zipcode;
    return {};
}

void print_imb(const std::string& bars) {
    zipok = 0;
    if (bars.size() != kBars || bars.find_first_not_of("FADT") != std::string::npos) return;
    wpgotoxy(3, 0);
    wclreol();
    wcenters(3, 0x71, "Printing Intelligent Mail Barcode");
    // Full and descending bars end on the POSTNET bottom line (1200), the
    // tracker band lies kExtender above it; the first bar where POSTNET's is.
    const int bottom = postnet_bottom();
    const int tracker_top = bottom - kExtender - kTracker;
    for (int i = 0; i < kBars; ++i) {
        const char state = bars[static_cast<size_t>(i)];
        const bool up = state == 'F' || state == 'A';
        const bool down = state == 'F' || state == 'D';
        const int top = up ? tracker_top - kExtender : tracker_top;
        const int high = (up ? kExtender : 0) + kTracker + (down ? kExtender : 0);
        move_to_x(postnet_left() + kPitch * i);
        move_to_y(top);
        drawbar(high, kBarWide, kSolid);
    }
    zipok = 1;
}

ImbJob imb_begin(const char* zipcode, const char* printabc) {
    ImbJob job;
    std::error_code ec;
    if (!std::filesystem::exists(kImbFile, ec)) return job;
    std::string text;
    ImbFault fault = ImbFault::unreadable;
    // One line of five fields is some 30 bytes: a large file is not read.
    const auto size = std::filesystem::file_size(kImbFile, ec);
    if (!ec && size > kMaxSidecar)
        fault = ImbFault::extra;
    else if (pc::read_file(kImbFile, text))
        fault = parse_imb(text, job.sidecar);
    if (fault == ImbFault::none && spent == spent_key(text)) fault = ImbFault::not_saved;
    if (fault != ImbFault::none) {
        notice(fault, "", false);
        return job;
    }
    const std::string routing = imb_routing(zipcode, printabc);
    // No valid ZIP: no barcode of either kind, as before.
    if (routing.empty()) return job;
    std::string why;
    job.bars = imb_bars(imb_tracking(job.sidecar), routing, &why);
    if (job.bars.empty()) {
        notice(ImbFault::encoder, why, false);
        return job;
    }
    job.active = true;
    return job;
}

void print_barcode(const ImbJob& job, char* printabc) {
    if (job.active)
        print_imb(job.bars);
    else
        print_postnet(printabc);
}

void imb_delivered(ImbJob& job) {
    if (!job.active) return;
    job.active = false;
    const std::string used = job.sidecar.text;
    const bool more = advance_imb(job.sidecar);
    if (!save_imb(job.sidecar)) {
        spent = spent_key(used);
        notice(ImbFault::not_saved, "", true);
        return;
    }
    if (!more) notice(ImbFault::used_up, "", true);
}

}  // namespace zavo
