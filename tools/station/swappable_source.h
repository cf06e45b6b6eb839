// The answer source that a reload (SIGHUP) replaces: a query in progress
// finishes with the source it began with, the next one takes the new; the
// old source goes when its last query is done.
#pragma once
#include <memory>
#include <mutex>
#include <utility>

#include "answer_source.h"

namespace station {

class SwappableSource : public AnswerSource {
public:
    explicit SwappableSource(std::shared_ptr<AnswerSource> s) : current_(std::move(s)) {}
    void replace(std::shared_ptr<AnswerSource> s) {
        {
            std::lock_guard<std::mutex> g(mu_);
            current_.swap(s);
        }
        // s, the old source, is let go here, outside the lock.
    }
    Reply answer(const std::vector<std::string>& addr) override { return now()->answer(addr); }
    std::vector<std::string> entries(const std::vector<std::string>& addr) override {
        return now()->entries(addr);
    }

private:
    std::shared_ptr<AnswerSource> now() {
        std::lock_guard<std::mutex> g(mu_);
        return current_;
    }
    std::mutex mu_;
    std::shared_ptr<AnswerSource> current_;
};

}  // namespace station
