// The bridge's persisted state: the one USPS token with its expiry, the
// calls of the last hour (a sliding window kept within the hourly quota;
// token calls count too) and a 429's Retry-After. Kept in one file of
// mode 0600, replaced whole on every change (a new file of a random name,
// synced, renamed over the old one).
#pragma once
#include <deque>
#include <mutex>
#include <string>

namespace station {

class Ledger {
public:
    // `max_defer`: the longest a Retry-After may stop the calls, in seconds.
    Ledger(std::string path, int hourly_quota, long max_defer = 86400)
        : path_(std::move(path)), quota_(hourly_quota), max_defer_(max_defer) {}
    // Reads the file when there is one; a damaged file starts afresh.
    void load();

    // Records a call at `now` when the window and any Retry-After allow
    // it; otherwise false with the time the next call may go.
    bool take(long now, long& next_at);
    // Stops calls until `t`, at most max_defer after `now`; the time kept.
    long defer_until(long t, long now);

    bool token(long now, long margin, std::string& out);
    void set_token(const std::string& token, long expires_at);
    void forget_token(const std::string& token);

private:
    void save();  // with mu_ held

    std::mutex mu_;
    std::string path_;
    int quota_;
    long max_defer_;
    std::string token_;
    long token_expires_ = 0, retry_after_ = 0;
    std::deque<long> calls_;
};

// A token the API may have sent: RFC 6750's b64token, 1 to 4096
// characters, so it can go into a header and the state file as it is.
bool valid_token(const std::string& token);

// Retry-After: delta seconds, or an HTTP date (RFC 9110 IMF-fixdate);
// the time it names, or now + 60 when it cannot be read.
long retry_at(const std::string& header, long now);

}  // namespace station
