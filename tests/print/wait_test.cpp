// The wait for a printer that is not ready, with a scripted back-end and a
// driven clock: the bell keeps a PC's cadence (every 2001st poll at about
// 1 ms a poll, so about every two seconds), Esc ends the wait when it is
// typed, and the time between polls is spent waiting on the keyboard and on
// what can make the printer ready.
#include <gtest/gtest.h>

#include <vector>

#include "kit/display.h"
#include "kit/kit.h"
#include "print/fprintjr.h"
#include "print_fixture.h"
#include "settings/record.h"

namespace {

class PrinterWait : public printtest::PrintTest {
protected:
    int print() {
        set_lines({"A", "123 MAIN ST", "SPRINGFIELD IL 62704-1234"});
        return zavo::fprintjr(addr_, "Y");
    }
};

TEST_F(PrinterWait, BellAboutEveryTwoSecondsAndEscWhenTyped) {
    struct Row {
        const char* name;
        uint8_t status;
        bool absent;
        uint64_t esc_at;
        unsigned bells;
    };
    const Row rows[] = {
        {"busy", 0x10, false, 1900, 0},          {"busy", 0x10, false, 2100, 1},
        {"off line", 0x30, false, 5900, 2},      {"off line", 0x30, false, 6100, 3},
        {"fault", 0x18, false, 4100, 2},         {"no printer mapped", 0, true, 1900, 0},
        {"no printer mapped", 0, true, 6100, 3},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(testing::Message()
                     << "row " << i << ": " << r.name << ", Esc at " << r.esc_at << " ms");
        if (r.absent) {
            pc::set_printer(0, nullptr);
        } else {
            lpt1_ = install(0);
            lpt1_->script = [s = r.status](int) { return s; };
        }
        kit::sounds() = {};
        const uint64_t t0 = clock_.now_ms();
        keys_.push_at(t0 + r.esc_at, pc::key::Esc);
        EXPECT_EQ(print(), -1);
        EXPECT_EQ(kit::sounds().bells, r.bells);
        EXPECT_EQ(clock_.now_ms() - t0, r.esc_at) << "the wait ends when Esc comes";
        EXPECT_EQ(keys_.left(), 0u);
        if (!r.absent) {
            EXPECT_TRUE(lpt1_->bytes.empty());
        }
    }
}

// Records what each wait watched besides the keyboard.
class WatchingKeys : public testsupport::ScriptedKeys {
public:
    bool wait_with(int timeout_ms, pc::Watch* w, int n) override {
        if (timeout_ms > 0)
            waits.push_back({timeout_ms, n > 0 ? w[0].fd : -1, n > 0 ? w[0].events : short(0)});
        return ScriptedKeys::wait_with(timeout_ms, w, n);
    }
    struct Wait {
        int ms;
        int fd;
        short events;
    };
    std::vector<Wait> waits;
};

TEST_F(PrinterWait, TimeBetweenPollsIsAWaitOnTheBackEndsReadiness) {
    WatchingKeys keys;
    pc::set_key_source(&keys);
    lpt1_->script = [](int n) -> uint8_t { return n < 4000 ? 0x10 : 0x90; };  // busy for 2000 polls
    lpt1_->watch = {42, pc::kWatchOut, 0};
    const uint64_t t0 = clock_.now_ms();
    EXPECT_EQ(print(), 0);
    pc::set_key_source(&keys_);
    const uint64_t waited = clock_.now_ms() - t0 - 500;  // less the pause after the reset
    EXPECT_GE(waited, 1900u);
    EXPECT_LE(waited, 2100u);
    ASSERT_FALSE(keys.waits.empty());
    unsigned total = 0;
    for (const auto& w : keys.waits) {
        EXPECT_EQ(w.fd, 42);
        EXPECT_EQ(w.events, pc::kWatchOut);
        EXPECT_GE(w.ms, 10) << "no short sleeps: the loop does not wake 2000 times a second";
        total += static_cast<unsigned>(w.ms);
    }
    EXPECT_LE(keys.waits.size(), 200u) << total << " ms in " << keys.waits.size() << " waits";
}

}  // namespace
