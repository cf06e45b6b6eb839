/*
 * Plays the far end of a serial line from memory, with one mutex over its state. Bytes given to
 * write() join a full record and a second buffer that run_steps() matches against the front step;
 * a match queues its reply, which read() later drains. Blocked callers share one condition
 * variable, so each rechecks its own condition after a notify.
 */
#include "pc/script_line.h"

#include <chrono>

namespace pc {

void ScriptLine::expect(std::string when, std::string reply) {
    std::lock_guard lk(mu_);
    steps_.push_back({std::move(when), std::move(reply)});
    // Bytes written since the last step fired already count, so a step added late can fire here.
    run_steps();
    cv_.notify_all();
}

void ScriptLine::send(const std::string& bytes) {
    std::lock_guard lk(mu_);
    to_program_.insert(to_program_.end(), bytes.begin(), bytes.end());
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

LineSettings ScriptLine::settings() {
    std::lock_guard lk(mu_);
    return settings_;
}

size_t ScriptLine::steps_left() {
    std::lock_guard lk(mu_);
    return steps_.size();
}

void ScriptLine::set_modem_status(uint8_t msr_bits) {
    std::lock_guard lk(mu_);
    // Keeps the upper four bits: 0x3F is stored as 0x30.
    msr_ = msr_bits & 0xF0;
}

void ScriptLine::set_paced(bool on) {
    std::lock_guard lk(mu_);
    paced_ = on;
}

bool ScriptLine::paced() const {
    std::lock_guard lk(mu_);
    return paced_;
}

void ScriptLine::apply(const LineSettings& s) {
    std::lock_guard lk(mu_);
    settings_ = s;
    cv_.notify_all();
}

size_t ScriptLine::read(uint8_t* buf, size_t max) {
    std::lock_guard lk(mu_);
    size_t n = 0;
    while (n < max && !to_program_.empty()) {
        buf[n++] = to_program_.front();
        to_program_.pop_front();
    }
    return n;
}

size_t ScriptLine::write(const uint8_t* buf, size_t n) {
    std::lock_guard lk(mu_);
    sent_.append(reinterpret_cast<const char*>(buf), n);
    since_step_.append(reinterpret_cast<const char*>(buf), n);
    run_steps();
    cv_.notify_all();
    return n;
}

void ScriptLine::run_steps() {
    while (!steps_.empty()) {
        const Step& s = steps_.front();
        if (!s.when.empty() && since_step_.find(s.when) == std::string::npos) return;
        to_program_.insert(to_program_.end(), s.reply.begin(), s.reply.end());
        // Bytes after the match go too: with steps "AT" and "\r", one write of "AT\r" fires only
        // the first.
        since_step_.clear();
        // s refers to this element, so its reply must be copied before the pop.
        steps_.pop_front();
    }
}

uint8_t ScriptLine::modem_status() {
    std::lock_guard lk(mu_);
    return msr_;
}

void ScriptLine::wait(bool want_read, bool, int64_t timeout_us) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::microseconds(timeout_us),
                 [&] { return woken_ || (want_read && !to_program_.empty()); });
    // Cleared only here, so a wake() that came before wait() still ends it.
    woken_ = false;
}

void ScriptLine::wake() {
    std::lock_guard lk(mu_);
    woken_ = true;
    cv_.notify_all();
}

}  // namespace pc
