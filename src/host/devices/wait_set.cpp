#include "host/devices/wait_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "pc/events.h"

namespace host {

// Semaphore mode: each notify() adds one and each wait that sees it takes
// one, so no wake-up is lost when two come before a wait.
WaitSet::WaitSet() : event_(eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC)) {}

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
    if (event_ < 0) return;
    uint64_t one = 1;
    ssize_t r = ::write(event_, &one, sizeof one);
    (void)r;  // only a counter at its limit refuses, and then a wake-up is pending anyway
}

bool WaitSet::wait(int64_t timeout_ns, std::span<pollfd> extra) {
    std::vector<pollfd> p;
    {
        std::lock_guard lk(mu_);
        p.reserve(1 + entries_.size() + extra.size());
        p.push_back({event_, POLLIN, 0});
        for (const Entry& e : entries_) p.push_back({e.fd, e.events, 0});
    }
    const size_t first_extra = p.size();
    for (const pollfd& e : extra) p.push_back({e.fd, e.events, 0});
    timespec ts{};
    timespec* limit = nullptr;
    if (timeout_ns >= 0) {
        ts.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
        limit = &ts;
    }
    int n = ::ppoll(p.data(), p.size(), limit, nullptr);
    if (n < 0) return errno == EINTR;  // a signal is news too (SIGWINCH)
    for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = p[first_extra + i].revents;
    if (n == 0) return false;
    if (p[0].revents & POLLIN) {
        uint64_t count;
        ssize_t r = ::read(event_, &count, sizeof count);  // takes one
        (void)r;
    }
    return true;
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

bool IdlePause::wait() {
    if (ws_->wait(pause_ns_)) {
        reset();
        return true;
    }
    pause_ns_ = std::min(pause_ns_ * 2, kLongestNs);
    return false;
}

}  // namespace host
