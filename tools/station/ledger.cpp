#include "ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "pc/datafile.h"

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
            if (!f || !valid_token(token_)) token_.clear(), token_expires_ = 0;
        } else if (key == "retry_after") {
            f >> retry_after_;
        } else if (key == "call") {
            long t = 0;
            if (f >> t) calls_.push_back(t);
        }
    }
}

bool Ledger::take(long now, long& next_at) {
    std::lock_guard<std::mutex> g(mu_);
    while (!calls_.empty() && calls_.front() <= now - kWindow) calls_.pop_front();
    // A file of an older station may hold a longer stop than is allowed.
    retry_after_ = std::min(retry_after_, now + max_defer_);
    if (retry_after_ > now) {
        next_at = retry_after_;
        return false;
    }
    if (static_cast<int>(calls_.size()) >= quota_) {
        next_at = calls_.front() + kWindow;
        return false;
    }
    calls_.push_back(now);
    save();
    return true;
}

long Ledger::defer_until(long t, long now) {
    std::lock_guard<std::mutex> g(mu_);
    t = std::min(t, now + max_defer_);
    if (t > retry_after_) retry_after_ = t;
    save();
    return retry_after_;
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
    const std::string text = out.str();
    pc::ReplacementFile f;
    if (f.open(path_.c_str()) != 0) return;
    // Owner only before the token goes in.
    const int fd = fileno(f.stream());
    if (fchmod(fd, 0600) != 0) return;
    if (std::fwrite(text.data(), 1, text.size(), f.stream()) != text.size() ||
        std::fflush(f.stream()) != 0 || fsync(fd) != 0)
        return;
    if (f.commit() != 0) return;
    // The rename itself reaches the disk with its directory.
    const size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
}

bool valid_token(const std::string& token) {
    // b64token = 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/" ) *"="
    const size_t end = token.find_last_not_of('=');
    if (end == std::string::npos || token.size() > 4096) return false;
    return std::all_of(token.begin(), token.begin() + static_cast<long>(end) + 1, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    });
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
