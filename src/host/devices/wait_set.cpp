#include "host/devices/wait_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "pc/clock.h"
#include "pc/events.h"

namespace host {

// The count of notifications lives in pending_; the descriptor only wakes a
// wait that is blocked, and a wait empties it when it returns.
WaitSet::WaitSet() : event_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WaitSet::~WaitSet() {
    if (event_ >= 0) ::close(event_);
}

WaitSet::Id WaitSet::watch(int fd, short events) {
    Id id;
    {
        std::lock_guard lk(mu_);
        id = ++last_id_;
        entries_.push_back({id, fd, events});
    }
    notify();
    return id;
}

void WaitSet::unwatch(Id id) {
    std::lock_guard lk(mu_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void WaitSet::notify() {
    // Sequentially consistent on both sides: either the wait sees the new
    // count before it blocks, or this sees the wait blocked and wakes it.
    pending_.fetch_add(1);
    if (event_ < 0 || blocked_.load() == 0 || written_.exchange(true)) return;
    uint64_t one = 1;
    ssize_t r = ::write(event_, &one, sizeof one);
    (void)r;  // only a counter at its limit refuses, and then a wake-up is pending anyway
}

bool WaitSet::take_pending() {
    int64_t n = pending_.load();
    while (n > 0)
        if (pending_.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

bool WaitSet::wait(int64_t timeout_ns, std::span<pollfd> extra) {
    // With extra descriptors to report, the poll runs even when a
    // notification is pending (with no time to wait).
    if (extra.empty() && take_pending()) return true;
    blocked_.fetch_add(1);
    if (extra.empty() && take_pending()) {
        blocked_.fetch_sub(1);
        return true;
    }
    if (!extra.empty() && pending_.load() > 0) timeout_ns = 0;
    const auto started = std::chrono::steady_clock::now();
    // A few descriptors at a time: the usual wait takes no allocation.
    std::array<pollfd, 8> few;
    std::vector<pollfd> many;
    std::span<pollfd> p;
    {
        std::lock_guard lk(mu_);
        size_t count = 1 + entries_.size() + extra.size();
        if (count <= few.size()) {
            p = std::span(few).first(count);
        } else {
            many.resize(count);
            p = many;
        }
        size_t at = 0;
        p[at++] = {event_, POLLIN, 0};
        for (const Entry& e : entries_) p[at++] = {e.fd, e.events, 0};
    }
    const size_t first_extra = p.size() - extra.size();
    for (size_t i = 0; i < extra.size(); ++i)
        p[first_extra + i] = {extra[i].fd, extra[i].events, 0};
    timespec ts{};
    timespec* limit = nullptr;
    if (timeout_ns >= 0) {
        ts.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
        limit = &ts;
    }
    int n = ::ppoll(p.data(), p.size(), limit, nullptr);
    int err = errno;
    blocked_.fetch_sub(1);
    written_.store(false);
    if (n > 0 && (p[0].revents & POLLIN)) {
        uint64_t count;
        ssize_t r = ::read(event_, &count, sizeof count);  // empties it
        (void)r;
    }
    for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = p[first_extra + i].revents;
    bool other = false;
    for (size_t i = 1; i < p.size(); ++i) other = other || p[i].revents;
    if (take_pending()) return true;
    if (n < 0) return err == EINTR;  // a signal is news too (SIGWINCH)
    if (n > 0 && !other) {
        // Only a late write for a wait that had already returned: this one
        // waits on for what is left of its time.
        if (timeout_ns < 0) return wait(timeout_ns, extra);
        int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        if (spent < timeout_ns) return wait(timeout_ns - spent, extra);
    }
    return other;
}

WaitSet& wait_set() {
    // Never destroyed: device threads may still signal while the process ends.
    static WaitSet* const ws = [] {
        auto* w = new WaitSet;
        pc::set_event_listener([] { wait_set().notify(); });
        return w;
    }();
    return *ws;
}

bool idle_pause(WaitSet& ws) {
    return ws.wait(static_cast<int64_t>(pc::until_time_moves_us()) * 1000 + kIdleLateNs);
}

}  // namespace host
