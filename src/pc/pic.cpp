#include "pc/pic.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/ports.h"

namespace pc {
namespace {

// IRQ 3, 4, 5 and 7 masked: the serial and parallel lines a DOS PC leaves
// off until a driver claims them.
constexpr uint8_t kPowerOnMask = 0xB8;

thread_local bool dispatching = false;

class Pic : public IoDevice {
public:
    Pic() { map_ports(0x20, 2, this); }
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
        if (off == 1) return imr_;
        return read_isr_ ? isr_ : irr_;
    }

    void out(uint16_t off, uint8_t v) override {
        // Only a port write (a mask or an end of interrupt) can free a
        // request for the helper to deliver: it starts with the first one,
        // not with the program.
        std::call_once(helper_started_, [this] { helper_ = std::thread([this] { run(); }); });
        {
            std::lock_guard lk(mu_);
            if (off == 1) {
                imr_ = v;  // OCW1
            } else if (v & 0x10) {
                // ICW1: a re-initialisation; the PC's vector base and
                // cascade wiring stay as they are.
                irr_ = isr_ = 0;
            } else if ((v & 0x18) == 0x08) {
                if (v & 0x02) read_isr_ = (v & 0x01) != 0;  // OCW3 read select
            } else if ((v & 0xE0) == 0x20) {
                // OCW2 0x20: non-specific EOI ends the highest-priority
                // request in service.
                for (int n = 0; n < 8; ++n)
                    if (isr_ & (1u << n)) {
                        isr_ &= ~(1u << n);
                        break;
                    }
            } else if ((v & 0xE0) == 0x60) {
                isr_ &= ~(1u << (v & 7));  // specific EOI
            }
        }
        // A thread inside dispatch() looks again after its handler returns;
        // only changes made elsewhere need the helper.
        if (!dispatching) cv_.notify_one();
    }

    void raise(int line) {
        {
            std::lock_guard lk(mu_);
            irr_ |= static_cast<uint8_t>(1u << (line & 7));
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
                    irr_ &= ~(1u << line);
                    isr_ |= static_cast<uint8_t>(1u << line);
                }
            }
            if (line >= 0) {
                bool outer = dispatching;
                dispatching = true;
                if (isr_t h = getvect(8 + line)) {
                    h();
                } else {
                    std::lock_guard lk(mu_);
                    isr_ &= ~(1u << line);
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
        for (int n = 0; n < 8; ++n) {
            if (isr_ & (1u << n)) return -1;  // equal or higher priority in service
            if (ready & (1u << n)) return n;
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

Pic& pic() {
    static Pic p;
    return p;
}

}  // namespace

void install_pic() { pic(); }
void raise_irq(int line) { pic().raise(line); }
uint8_t pic_mask() { return pic().mask(); }
uint8_t pic_in_service() { return pic().in_service(); }
void reset_pic() { pic().reset(); }

}  // namespace pc
