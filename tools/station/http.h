// One libcurl easy handle with every limit set: connect and total
// time-outs, TLS verified (the CA file a setting), no redirects, a bounded
// answer. Used by one worker at a time; a pool keeps the idle ones, so their
// connections to the API are reused by the next session.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef void CURL;

namespace station {

struct HttpLimits {
    long connect_ms = 5000;
    long total_ms = 10000;
    size_t max_body = 1 << 20;
    std::string ca_file;  // empty: the system's store
};

struct HttpAnswer {
    long status = 0;  // 0 when no answer came
    std::string body;
    std::string retry_after;  // the Retry-After header, as sent
    bool failed = false;      // no HTTP answer: time-out, refused, TLS, too large
    bool tls = false;         // the failure was the certificate check
    bool too_large = false;   // the answer went beyond max_body
    std::string error;        // why no answer came, for the log
};

class Http {
public:
    explicit Http(const HttpLimits& limits);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // `max_ms`: this call's time limit when below the handle's own.
    HttpAnswer get(const std::string& url, const std::string& bearer, long max_ms);
    HttpAnswer post_json(const std::string& url, const std::string& body, long max_ms);
    // Percent-encodes a query parameter value.
    static std::string escape(const std::string& value);

private:
    HttpAnswer perform(const std::vector<std::string>& headers, long max_ms);
    static size_t on_body(char* data, size_t size, size_t n, void* self);
    static size_t on_header(char* data, size_t size, size_t n, void* self);

    HttpLimits limits_;
    CURL* curl_ = nullptr;
    HttpAnswer current_;
    bool too_large_ = false;
};

// Idle handles; take() makes a new one when none is free.
class HttpPool {
public:
    explicit HttpPool(const HttpLimits& limits) : limits_(limits) {}
    class Lease {
    public:
        Lease(HttpPool& pool, std::unique_ptr<Http> h) : pool_(pool), h_(std::move(h)) {}
        ~Lease() { pool_.give_back(std::move(h_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Http& operator*() { return *h_; }

    private:
        HttpPool& pool_;
        std::unique_ptr<Http> h_;
    };
    Lease take();

private:
    void give_back(std::unique_ptr<Http> h);
    HttpLimits limits_;
    std::mutex mu_;
    std::vector<std::unique_ptr<Http>> idle_;
};

}  // namespace station
