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

}  // namespace
