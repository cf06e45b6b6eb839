// One call at a time for many threads: while one thread makes the call,
// the others that need it wait for its result instead of making their own.
// The next need after a result makes a new call.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace station {

template <class Result>
class SharedCall {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // `make`'s result, or that of the call another thread has running;
    // nothing when `deadline` passes while waiting for it. An exception
    // out of `make` goes to its caller, and a result `only_the_makers`
    // calls its maker's alone stays with it: a waiter then makes the call
    // (one of them; the others wait for its result).
    std::optional<Result> run(Deadline deadline, const std::function<Result()>& make,
                              const std::function<bool(const Result&)>& only_the_makers = {}) {
        std::unique_lock<std::mutex> lk(mu_);
        if (running_) {
            const long round = round_;
            ++waiting_;
            const bool done =
                done_.wait_until(lk, deadline, [&] { return round_ != round && !running_; });
            --waiting_;
            if (!done) return std::nullopt;
            // A result that held for its maker alone (its own budget ran
            // out) is not the waiter's: it makes the call itself.
            if (last_ && !(only_the_makers && only_the_makers(*last_))) return last_;
        }
        running_ = true;
        lk.unlock();
        // The call is released on every way out, a throw included.
        struct Release {
            SharedCall& c;
            std::optional<Result> result;
            ~Release() {
                {
                    std::lock_guard<std::mutex> g(c.mu_);
                    c.running_ = false;
                    ++c.round_;
                    c.last_ = std::move(result);
                }
                c.done_.notify_all();
            }
        } release{*this, std::nullopt};
        release.result = make();
        return release.result;
    }

    // Threads waiting for a result now (for the tests).
    int waiting() {
        std::lock_guard<std::mutex> g(mu_);
        return waiting_;
    }

private:
    std::mutex mu_;
    std::condition_variable done_;
    bool running_ = false;
    long round_ = 0;
    int waiting_ = 0;
    std::optional<Result> last_;  // of the last call; none after a throw
};

}  // namespace station
