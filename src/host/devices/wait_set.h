// The one place the program blocks while its loops poll: every descriptor
// whose readiness can change what the next poll sees (the terminal, a
// printer connection being made, a FIFO waiting for its reader), and an
// event that the device models raise (pc::signal_event: a byte landed in
// RBR, a modem-status line moved).
//
//   host::WaitSet& ws = host::wait_set();
//   auto id = ws.watch(fd, POLLOUT);   // while a connect is in progress
//   ...
//   ws.unwatch(id);
//
// A descriptor that stays ready (a finished connect still reports POLLOUT,
// a hung-up tty POLLHUP) makes every wait return at once: watch it only
// while its readiness is news, and unwatch it when the news was taken.
#pragma once
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <span>
#include <vector>

#include "pc/events.h"

namespace host {

class WaitSet {
public:
    using Id = int;

    WaitSet() : event_(eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WaitSet() {
        pc::set_event_listener(nullptr);
        if (event_ >= 0) ::close(event_);
    }
    WaitSet(const WaitSet&) = delete;
    WaitSet& operator=(const WaitSet&) = delete;

    // Any thread. events are poll(2) events (POLLIN, POLLOUT); a wait in
    // progress on another thread sees the new descriptor at once.
    Id watch(int fd, short events) {
        Id id;
        {
            std::lock_guard lk(mu_);
            id = ++last_id_;
            entries_.push_back({id, fd, events});
        }
        notify();
        return id;
    }

    // Any thread; an unknown id is ignored.
    void unwatch(Id id) {
        std::lock_guard lk(mu_);
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    }

    // Any thread: the current or the next wait returns at once. Each call
    // ends one wait, so a loop that takes one byte per wait is woken once
    // per byte even when several landed before it looked.
    void notify() {
        if (event_ < 0) return;
        uint64_t one = 1;
        ssize_t r = ::write(event_, &one, sizeof one);
        (void)r;  // only a counter at its limit refuses, and then a wake-up is pending anyway
    }

    // Blocks until a watched descriptor or one of extra is ready, notify()
    // was called, or timeout_ns passed (negative: no limit). extra's
    // revents are filled in. True when anything fired before the time-out.
    bool wait(int64_t timeout_ns, std::span<pollfd> extra = {}) {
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
            ssize_t r = ::read(event_, &count, sizeof count);  // takes one (semaphore mode)
            (void)r;
        }
        return true;
    }

private:
    struct Entry {
        Id id;
        int fd;
        short events;
    };
    int event_;
    std::mutex mu_;
    std::vector<Entry> entries_;
    Id last_id_ = 0;
};

// The program's wait set; the device models' events reach it from the
// first call on.
inline WaitSet& wait_set() {
    static WaitSet* ws = [] {
        static WaitSet w;
        pc::set_event_listener([] { w.notify(); });
        return &w;
    }();
    return *ws;
}

}  // namespace host
