// One libcurl easy handle with every limit set: connect and total
// time-outs, TLS verified (the CA file a setting), no redirects, a bounded
// answer. One per worker thread; never shared.
#pragma once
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
    long status = 0;          // 0 when no answer came
    std::string body;
    std::string retry_after;  // the Retry-After header, as sent
    bool failed = false;      // no HTTP answer: time-out, refused, TLS, too large
    bool tls = false;         // the failure was the certificate check
};

class Http {
public:
    explicit Http(const HttpLimits& limits);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    HttpAnswer get(const std::string& url, const std::string& bearer);
    HttpAnswer post_json(const std::string& url, const std::string& body);
    // Percent-encodes a query parameter value.
    std::string escape(const std::string& value);

private:
    HttpAnswer perform(const std::vector<std::string>& headers);
    static size_t on_body(char* data, size_t size, size_t n, void* self);
    static size_t on_header(char* data, size_t size, size_t n, void* self);

    HttpLimits limits_;
    CURL* curl_ = nullptr;
    HttpAnswer current_;
    bool too_large_ = false;
};

}  // namespace station
