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

#include <atomic>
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
    // per byte even when several landed before it looked. Only a wait that
    // is blocked costs the notifier a system call.
    void notify();

    // Takes one notification that no wait has ended yet, without a system
    // call; false when there is none.
    bool take_pending();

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
    // Notifications not yet taken, and how many waits are (about to be)
    // blocked in ppoll: a notifier writes the descriptor only for those.
    std::atomic<int64_t> pending_{0};
    std::atomic<int> blocked_{0};
    // The descriptor was written since the blocked waits began: one write
    // wakes them all.
    std::atomic<bool> written_{false};
    std::mutex mu_;
    std::vector<Entry> entries_;
    Id last_id_ = 0;
};

// The program's wait set; the device models' events reach it from the
// first call on.
WaitSet& wait_set();

// The pause of a poll that found nothing. Whatever can change the next
// poll's answer ends it at once (each landed byte is one event, so a loop
// taking one byte per key test never waits while bytes are in the ring).
// Time is the one thing that moves without an event: the program reads it
// only as BIOS ticks and seconds of the time of day, so the pause lasts
// until the next of them changes, and kIdleLateNs longer, so that a batch
// of received bytes landing just after a tick wakes the program once, not
// twice. A wait with nothing to wake it then costs some 19 wake-ups a
// second, and no time-out of the program's is seen later than kIdleLateNs.
// True when something fired, false when time moved on.
inline constexpr int64_t kIdleLateNs = 2'000'000;
bool idle_pause(WaitSet& ws);

}  // namespace host
