// A Line for tests: records every byte the program sends and answers with
// scripted replies, like a modem or lookup station on the far end.
//
//   auto line = std::make_unique<pc::ScriptLine>();
//   pc::ScriptLine* far = line.get();
//   far->expect("AT", "OK\r\n");            // once "AT" was sent, answer
//   far->expect("\r", "CONNECT 2400\r\n");  // next step, after the next CR
//   pc::install_uart(1, std::move(line));
//
// Steps run in order, each once: a step waits until the bytes sent since
// the previous step fired contain its text (an empty text fires at once),
// then the reply is queued. Bytes reach RBR at the programmed speed.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pc/uart.h"

namespace pc {

class ScriptLine : public Line {
public:
    void expect(std::string when, std::string reply);
    // The far end sends bytes now.
    void send(const std::string& bytes);
    // Everything the program has sent so far.
    std::string sent();
    // Waits up to timeout_ms (real time) until sent() contains text.
    bool wait_sent(const std::string& text, int timeout_ms);
    LineSettings settings();
    // Steps not yet fired.
    size_t steps_left();
    void set_modem_status(uint8_t msr_bits);
    // Off: each byte lands as soon as RBR is free.
    void set_paced(bool on);

    void apply(const LineSettings& s) override;
    size_t read(uint8_t* buf, size_t max) override;
    size_t write(const uint8_t* buf, size_t n) override;
    uint8_t modem_status() override;
    void wait(bool want_read, bool want_write, int64_t timeout_us) override;
    void wake() override;
    bool paced() const override;

private:
    void run_steps();  // with mu_ held
    struct Step { std::string when, reply; };
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Step> steps_;
    std::deque<uint8_t> to_program_;
    std::string sent_, since_step_;
    LineSettings settings_;
    uint8_t msr_ = kCts | kDsr;
    bool paced_ = true;
    bool woken_ = false;
};

}  // namespace pc
