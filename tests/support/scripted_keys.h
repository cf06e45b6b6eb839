// Scripted keyboard and driven clock for screen tests without a terminal.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "pc/clock.h"
#include "pc/keyboard.h"

namespace testsupport {

// Keys handed out in order; a key pushed with push_at becomes ready only
// when the installed clock reaches its time. A blocking read with nothing
// left gives Esc and marks the script as overrun, so a flow that asks for
// more keys than scripted ends instead of hanging.
class ScriptedKeys : public pc::KeySource {
public:
    void push(uint16_t key) { keys_.push_back({0, key, {}}); }
    // A key typed ahead, before the program asks: a discard drops it.
    void push_typeahead(uint16_t key) { keys_.push_back({0, key, {}, true}); }
    void push_at(uint64_t ms, uint16_t key) { keys_.push_back({ms, key, {}, false}); }
    // Runs check when the program asks for the next key after those pushed
    // so far: the place to look at the screen in the middle of a flow.
    void then(std::function<void()> check) { keys_.push_back({0, 0, std::move(check)}); }
    // Pushes every character of text as its PC key code.
    void type(const std::string& text);
    bool wait(int timeout_ms) override;
    uint16_t read() override;
    // A script's keys count as typed after the prompt they answer, so a
    // discard drops only the leading keys pushed as type-ahead.
    void discard() override;
    size_t left() const { return keys_.size(); }
    bool overrun() const { return overrun_; }
    unsigned reads() const { return reads_; }

private:
    struct Entry {
        uint64_t at;
        uint16_t key;
        std::function<void()> check;
        bool typeahead = false;
    };
    void run_checks();
    std::deque<Entry> keys_;
    bool overrun_ = false;
    bool give_esc_ = false;
    unsigned reads_ = 0;
};

// Installs a driven clock and scripted keys and resets the kit around a test.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    pc::DrivenClock clock_;
    ScriptedKeys keys_;
};

}  // namespace testsupport
