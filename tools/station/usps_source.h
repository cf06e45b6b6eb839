// The USPS Addresses API v3 as an answer source: one token for all
// sessions, the hourly quota and Retry-After kept in the ledger, 200
// answers in the cache. Sessions call it at once from their own threads;
// an address call holds no lock, so a slow answer delays no other session.
#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include "answer_source.h"
#include "cache.h"
#include "http.h"
#include "ledger.h"
#include "usps_config.h"
#include "usps_map.h"

namespace station {

class UspsSource : public AnswerSource {
public:
    // `now`: epoch seconds (a driven clock in the tests).
    UspsSource(const UspsConfig& config, std::function<long()> now);
    // Opens the cache and reads the ledger; false with a message.
    bool open(std::string& error);

    Reply answer(const std::vector<std::string>& addr) override;
    std::vector<std::string> entries(const std::vector<std::string>& addr) override;

private:
    struct Outcome {
        bool ok = false;
        Failure failure = Failure::unreachable;
        std::string detail;
        HttpAnswer http;
    };
    // The 200 body for the query (from the cache or the API), or why not.
    Outcome fetch(const std::vector<std::string>& addr, const struct UspsQuery& q);
    Outcome call(const std::function<HttpAnswer(Http&)>& request);
    bool get_token(const std::string& stale, std::string& token, Outcome& why);
    std::string clock_text(long t) const;

    UspsConfig config_;
    std::function<long()> now_;
    Ledger ledger_;
    AnswerCache cache_;
    HttpPool pool_;
    std::mutex token_mu_;  // one token fetch at a time
};

}  // namespace station
