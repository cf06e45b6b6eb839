#include "print/imb_sidecar.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "pc/datafile.h"

namespace zavo {
namespace {

namespace fs = std::filesystem;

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

bool all_nines(const std::string& s) { return s.find_first_not_of('9') == std::string::npos; }

// Serials of equal width compare as text.
bool past_last(const ImbSidecar& s) { return !s.last.empty() && s.serial > s.last; }

// Mailer ID and serial are 15 digits together, and a 6-digit Mailer ID
// never begins with 9: the 15 digits name both.
uint64_t log_key(const std::string& mailer_id, const std::string& serial) {
    return std::stoull(mailer_id + serial);
}

std::string errno_text(int err) { return pc::file_error_text(err); }

// "2027-01-01T21:30:05Z" to seconds; false for anything else.
bool parse_log_time(const std::string& s, int64_t* out) {
    int y, mo, d, h, mi, se;
    char z;
    if (s.size() != 20 ||
        std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 ||
        z != 'Z')
        return false;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return false;
    *out = (sys_days{ymd}.time_since_epoch().count()) * int64_t{86400} + h * 3600 + mi * 60 + se;
    return true;
}

// The serials of ZAVO.IML from the last 45 days. Read whole the first time
// and then from where the last read stopped: a process takes every serial
// under the lock, so nothing is appended behind its back while it reads.
class LogIndex {
public:
    // Brings the index up to the end of the log at path; 0 or an errno value.
    int update(const std::string& path, int64_t now) {
        std::error_code ec;
        if (path != path_) reset(path);
        if (!fs::exists(fs::symlink_status(path, ec))) {
            reset(path);
            return 0;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) return errno ? errno : EACCES;
        // A log made anew (trimmed, moved, another file) is read from its start.
        const uintmax_t size = fs::file_size(path, ec);
        std::string head(std::min<uintmax_t>(size, kHead), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        if (ec || size < offset_ || head.compare(0, head_.size(), head_) != 0) {
            reset(path);
        }
        if (head_.size() < kHead) head_ = head;
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        bool too_long = false;
        uintmax_t at = offset_;
        char buf[65536];
        while (in.read(buf, sizeof buf), in.gcount() > 0) {
            const size_t n = static_cast<size_t>(in.gcount());
            for (size_t i = 0; i < n; ++i) {
                ++at;
                if (buf[i] != '\n') {
                    // Lines are some 45 bytes: a longer one is no entry.
                    if (line.size() < kLine)
                        line.push_back(buf[i]);
                    else
                        too_long = true;
                    continue;
                }
                if (!too_long) add(line, now);
                line.clear();
                too_long = false;
                offset_ = at;
            }
        }
        // A last line without its end (a writer that died) stays unread.
        torn_ = at != offset_;
        return in.bad() ? EIO : 0;
    }
    // When the serial was taken, if within 45 days of now.
    bool find(uint64_t key, int64_t now, int64_t* when) const {
        auto it = used_.find(key);
        if (it == used_.end() || !recent(it->second, now)) return false;
        *when = it->second;
        return true;
    }
    void note(uint64_t key, int64_t when) { used_[key] = std::max(used_[key], when); }
    // The log ends in the middle of a line: the next entry starts a new one.
    bool torn() const { return torn_; }

private:
    static constexpr size_t kHead = 64;
    static constexpr size_t kLine = 128;

    // Within 45 days either way: a clock set back counts as recent too.
    static bool recent(int64_t when, int64_t now) {
        return when - now < kImbUniqueSeconds && now - when < kImbUniqueSeconds;
    }
    void reset(const std::string& path) {
        path_ = path;
        offset_ = 0;
        torn_ = false;
        head_.clear();
        used_.clear();
    }
    // "TIME BID STID MID SERIAL"; a line of any other form is skipped.
    void add(const std::string& line, int64_t now) {
        char t[21], bid[3], stid[4], mid[10], serial[10];
        char rest;
        if (std::sscanf(line.c_str(), "%20s %2s %3s %9s %9s %c", t, bid, stid, mid, serial,
                        &rest) != 5)
            return;
        int64_t when;
        const std::string m = mid, s = serial;
        if (!parse_log_time(t, &when) || !digits(m + s, 15) || !recent(when, now)) return;
        note(log_key(m, s), when);
    }

    std::string path_, head_;
    uintmax_t offset_ = 0;
    bool torn_ = false;
    std::unordered_map<uint64_t, int64_t> used_;
};

LogIndex& log_index() {
    static LogIndex index;
    return index;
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
    if (w.size() > 5) {
        out.last = word(5);
        if (!digits(out.last, out.serial.size())) return ImbFault::last;
    }
    if (w.size() > 6 || more) return ImbFault::extra;
    if (all_nines(out.serial)) return ImbFault::used_up;
    if (past_last(out)) return ImbFault::range_used_up;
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
    return !all_nines(s.serial) && !past_last(s);
}

ImbFault read_imb(const std::string& name, ImbSidecar& out, std::string* detail) {
    out = ImbSidecar{};
    std::error_code ec;
    const fs::file_status st = fs::status(name, ec);
    if (!fs::exists(st)) {
        *detail = "It is a link to a file that is not there.";
        return ImbFault::unreadable;
    }
    // A FIFO or a device would hold the reader or never end.
    if (!fs::is_regular_file(st)) {
        *detail = errno_text(pc::kNotRegular);
        return ImbFault::unreadable;
    }
    errno = 0;
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        *detail = errno_text(errno ? errno : EACCES);
        return ImbFault::unreadable;
    }
    std::string text(kMaxImbFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        *detail = errno_text(EIO);
        return ImbFault::unreadable;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxImbFile) return ImbFault::too_long;
    return parse_imb(text, out);
}

std::string imb_log_time(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds t{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

ImbReservation reserve_imb(const std::string& name, int64_t now) {
    ImbReservation r;
    auto fail = [&r](ImbFault fault, std::string detail) {
        r.fault = fault;
        r.detail = std::move(detail);
        return r;
    };
    // A symlink is followed on purpose (one serial file shared by several
    // folders): its target is locked, advanced and logged beside.
    std::error_code ec;
    const fs::path target = fs::canonical(name, ec);
    if (ec) return fail(ImbFault::unreadable, errno_text(ec.value()));
    const fs::path dir = target.parent_path();

    // The lock is a file of its own that nothing replaces: the sidecar's
    // inode changes with every serial.
    int err = 0;
    auto lock = pc::lock_file((dir / kImbLock).string(), kImbLockWaitMs, &err);
    if (!lock)
        return fail(ImbFault::not_saved,
                    err == EWOULDBLOCK ? std::string("Another program has held ") + kImbLock +
                                             " for " + std::to_string(kImbLockWaitMs / 1000) + " s."
                                       : std::string(kImbLock) + ": " + errno_text(err));

    std::string detail;
    if (const ImbFault f = read_imb(target.string(), r.sidecar, &detail); f != ImbFault::none)
        return fail(f, detail);

    const std::string log = (dir / kImbLog).string();
    LogIndex& index = log_index();
    if (const int e = index.update(log, now))
        return fail(ImbFault::not_saved, std::string(kImbLog) + ": " + errno_text(e));
    const uint64_t key = log_key(r.sidecar.mailer_id, r.sidecar.serial);
    if (int64_t when; index.find(key, now, &when)) {
        // "2027-01-01T21:30:05Z" as "2027-01-01 21:30 UTC".
        std::string t = imb_log_time(when);
        return fail(ImbFault::logged, r.sidecar.serial + " on " + t.substr(0, 10) + " " +
                                          t.substr(11, 5) + " UTC (in " + kImbLog + ").");
    }

    ImbSidecar next = r.sidecar;
    r.last = !advance_imb(next);
    pc::ReplacementFile out;
    err = out.open(target.c_str(), {.keep_mode = true, .sync_directory = true});
    if (!err) {
        if (std::fwrite(next.text.data(), 1, next.text.size(), out.stream()) != next.text.size())
            err = errno ? errno : EIO;
        const int committed = out.commit();
        if (!err) err = committed;
    }
    if (err) return fail(ImbFault::not_saved, errno_text(err));

    // Taken. Logged after the file moved on: a crash between the two leaves
    // a gap, where the other order would leave a file whose serial the log
    // refuses.
    const bool new_log = !fs::exists(fs::symlink_status(log, ec));
    const std::string line = std::string(index.torn() ? "\n" : "") + imb_log_time(now) + " " +
                             r.sidecar.barcode_id + " " + r.sidecar.service_type + " " +
                             r.sidecar.mailer_id + " " + r.sidecar.serial + "\n";
    err = pc::append_file(log, line);
    if (!err && new_log) err = pc::sync_directory(dir.string());
    if (err) return fail(ImbFault::not_saved, std::string(kImbLog) + ": " + errno_text(err));
    index.note(key, now);
    return r;
}

}  // namespace zavo
