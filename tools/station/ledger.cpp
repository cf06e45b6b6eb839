/*
 * Rations calls to the API and keeps its token across restarts. load() reads the saved lines back,
 * and take() grants or refuses a call from the recorded times and the retry time. Methods that
 * change the state call save() while still holding the mutex, so the file follows memory. Times
 * are epoch seconds passed in by the caller.
 */
#include "ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace station {
namespace {
constexpr long kWindow = 3600;  // the quota counts calls per hour
}

void Ledger::load() {
    std::lock_guard<std::mutex> g(mu_);
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string key;
        f >> key;
        if (key == "token") {
            f >> token_ >> token_expires_;
            // A token line without a readable expiry loses both parts, so half a record is not
            // used.
            if (!f) token_.clear(), token_expires_ = 0;
        } else if (key == "retry_after") {
            f >> retry_after_;
        } else if (key == "call") {
            long t = 0;
            if (f >> t) calls_.push_back(t);
        }
    }
}

// Calls older than the window are dropped first, then the retry time and the quota are checked.
// With a full window whose oldest call was at 1000, next_at is 4600; at 4600 that call has expired
// and a place is free.
bool Ledger::take(long now, long& next_at) {
    std::lock_guard<std::mutex> g(mu_);
    while (!calls_.empty() && calls_.front() <= now - kWindow) calls_.pop_front();
    if (retry_after_ > now) {
        next_at = retry_after_;
        return false;
    }
    if (static_cast<int>(calls_.size()) >= quota_) {
        next_at = calls_.front() + kWindow;
        return false;
    }
    // Counted when granted, whatever becomes of the call, and saved so that a restart still counts
    // it.
    calls_.push_back(now);
    save();
    return true;
}

void Ledger::defer_until(long t) {
    std::lock_guard<std::mutex> g(mu_);
    // The wait can only be extended: an earlier time does not shorten it.
    if (t > retry_after_) retry_after_ = t;
    save();
}

bool Ledger::token(long now, long margin, std::string& out) {
    std::lock_guard<std::mutex> g(mu_);
    // The margin retires a token early: with expiry 1000 and margin 60 it is given out up to 939
    // and refused from 940.
    if (token_.empty() || now + margin >= token_expires_) return false;
    out = token_;
    return true;
}

void Ledger::set_token(const std::string& token, long expires_at) {
    std::lock_guard<std::mutex> g(mu_);
    token_ = token;
    token_expires_ = expires_at;
    save();
}

void Ledger::forget_token(const std::string& token) {
    std::lock_guard<std::mutex> g(mu_);
    if (token_ != token) return;  // another session already has a new one
    token_.clear();
    token_expires_ = 0;
    save();
}

void Ledger::save() {
    std::ostringstream out;
    out << "# zavo-station: the USPS token and the calls of the last hour\n";
    if (!token_.empty()) out << "token " << token_ << " " << token_expires_ << "\n";
    if (retry_after_) out << "retry_after " << retry_after_ << "\n";
    for (long t : calls_) out << "call " << t << "\n";
    // Written beside the real file and renamed over it, so a failed write leaves the previous
    // state in place.
    const std::string text = out.str(), tmp = path_ + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // open() applies its mode only to a file it creates; this also covers a leftover one, since
    // the token is inside.
    fchmod(fd, 0600);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close() comes first in the expression so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ::rename(tmp.c_str(), path_.c_str());
    else
        ::unlink(tmp.c_str());
}

long retry_at(const std::string& header, long now) {
    // At most eight digits keeps the number within range for atol: "120" at 1000 gives 1120.
    if (!header.empty() && header.find_first_not_of("0123456789") == std::string::npos &&
        header.size() < 9)
        return now + std::atol(header.c_str());
    std::tm tm{};
    const char* end = strptime(header.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // The whole header must match, and timegm() reads the fields as UTC.
    if (end && *end == '\0') return static_cast<long>(timegm(&tm));
    return now + 60;
}

}  // namespace station
