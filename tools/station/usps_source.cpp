#include "usps_source.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "usps_query.h"

namespace station {

UspsSource::UspsSource(const UspsConfig& config, std::function<long()> now)
    : config_(config),
      now_(std::move(now)),
      ledger_(config.state, config.hourly_quota),
      pool_(HttpLimits{std::min<long>(5000, config.timeout_ms), config.timeout_ms, 1 << 20,
                       config.ca_file}) {}

bool UspsSource::open(std::string& error) {
    ledger_.load();
    return cache_.open(config_.cache, error);
}

// "HH:MM" of the station's local time, rounded up to the whole minute so
// a user who waits until then is not turned away again.
std::string UspsSource::clock_text(long t) const {
    time_t up = static_cast<time_t>((t + 59) / 60 * 60);
    std::tm tm{};
    localtime_r(&up, &tm);
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

// One call within the quota; a 5xx is tried once more, a 429 stops all
// calls until its Retry-After has passed.
UspsSource::Outcome UspsSource::call(const std::function<HttpAnswer(Http&)>& request) {
    Outcome o;
    for (int attempt = 0; attempt < 2; ++attempt) {
        long next_at = 0;
        if (!ledger_.take(now_(), next_at)) {
            o.failure = Failure::quota;
            o.detail = clock_text(next_at);
            return o;
        }
        HttpPool::Lease h = pool_.take();
        o.http = request(*h);
        if (o.http.failed) {
            o.failure = o.http.tls         ? Failure::tls
                        : o.http.too_large ? Failure::unreadable
                                           : Failure::unreachable;
            return o;
        }
        if (o.http.status == 429) {
            long until = retry_at(o.http.retry_after, now_());
            ledger_.defer_until(until);
            o.failure = Failure::quota;
            o.detail = clock_text(until);
            return o;
        }
        if (o.http.status < 500) break;
    }
    o.ok = true;
    return o;
}

// The token in hand, or a new one. `stale` is a token the API refused:
// when the ledger still holds it, it is replaced; when another session has
// replaced it already, that one is used.
bool UspsSource::get_token(const std::string& stale, std::string& token, Outcome& why) {
    std::lock_guard<std::mutex> g(token_mu_);
    if (!stale.empty()) ledger_.forget_token(stale);
    // Renewed a minute before it runs out, so no call goes with a dying one.
    if (ledger_.token(now_(), 60, token)) return true;
    const nlohmann::json body = {{"client_id", config_.client_id},
                                 {"client_secret", config_.client_secret},
                                 {"grant_type", "client_credentials"}};
    const std::string url = config_.base_url + "/oauth2/v3/token";
    Outcome o = call([&](Http& h) { return h.post_json(url, body.dump()); });
    if (!o.ok) {
        why = o;
        return false;
    }
    long expires_in = 0;
    if (o.http.status != 200) {
        why.failure = o.http.status >= 500 ? Failure::unavailable : Failure::login;
        why.detail = std::to_string(o.http.status);
        return false;
    }
    if (!parse_token(o.http.body, token, expires_in)) {
        why.failure = Failure::unreadable;
        return false;
    }
    ledger_.set_token(token, now_() + (expires_in > 0 ? expires_in : 3600));
    return true;
}

UspsSource::Outcome UspsSource::fetch(const std::vector<std::string>& addr, const UspsQuery& q) {
    Outcome o;
    const std::string key = cache_key(q);
    const long now = now_();
    if (config_.cache_hours > 0 &&
        cache_.get(key, now - static_cast<long>(config_.cache_hours) * 3600, o.http.body)) {
        o.ok = true;
        o.http.status = 200;
        return o;
    }
    std::string url = config_.base_url + "/addresses/v3/address?";
    auto param = [&](const char* name, const std::string& v, bool always) {
        if (v.empty() && !always) return;
        if (url.back() != '?') url += '&';
        url += name;
        url += '=';
        url += Http::escape(v);
    };
    param("streetAddress", q.street, true);
    param("secondaryAddress", q.secondary, false);
    param("city", q.city, false);
    param("state", q.state, true);
    param("ZIPCode", q.zip5, false);
    param("ZIPPlus4", q.zip4, false);
    param("firm", q.firm, false);

    std::string token;
    if (!get_token("", token, o)) return o;
    o = call([&](Http& h) { return h.get(url, token); });
    if (o.ok && o.http.status == 401) {
        // One new token after a refusal, never a loop.
        std::string fresh;
        if (!get_token(token, fresh, o)) return o;
        o = call([&](Http& h) { return h.get(url, fresh); });
        if (o.ok && o.http.status == 401) {
            o.ok = false;
            o.failure = Failure::login;
        }
    }
    if (o.ok && o.http.status == 403) {
        o.ok = false;
        o.failure = Failure::denied;
    }
    if (o.ok && o.http.status == 200 && config_.cache_hours > 0) {
        // Only what reads as an answer is kept.
        Reply r = map_address_answer(200, o.http.body, addr);
        if (r.reason.empty()) cache_.put(key, o.http.body, now_());
    }
    return o;
}

Reply UspsSource::answer(const std::vector<std::string>& addr) {
    UspsQuery q;
    std::string local = build_query(addr, q);
    if (!local.empty()) return plain_reply(local, addr);
    Outcome o = fetch(addr, q);
    if (!o.ok) return failure_reply(o.failure, o.detail, addr);
    return map_address_answer(o.http.status, o.http.body, addr);
}

std::vector<std::string> UspsSource::entries(const std::vector<std::string>& addr) {
    UspsQuery q;
    if (!build_query(addr, q).empty()) return {};
    Outcome o = fetch(addr, q);
    if (!o.ok || o.http.status != 200) return {};
    return entries_from_answer(o.http.body);
}

}  // namespace station
