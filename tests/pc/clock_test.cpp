#include <gtest/gtest.h>

#include <cstdint>

#include "pc/clock.h"

namespace {

// A BIOS tick is 65536 periods of the 1193182 Hz timer clock (IBM PC
// Technical Reference, 8253 channel 0): 54.9254 ms. Expected values are
// that length times n, rounded to the nearest millisecond.
TEST(Ticks, ToMilliseconds) {
    struct Row {
        uint64_t ticks, ms;
    };
    const Row rows[] = {{0, 0},      {1, 55},     {2, 110},           {18, 989},
                        {180, 9887}, {182, 9996}, {1193182, 65536000}};
    for (const Row& r : rows) EXPECT_EQ(pc::ticks_to_ms(r.ticks), r.ms) << r.ticks << " ticks";
}

TEST(Ticks, CountOfADrivenClock) {
    pc::DrivenClock clk;
    pc::set_clock(&clk);
    struct Row {
        uint64_t ms;
        uint32_t ticks;
    };
    const Row rows[] = {{0, 0}, {54, 0}, {55, 1}, {109, 1}, {110, 2}, {1000, 18}, {3600000, 65543}};
    for (const Row& r : rows) {
        clk.advance(r.ms - clk.now_ms());
        EXPECT_EQ(pc::ticks(), r.ticks) << r.ms << " ms";
    }
    pc::set_clock(nullptr);
}

// The key test sleeps until the next of these moments: one that came a
// millisecond late would show the program a tick or a second late.
TEST(Ticks, NextTickIsTheFirstMillisecondTheCountMovesOn) {
    pc::DrivenClock clk;
    pc::set_clock(&clk);
    auto ticks_at = [&](uint64_t us) {
        clk.advance_us(us - clk.now_us());
        return pc::ticks();
    };
    for (uint64_t ms = 0; ms < 200'000; ms += 7) {
        const uint64_t edge = pc::next_tick_us(ms * 1000 + 999);
        ASSERT_EQ(edge % 1000, 0u) << ms << " ms";
        ASSERT_GT(edge, ms * 1000 + 999) << ms << " ms";
        const uint32_t before = ticks_at(edge - 1);
        ASSERT_EQ(before, ticks_at(ms * 1000)) << ms << " ms";
        ASSERT_EQ(ticks_at(edge), before + 1) << ms << " ms";
    }
    pc::set_clock(nullptr);
}

TEST(Ticks, TimeMovesAtTheNextTickOrSecond) {
    pc::DrivenClock clk;
    pc::set_clock(&clk);
    struct Row {
        uint64_t now_us, wait_us;
    };
    const Row rows[] = {
        {0, 55'000},        // the first tick ends at 55 ms
        {54'999, 1},        // ...
        {55'000, 55'000},   // the second at 110 ms
        {989'000, 11'000},  // tick 18 runs to 1044 ms, the second ends first
        {999'500, 500},     //
        {1'000'000, 44'000},
    };
    for (const Row& r : rows) {
        clk.advance_us(r.now_us - clk.now_us());
        EXPECT_EQ(pc::until_time_moves_us(), r.wait_us) << r.now_us << " us";
    }
    pc::set_clock(nullptr);
}

}  // namespace
