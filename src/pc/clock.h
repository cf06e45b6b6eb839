// Clock and timer tick: the PC's time of day, the 18.2 Hz BIOS tick and
// millisecond pauses, all read through one replaceable clock so that tests
// can drive time instead of sleeping.
#pragma once
#include <atomic>
#include <cstdint>

namespace pc {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual uint64_t now_ms() = 0;
    // The same time in microseconds, for the UART's character times.
    virtual uint64_t now_us() { return now_ms() * 1000; }
    // Give the CPU away for about ms milliseconds (real sleep or, in tests,
    // an instant advance of the driven time).
    virtual void sleep_ms(uint32_t ms) = 0;
};

// The clock in use; a steady real-time clock unless a test installed another.
Clock& clock();
// Installs c (nullptr puts the real clock back).
void set_clock(Clock* c);

// A clock that moves only when slept on or advanced; for tests. Device
// threads may read it while the test moves it.
class DrivenClock : public Clock {
public:
    explicit DrivenClock(uint64_t start_ms = 0) : now_us_(start_ms * 1000) {}
    uint64_t now_ms() override { return now_us_ / 1000; }
    uint64_t now_us() override { return now_us_; }
    void sleep_ms(uint32_t ms) override { now_us_ += uint64_t{ms} * 1000; }
    void advance(uint64_t ms) { now_us_ += ms * 1000; }
    void advance_us(uint64_t us) { now_us_ += us; }

private:
    std::atomic<uint64_t> now_us_;
};

// BIOS timer ticks (18.2065 per second) since the clock's start.
uint32_t ticks();
// The length of n BIOS timer ticks in milliseconds, to the nearest: a tick
// is 65536 periods of the 1193182 Hz timer input, about 54.9 ms.
uint64_t ticks_to_ms(uint64_t n);
// Seconds of the time of day, as the run-time's time() gives them.
long time_of_day();
// The clock's time (now_us) at which ticks() next counts on after now_us.
uint64_t next_tick_us(uint64_t now_us);
// Microseconds until ticks() or time_of_day() next changes: a program that
// reads time only through them sees nothing new before then.
uint64_t until_time_moves_us();

}  // namespace pc

// Turbo C style pause in milliseconds. Shows pending screen output first.
void delay(unsigned ms);
