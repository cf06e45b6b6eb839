// The bridge's persisted state: the one USPS token with its expiry, the
// calls of the last hour (a sliding window kept within the hourly quota;
// token calls count too) and a 429's Retry-After. Kept in one file of
// mode 0600, rewritten whole on every change.
#pragma once
#include <deque>
#include <mutex>
#include <string>

namespace station {

class Ledger {
public:
    Ledger(std::string path, int hourly_quota) : path_(std::move(path)), quota_(hourly_quota) {}
    // Reads the file when there is one; a damaged file starts afresh.
    void load();

    // Records a call at `now` when the window and any Retry-After allow
    // it; otherwise false with the time the next call may go.
    bool take(long now, long& next_at);
    void defer_until(long t);

    bool token(long now, long margin, std::string& out);
    void set_token(const std::string& token, long expires_at);
    void forget_token(const std::string& token);

private:
    void save();  // with mu_ held

    std::mutex mu_;
    std::string path_;
    int quota_;
    std::string token_;
    long token_expires_ = 0, retry_after_ = 0;
    std::deque<long> calls_;
};

// Retry-After: delta seconds, or an HTTP date (RFC 9110 IMF-fixdate);
// the time it names, or now + 60 when it cannot be read.
long retry_at(const std::string& header, long now);

}  // namespace station
