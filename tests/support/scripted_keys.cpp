#include "support/scripted_keys.h"

#include "kit/kit.h"

namespace testsupport {

void ScriptedKeys::type(const std::string& text) {
    for (char c : text) push(pc::key::of_char(c));
}

void ScriptedKeys::run_checks() {
    while (!keys_.empty() && keys_.front().check) {
        auto check = std::move(keys_.front().check);
        keys_.pop_front();
        check();
    }
}

bool ScriptedKeys::wait(int timeout_ms) {
    if (give_esc_) return true;
    run_checks();
    pc::Clock& clk = pc::clock();
    if (keys_.empty()) {
        if (timeout_ms < 0) {
            overrun_ = true;
            give_esc_ = true;
            return true;
        }
        clk.sleep_ms(static_cast<uint32_t>(timeout_ms));
        return false;
    }
    uint64_t now = clk.now_ms();
    uint64_t at = keys_.front().at;
    if (at <= now) return true;
    uint64_t gap = at - now;
    if (timeout_ms >= 0 && gap > static_cast<uint64_t>(timeout_ms)) {
        clk.sleep_ms(static_cast<uint32_t>(timeout_ms));
        return false;
    }
    clk.sleep_ms(static_cast<uint32_t>(gap));
    return true;
}

void ScriptedKeys::discard() {
    while (!keys_.empty() && keys_.front().typeahead) keys_.pop_front();
}

uint16_t ScriptedKeys::read() {
    ++reads_;
    if (give_esc_) {
        give_esc_ = false;
        return pc::key::Esc;
    }
    uint16_t k = keys_.front().key;
    keys_.pop_front();
    return k;
}

void KitTest::SetUp() {
    pc::set_clock(&clock_);
    pc::set_key_source(&keys_);
    kit_reset();
}

void KitTest::TearDown() {
    kit_reset();
    pc::set_key_source(nullptr);
    pc::set_clock(nullptr);
}

}  // namespace testsupport
