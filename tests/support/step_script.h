// A scripted far end's replies: each step's reply is queued once the bytes
// the program sent since the step before contain the step's text. Behind
// the lookup tests' line and the UART tests' host line alike.
#pragma once
#include <cstddef>
#include <deque>
#include <string>

namespace testsupport {

// Replies queued for the program once the bytes it sent since the previous
// reply contain a step's text (an empty text: at once).
class StepScript {
public:
    void on(std::string when, std::string reply) {
        steps_.push_back({std::move(when), std::move(reply)});
        run();
    }
    // Notes bytes the program sent; queues the replies they complete.
    void sent(const std::string& s) {
        since_ += s;
        run();
    }
    bool done() const { return steps_.empty(); }
    size_t steps_left() const { return steps_.size(); }
    // What the program has yet to receive.
    std::deque<char> queue;

private:
    void run() {
        while (!steps_.empty() && since_.find(steps_.front().when) != std::string::npos) {
            queue.insert(queue.end(), steps_.front().reply.begin(), steps_.front().reply.end());
            steps_.pop_front();
            since_.clear();
        }
    }
    struct Step {
        std::string when, reply;
    };
    std::deque<Step> steps_;
    std::string since_;
};

}  // namespace testsupport
