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

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace host {

class WaitSet {
public:
    using Id = int;

    WaitSet();
    ~WaitSet();
    WaitSet(const WaitSet&) = delete;
    WaitSet& operator=(const WaitSet&) = delete;

    // Any thread. events are poll(2) events (POLLIN, POLLOUT); a wait in
    // progress on another thread sees the new descriptor at once.
    Id watch(int fd, short events);
    // Any thread; an unknown id is ignored.
    void unwatch(Id id);

    // Any thread: the current or the next wait returns at once. Each call
    // ends one wait, so a loop that takes one byte per wait is woken once
    // per byte even when several landed before it looked.
    void notify();

    // Blocks until a watched descriptor or one of extra is ready, notify()
    // was called, or timeout_ns passed (negative: no limit). extra's
    // revents are filled in. True when anything fired before the time-out.
    bool wait(int64_t timeout_ns, std::span<pollfd> extra = {});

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
WaitSet& wait_set();

// The pause of a poll that found nothing: a loop polling as a PC program
// does (one received byte per key test) asks again at once, so the first
// pauses are short and the pause doubles while nothing happens, up to a
// few milliseconds; whatever fires ends it at once.
class IdlePause {
public:
    static constexpr int64_t kFirstNs = 250'000;
    static constexpr int64_t kLongestNs = 4'000'000;

    explicit IdlePause(WaitSet& ws) : ws_(&ws) {}
    // One more poll found nothing: waits. True when something fired (the
    // next pause is short again), false when the pause ran out.
    bool wait();
    // A poll found something.
    void reset() { pause_ns_ = kFirstNs; }

private:
    WaitSet* ws_;
    int64_t pause_ns_ = kFirstNs;
};

}  // namespace host
