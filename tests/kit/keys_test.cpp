// Key waits, the speaker and the bell.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "pc/clock.h"
#include "support/scripted_keys.h"

namespace {

namespace key = pc::key;

// The tests share the scripted queue keys_ and the simulated clock_ of the base fixture, so waits
// cost no real time.
class Keys : public testsupport::KitTest {};

// F1 and F2 are already waiting when waitkey is called and must not satisfy it; only the Enter due
// at 1000 ms may.
TEST_F(Keys, WaitkeyDiscardsWaitingKeysFirst) {
    keys_.push_typeahead(key::F1);
    keys_.push_typeahead(key::F2);
    keys_.push_at(1000, key::Enter);
    EXPECT_EQ(waitkey(), key::Enter);
    EXPECT_GE(clock_.now_ms(), 1000u);

    keys_.push(key::F3);
    keys_.push(key::F5);
    EXPECT_EQ(getxch(), key::F3) << "getxch takes keys in order";
    EXPECT_EQ(getxch(), key::F5);
}

TEST_F(Keys, WaitkeytWaitsAtMostItsTicks) {
    // 180 ticks of 65536 / 1193182 s each: 9886 ms.
    EXPECT_EQ(waitkeyt(180), -1);
    // The bounds leave some room around 9886 ms, so the test does not depend on how ticks are
    // rounded.
    EXPECT_GE(clock_.now_ms(), 9860u);
    EXPECT_LE(clock_.now_ms(), 9950u);

    // The first wait has already moved the clock, so the second key's time is set relative to now.
    uint64_t start = clock_.now_ms();
    keys_.push_typeahead(key::F1);  // waiting before the call: discarded
    keys_.push_at(start + 5000, key::Space);
    EXPECT_EQ(waitkeyt(180), key::Space);
    EXPECT_EQ(clock_.now_ms(), start + 5000);
    EXPECT_EQ(keys_.left(), 0u);
}

// Records what reaches the display, so the tests can compare it with the kit's own counters.
class ToneDisplay : public kit::Display {
public:
    unsigned bells = 0, divisor = 0, ticks = 0;
    void present(const kit::Screen&, int, int, bool) override {}
    void bell() override { ++bells; }
    void tone(unsigned d, unsigned t) override {
        divisor = d;
        ticks = t;
    }
};

TEST_F(Keys, SoundAndBell) {
    ToneDisplay d;
    kit::set_display(&d);
    sound_(220, 2);
    EXPECT_EQ(kit::sounds().tones, 1u);
    EXPECT_EQ(d.divisor, 220u);
    EXPECT_EQ(d.ticks, 2u);
    // sound_ returns only after the tone's duration has passed on the clock: 2 * 55 = 110.
    EXPECT_EQ(clock_.now_ms(), 110u) << "two ticks of 55 ms";
    _stdoutch('A');
    EXPECT_EQ(kit::sounds().bells, 0u);
    // Character 7 is the ASCII bell; the 'A' before it shows that ordinary output does not ring.
    _stdoutch(7);
    EXPECT_EQ(kit::sounds().bells, 1u);
    EXPECT_EQ(d.bells, 1u);
    // Detaches the display, a local object, before it goes out of scope.
    kit::set_display(nullptr);
    _stdoutch(7);  // without a display the count still goes up
    EXPECT_EQ(kit::sounds().bells, 2u);
    kit_reset();
    EXPECT_EQ(kit::sounds().bells, 0u);
    EXPECT_EQ(kit::sounds().tones, 0u);
}

}  // namespace
