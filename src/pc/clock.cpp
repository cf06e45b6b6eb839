#include "pc/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "pc/keyboard.h"

namespace pc {
namespace {

class SteadyClock : public Clock {
public:
    uint64_t now_ms() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<milliseconds>(steady_clock::now() - start_).count());
    }
    uint64_t now_us() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<microseconds>(steady_clock::now() - start_).count());
    }
    void sleep_ms(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

SteadyClock real_clock;
// Device threads read it while a test installs another.
std::atomic<Clock*> current{&real_clock};

}  // namespace

Clock& clock() { return *current.load(); }
void set_clock(Clock* c) { current = c ? c : &real_clock; }

// The 8253 timer's input clock and the divisor the BIOS programs for its
// tick: 1193182 Hz / 65536 = 18.2065 ticks per second.
constexpr uint64_t kTimerHz = 1193182;
constexpr uint64_t kTickPeriods = 65536;

uint32_t ticks() {
    return static_cast<uint32_t>(clock().now_ms() * kTimerHz / (kTickPeriods * 1000));
}

uint64_t ticks_to_ms(uint64_t n) { return (n * kTickPeriods * 1000 + kTimerHz / 2) / kTimerHz; }

uint64_t next_tick_us(uint64_t now_us) {
    // ticks() counts whole milliseconds: the count moves on at the first
    // millisecond that reaches the next tick's timer periods.
    const uint64_t next = now_us / 1000 * kTimerHz / (kTickPeriods * 1000) + 1;
    const uint64_t ms = (next * kTickPeriods * 1000 + kTimerHz - 1) / kTimerHz;
    return ms * 1000;
}

uint64_t until_time_moves_us() {
    Clock* c = current.load();
    const uint64_t now = c->now_us();
    const uint64_t to_tick = next_tick_us(now) - now;
    uint64_t to_second;
    if (c == &real_clock) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        to_second = 1'000'000 - static_cast<uint64_t>(ts.tv_nsec) / 1000;
    } else {
        to_second = 1'000'000 - now % 1'000'000;
    }
    return std::min(to_tick, to_second);
}

long time_of_day() {
    if (current == &real_clock) return static_cast<long>(std::time(nullptr));
    return static_cast<long>(current.load()->now_ms() / 1000);
}

}  // namespace pc

void delay(unsigned ms) {
    pc::run_flush_hook();
    pc::clock().sleep_ms(ms);
}
