#include "pc/clock.h"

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

long time_of_day() {
    if (current == &real_clock) return static_cast<long>(std::time(nullptr));
    return static_cast<long>(current.load()->now_ms() / 1000);
}

}  // namespace pc

void delay(unsigned ms) {
    pc::run_flush_hook();
    pc::clock().sleep_ms(ms);
}
