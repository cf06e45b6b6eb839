// A host line for UART tests: records every byte the program sends and
// answers with scripted replies, like a modem or lookup station on the far
// end.
//
//   auto line = std::make_unique<testsupport::ScriptLine>();
//   testsupport::ScriptLine* far = line.get();
//   far->expect("AT", "OK\r\n");            // once "AT" was sent, answer
//   far->expect("\r", "CONNECT 2400\r\n");  // next step, after the next CR
//   pc::install_uart(1, std::move(line));
//
// Steps run in order, each once (support/step_script.h). Bytes reach RBR at
// the programmed speed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "pc/uart.h"
#include "support/step_script.h"

namespace testsupport {

class ScriptLine : public pc::Line {
public:
    void expect(std::string when, std::string reply);
    // The far end sends bytes now.
    void send(const std::string& bytes);
    // Everything the program has sent so far.
    std::string sent();
    // Waits up to timeout_ms (real time) until sent() contains text.
    bool wait_sent(const std::string& text, int timeout_ms);
    pc::LineSettings settings();
    // Steps not yet fired.
    size_t steps_left();
    // The far end moves its modem lines (CTS, DSR, RI, DCD as MSR bits).
    void set_modem_status(uint8_t msr_bits);
    // Whether the line says its modem lines may move between apply() calls
    // (they may unless told otherwise, a pty's do not), and how often the
    // UART read them.
    void set_modem_status_moves(bool moves);
    size_t modem_status_reads();

    void apply(const pc::LineSettings& s) override;
    size_t read(uint8_t* buf, size_t max) override;
    size_t write(const uint8_t* buf, size_t n) override;
    uint8_t modem_status() override;
    bool modem_status_moves() const override;
    void wait(bool want_read, bool want_write, int64_t timeout_us) override;
    void wake() override;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    StepScript script_;
    std::string sent_;
    pc::LineSettings settings_;
    uint8_t msr_ = pc::kCts | pc::kDsr;
    size_t msr_reads_ = 0;
    std::atomic<bool> msr_moves_{true};
    bool woken_ = false;
};

}  // namespace testsupport
