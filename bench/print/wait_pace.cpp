// Pace of the print job's wait loop on a printer that never gets ready
// (a raw socket port where nothing listens): polls a second, seconds
// between bells, and CPU used while waiting. A PC rings about every 2 s.
//
//   bench_print_wait [seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "host/devices/printers.h"
#include "kit/display.h"
#include "kit/kit.h"
#include "pc/keyboard.h"
#include "pc/printer.h"
#include "print/fprintjr.h"
#include "settings/record.h"

namespace {

using Steady = std::chrono::steady_clock;

// No keys until the time is up, then Esc.
class EscAfter : public pc::KeySource {
public:
    explicit EscAfter(double s)
        : end_(Steady::now() +
               std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(s))) {}
    // Sleeps as a keyboard wait does, until the time is up at the latest.
    bool wait(int timeout_ms) override {
        auto until = timeout_ms < 0
                         ? end_
                         : std::min(end_, Steady::now() + std::chrono::milliseconds(timeout_ms));
        std::this_thread::sleep_until(until);
        return Steady::now() >= end_;
    }
    uint16_t read() override { return pc::key::Esc; }

private:
    Steady::time_point end_;
};

// Counts the polls: one status reading in two.
class Counting : public pc::PrinterBackend {
public:
    explicit Counting(std::unique_ptr<pc::PrinterBackend> p) : p_(std::move(p)) {}
    uint8_t status() override {
        ++reads;
        return p_->status();
    }
    std::string write(uint8_t b) override { return p_->write(b); }
    long reads = 0;

private:
    std::unique_ptr<pc::PrinterBackend> p_;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 9.0;
    auto counting = std::make_unique<Counting>(host::make_printer(1, "tcp:127.0.0.1:9"));
    Counting* c = counting.get();
    pc::set_printer(0, std::move(counting));
    EscAfter keys(seconds);
    pc::set_key_source(&keys);
    zavo::port = 1;
    static char l1[57] = "Vellicor Software", l2[57] = "123 MAIN ST",
                l3[57] = "SPRINGFIELD IL 62704-1234";
    char* addr[8] = {l1, l2, l3, nullptr, nullptr, nullptr, nullptr, nullptr};
    std::clock_t cpu0 = std::clock();
    auto t0 = Steady::now();
    int r = zavo::fprintjr(addr, "Y");
    double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    unsigned bells = kit::sounds().bells;
    std::printf("result %d after %.2f s\n", r, wall);
    std::printf("polls: %ld (%.0f a second, %.3f ms each)\n", c->reads / 2, c->reads / 2 / wall,
                wall * 1000 / (c->reads / 2.0));
    std::printf("bells: %u, one every 2001 polls = %.2f s\n", bells,
                2001 * wall / (c->reads / 2.0));
    std::printf("CPU: %.2f s of %.2f s (%.1f%%)\n", cpu, wall, 100 * cpu / wall);
    return 0;
}
