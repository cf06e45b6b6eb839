#include "pc/pic.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/pic_registers.h"
#include "pc/ports.h"

namespace pc {
namespace {

using namespace pic;

// IRQ 3, 4, 5 and 7 masked: the serial and parallel lines a DOS PC leaves
// off until a driver claims them.
constexpr uint8_t kPowerOnMask = irq_bit(3) | irq_bit(4) | irq_bit(5) | irq_bit(7);

thread_local bool dispatching = false;

class Pic : public IoDevice {
public:
    Pic() { map_ports(kBase, kPorts, this); }
    ~Pic() override {
        unmap_ports(this);
        {
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (helper_.joinable()) helper_.join();
    }

    uint8_t in(uint16_t off) override {
        std::lock_guard lk(mu_);
        if (off == kData) return imr_;
        return read_isr_ ? isr_ : irr_;
    }

    void out(uint16_t off, uint8_t v) override {
        // Only a port write (a mask or an end of interrupt) can free a
        // request for the helper to deliver: it starts with the first one,
        // not with the program.
        std::call_once(helper_started_, [this] { helper_ = std::thread([this] { run(); }); });
        {
            std::lock_guard lk(mu_);
            if (off == kData) {
                imr_ = v;  // OCW1
            } else if (v & kIcw1) {
                // ICW1: a re-initialisation; the PC's vector base and
                // cascade wiring stay as they are.
                irr_ = isr_ = 0;
            } else if ((v & kOcwSelect) == kOcw3) {
                if (v & kOcw3Rr) read_isr_ = (v & kOcw3Ris) != 0;  // read select
            } else if ((v & kOcw2Command) == kOcw2Eoi) {
                // A non-specific EOI ends the highest-priority request in
                // service.
                for (int n = 0; n < kLines; ++n)
                    if (isr_ & irq_bit(n)) {
                        isr_ &= static_cast<uint8_t>(~irq_bit(n));
                        break;
                    }
            } else if ((v & kOcw2Command) == kOcw2SpecificEoi) {
                isr_ &= static_cast<uint8_t>(~irq_bit(v & kOcw2Level));
            }
        }
        // A thread inside dispatch() looks again after its handler returns;
        // only changes made elsewhere need the helper.
        if (!dispatching) cv_.notify_one();
    }

    void raise(int line) {
        {
            std::lock_guard lk(mu_);
            irr_ |= irq_bit(line);
        }
        dispatch();
    }

    // Delivers every request that is allowed, one after another, each
    // under the interrupt lock.
    void dispatch() {
        for (;;) {
            {
                std::lock_guard lk(mu_);
                if (next_locked() < 0) return;
            }
            disable();
            int line;
            {
                std::lock_guard lk(mu_);
                line = next_locked();
                if (line >= 0) {
                    irr_ &= static_cast<uint8_t>(~irq_bit(line));
                    isr_ |= irq_bit(line);
                }
            }
            if (line >= 0) {
                bool outer = dispatching;
                dispatching = true;
                if (isr_t h = getvect(kVectorBase + line)) {
                    h();
                } else {
                    std::lock_guard lk(mu_);
                    isr_ &= static_cast<uint8_t>(~irq_bit(line));
                }
                dispatching = outer;
            }
            enable();
        }
    }

    uint8_t mask() {
        std::lock_guard lk(mu_);
        return imr_;
    }
    uint8_t in_service() {
        std::lock_guard lk(mu_);
        return isr_;
    }
    void reset() {
        std::lock_guard lk(mu_);
        imr_ = kPowerOnMask;
        irr_ = isr_ = 0;
        read_isr_ = false;
    }

private:
    int next_locked() const {
        uint8_t ready = irr_ & static_cast<uint8_t>(~imr_);
        for (int n = 0; n < kLines; ++n) {
            if (isr_ & irq_bit(n)) return -1;  // equal or higher priority in service
            if (ready & irq_bit(n)) return n;
        }
        return -1;
    }

    void run() {
        std::unique_lock lk(mu_);
        while (!stop_) {
            cv_.wait(lk, [this] { return stop_ || next_locked() >= 0; });
            if (stop_) break;
            lk.unlock();
            dispatching = false;
            dispatch();
            lk.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    uint8_t imr_ = kPowerOnMask, irr_ = 0, isr_ = 0;
    bool read_isr_ = false;
    bool stop_ = false;
    std::once_flag helper_started_;
    std::thread helper_;
};

Pic& controller() {
    static Pic p;
    return p;
}

}  // namespace

void install_pic() { controller(); }
void raise_irq(int line) { controller().raise(line); }
uint8_t pic_mask() { return controller().mask(); }
uint8_t pic_in_service() { return controller().in_service(); }
void reset_pic() { controller().reset(); }

}  // namespace pc
