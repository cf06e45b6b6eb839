// The wait set counts notifications without a system call while nobody is
// blocked: each notify() from any thread must end exactly one wait, whether
// it comes before the wait, while it blocks, or in the moment between.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/devices/wait_set.h"

namespace {

using namespace std::chrono;

TEST(WaitSet, EveryNotificationEndsExactlyOneWait) {
    struct Row {
        const char* name;
        int notifications;
        int spacing_us;  // between notifications: 0 sends them in bursts
    } rows[] = {{"burst", 20000, 0}, {"spaced", 400, 200}, {"slow", 40, 3000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host::WaitSet ws;
        std::atomic<bool> go{false};
        std::thread notifier([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < r.notifications; ++i) {
                ws.notify();
                if (r.spacing_us) std::this_thread::sleep_for(microseconds(r.spacing_us));
            }
        });
        go = true;
        int woken = 0, ran_out = 0;
        double longest_s = 0;
        // A lost wake-up shows as a wait that runs out although
        // notifications are still owed, or one that sleeps on while a
        // notification is pending and ends only with its time-out.
        while (woken < r.notifications && ran_out < 3) {
            auto t0 = steady_clock::now();
            if (ws.wait(duration_cast<nanoseconds>(seconds(2)).count()))
                ++woken;
            else
                ++ran_out;
            longest_s = std::max(longest_s, duration<double>(steady_clock::now() - t0).count());
        }
        notifier.join();
        EXPECT_EQ(woken, r.notifications);
        EXPECT_EQ(ran_out, 0);
        EXPECT_LT(longest_s, 1.0) << "a wait slept on a pending notification";
        EXPECT_FALSE(ws.wait(0)) << "more waits ended than there were notifications";
    }
}

// Whichever descriptor is ready ends the wait, however many are watched
// and passed beside them, and each extra one reports its own readiness.
TEST(WaitSet, ReadyDescriptorEndsTheWaitAmongMany) {
    struct Row {
        int watched, extra;
        bool ready_is_extra;  // else the last watched one is ready
    } rows[] = {{1, 0, false}, {2, 1, true},  {6, 1, false},
                {7, 1, true},  {12, 3, true}, {12, 3, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.watched << " watched, " << r.extra << " extra, ready: "
                                        << (r.ready_is_extra ? "last extra" : "last watched"));
        host::WaitSet ws;
        std::vector<std::array<int, 2>> pipes(static_cast<size_t>(r.watched + r.extra));
        for (auto& p : pipes) ASSERT_EQ(pipe2(p.data(), O_NONBLOCK | O_CLOEXEC), 0);
        std::vector<host::WaitSet::Id> ids;
        for (int i = 0; i < r.watched; ++i) ids.push_back(ws.watch(pipes[i][0], POLLIN));
        std::vector<pollfd> extra;
        for (int i = 0; i < r.extra; ++i) extra.push_back({pipes[r.watched + i][0], POLLIN, 0});
        while (ws.take_pending()) {
        }  // watch() notifies
        int ready = r.ready_is_extra ? r.watched + r.extra - 1 : r.watched - 1;
        ASSERT_EQ(write(pipes[ready][1], "x", 1), 1);
        EXPECT_TRUE(ws.wait(duration_cast<nanoseconds>(seconds(5)).count(), extra));
        for (int i = 0; i < r.extra; ++i)
            EXPECT_EQ((extra[i].revents & POLLIN) != 0, r.watched + i == ready) << "extra " << i;
        for (host::WaitSet::Id id : ids) ws.unwatch(id);
        for (auto& p : pipes) {
            close(p[0]);
            close(p[1]);
        }
    }
}

TEST(WaitSet, PendingNotificationsAreTakenOneByOne) {
    host::WaitSet ws;
    EXPECT_FALSE(ws.take_pending());
    for (int i = 0; i < 3; ++i) ws.notify();
    EXPECT_TRUE(ws.take_pending());
    EXPECT_TRUE(ws.wait(0));
    EXPECT_TRUE(ws.take_pending());
    EXPECT_FALSE(ws.take_pending());
    EXPECT_FALSE(ws.wait(0));
}

}  // namespace
