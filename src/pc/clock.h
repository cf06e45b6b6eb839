// Clock and timer tick: the PC's time of day, the 18.2 Hz BIOS tick and
// millisecond pauses, all read through one replaceable clock so that tests
// can drive time instead of sleeping.
#pragma once
#include <cstdint>

namespace pc {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual uint64_t now_ms() = 0;
    // Give the CPU away for about ms milliseconds (real sleep or, in tests,
    // an instant advance of the driven time).
    virtual void sleep_ms(uint32_t ms) = 0;
};

// The clock in use; a steady real-time clock unless a test installed another.
Clock& clock();
// Installs c (nullptr puts the real clock back).
void set_clock(Clock* c);

// A clock that moves only when slept on or advanced; for tests.
class DrivenClock : public Clock {
public:
    explicit DrivenClock(uint64_t start_ms = 0) : now_(start_ms) {}
    uint64_t now_ms() override { return now_; }
    void sleep_ms(uint32_t ms) override { now_ += ms; }
    void advance(uint64_t ms) { now_ += ms; }
private:
    uint64_t now_;
};

// BIOS timer ticks (18.2065 per second) since the clock's start.
uint32_t ticks();
// The length of n BIOS timer ticks in milliseconds, to the nearest: a tick
// is 65536 periods of the 1193182 Hz timer input, about 54.9 ms.
uint64_t ticks_to_ms(uint64_t n);
// Seconds of the time of day, as the run-time's time() gives them.
long time_of_day();

}  // namespace pc

// Turbo C style pause in milliseconds. Shows pending screen output first.
void delay(unsigned ms);
