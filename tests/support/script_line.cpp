#include "support/script_line.h"

#include <chrono>

namespace testsupport {

void ScriptLine::expect(std::string when, std::string reply) {
    std::lock_guard lk(mu_);
    script_.on(std::move(when), std::move(reply));
    cv_.notify_all();
}

void ScriptLine::send(const std::string& bytes) {
    std::lock_guard lk(mu_);
    script_.queue.insert(script_.queue.end(), bytes.begin(), bytes.end());
    cv_.notify_all();
}

std::string ScriptLine::sent() {
    std::lock_guard lk(mu_);
    return sent_;
}

bool ScriptLine::wait_sent(const std::string& text, int timeout_ms) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                        [&] { return sent_.find(text) != std::string::npos; });
}

pc::LineSettings ScriptLine::settings() {
    std::lock_guard lk(mu_);
    return settings_;
}

size_t ScriptLine::steps_left() {
    std::lock_guard lk(mu_);
    return script_.steps_left();
}

void ScriptLine::set_modem_status(uint8_t msr_bits) {
    std::lock_guard lk(mu_);
    msr_ = msr_bits & pc::uart::kMsrInputs;
    woken_ = true;  // the UART reads the lines again after its wait
    cv_.notify_all();
}

void ScriptLine::apply(const pc::LineSettings& s) {
    std::lock_guard lk(mu_);
    settings_ = s;
    cv_.notify_all();
}

size_t ScriptLine::read(uint8_t* buf, size_t max) {
    std::lock_guard lk(mu_);
    size_t n = 0;
    while (n < max && !script_.queue.empty()) {
        buf[n++] = static_cast<uint8_t>(script_.queue.front());
        script_.queue.pop_front();
    }
    return n;
}

size_t ScriptLine::write(const uint8_t* buf, size_t n) {
    std::lock_guard lk(mu_);
    std::string s(reinterpret_cast<const char*>(buf), n);
    sent_ += s;
    script_.sent(s);
    cv_.notify_all();
    return n;
}

void ScriptLine::set_modem_status_moves(bool moves) { msr_moves_ = moves; }

size_t ScriptLine::modem_status_reads() {
    std::lock_guard lk(mu_);
    return msr_reads_;
}

uint8_t ScriptLine::modem_status() {
    std::lock_guard lk(mu_);
    ++msr_reads_;
    return msr_;
}

bool ScriptLine::modem_status_moves() const { return msr_moves_; }

void ScriptLine::wait(bool want_read, bool, int64_t timeout_us) {
    std::unique_lock lk(mu_);
    auto news = [&] { return woken_ || (want_read && !script_.queue.empty()); };
    if (timeout_us < 0)
        cv_.wait(lk, news);
    else
        cv_.wait_for(lk, std::chrono::microseconds(timeout_us), news);
    woken_ = false;
}

void ScriptLine::wake() {
    std::lock_guard lk(mu_);
    woken_ = true;
    cv_.notify_all();
}

}  // namespace testsupport
