#include "pc/uart.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/bda.h"
#include "pc/pic.h"
#include "pc/ports.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// 8250 register bits.
constexpr uint8_t kLcrDlab = 0x80, kLcrBreak = 0x40;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr uint8_t kLsrErrors = 0x1E;
constexpr uint8_t kIerRda = 0x01, kIerThre = 0x02, kIerLsr = 0x04, kIerMsr = 0x08;

// Bytes written to THR that the host line has not taken yet; THR reads
// as empty while fewer than this are waiting, so a slow host line makes
// the transmitter look busy instead of growing without bound.
constexpr size_t kTxRoom = 16;
constexpr size_t kRxChunk = 64;
// The I/O thread sleeps at least this long between paced landings and then
// lands every byte that fell due meanwhile (the handler empties RBR at
// once), so a fast line costs a wake-up per millisecond, not per byte.
constexpr int64_t kMinWaitUs = 1000;
// How far the I/O thread may fall behind (a busy host) and still make the
// time up with bytes landing back to back.
constexpr std::chrono::milliseconds kCatchUp{20};
constexpr std::chrono::milliseconds kLateHandover{2};

class Uart : public IoDevice {
public:
    Uart(uint16_t base, int irq_line, std::unique_ptr<Line> line)
        : base_(base), irq_line_(irq_line), line_(std::move(line)) {
        thread_ = std::thread([this] { run(); });
        map_ports(base_, 8, this);
    }

    ~Uart() override {
        unmap_ports(this);
        {
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        line_->wake();
        thread_.join();
        // DTR and RTS drop on the host line (a modem hangs up) before the
        // line is closed.
        LineSettings off = applied_;
        off.dtr = off.rts = off.brk = false;
        if (!(off == applied_)) line_->apply(off);
    }

    uint8_t in(uint16_t off) override {
        std::lock_guard lk(mu_);
        uint8_t v = 0xFF;
        switch (off) {
        case 0:
            if (lcr_ & kLcrDlab) return static_cast<uint8_t>(dl_);
            v = rbr_;
            if (lsr_ & kLsrDr) {
                lsr_ &= ~kLsrDr;
                if (waiting_rbr_) wake_ = true;
            }
            break;
        case 1:
            return (lcr_ & kLcrDlab) ? static_cast<uint8_t>(dl_ >> 8) : ier_;
        case 2:
            v = iir_locked();
            if (v == 0x02) thre_int_ = false;  // reading IIR ends a THRE interrupt
            break;
        case 3: return lcr_;
        case 4: return mcr_;
        case 5:
            v = lsr_locked();
            lsr_ &= ~kLsrErrors;
            break;
        case 6:
            v = static_cast<uint8_t>(status_locked() | msr_delta_);
            msr_delta_ = 0;
            break;
        case 7: return scr_;
        }
        update_irq_locked();
        notify_locked();
        return v;
    }

    void out(uint16_t off, uint8_t v) override {
        std::lock_guard lk(mu_);
        switch (off) {
        case 0:
            if (lcr_ & kLcrDlab) {
                dl_ = static_cast<uint16_t>((dl_ & 0xFF00) | v);
            } else {
                if (mcr_ & kMcrLoop) {
                    if (loop_.size() < kRxChunk) loop_.push_back(v);
                } else {
                    tx_.push_back(v);
                }
                thre_int_ = false;
                wake_ = true;
            }
            break;
        case 1:
            if (lcr_ & kLcrDlab) {
                dl_ = static_cast<uint16_t>((dl_ & 0x00FF) | (v << 8));
            } else {
                // Enabling the THRE interrupt with THR already empty raises
                // it at once.
                if ((v & kIerThre) && !(ier_ & kIerThre) && (lsr_locked() & kLsrThre))
                    thre_int_ = true;
                ier_ = v & 0x0F;
            }
            break;
        case 3: lcr_ = v; break;
        case 4: {
            uint8_t before = status_locked();
            mcr_ = v & 0x1F;
            note_status_locked(before);
            break;
        }
        case 7: scr_ = v; break;
        default: return;  // IIR, LSR and MSR are read-only
        }
        if (!(want_settings_locked() == applied_)) wake_ = true;
        update_irq_locked();
        notify_locked();
    }

private:
    uint8_t lsr_locked() const {
        uint8_t v = lsr_ & (kLsrDr | kLsrErrors);
        if (tx_.size() < kTxRoom) v |= kLsrThre;
        if (tx_.empty()) v |= kLsrTemt;
        return v;
    }

    // CTS, DSR, RI, DCD: from the host line, or from MCR in loop mode
    // (RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD).
    uint8_t status_locked() const {
        if (!(mcr_ & kMcrLoop)) return line_status_;
        uint8_t s = 0;
        if (mcr_ & kMcrRts) s |= kCts;
        if (mcr_ & kMcrDtr) s |= kDsr;
        if (mcr_ & kMcrOut1) s |= kRi;
        if (mcr_ & kMcrOut2) s |= kDcd;
        return s;
    }

    // Delta bits: DCTS, DDSR, DDCD on any change, TERI when RI goes off.
    void note_status_locked(uint8_t before) {
        uint8_t now = status_locked();
        uint8_t changed = before ^ now;
        if (changed & kCts) msr_delta_ |= 0x01;
        if (changed & kDsr) msr_delta_ |= 0x02;
        if ((before & kRi) && !(now & kRi)) msr_delta_ |= 0x04;
        if (changed & kDcd) msr_delta_ |= 0x08;
    }

    // The highest-priority pending cause, as IIR reports it.
    uint8_t iir_locked() const {
        if ((ier_ & kIerLsr) && (lsr_ & kLsrErrors)) return 0x06;
        if ((ier_ & kIerRda) && (lsr_ & kLsrDr)) return 0x04;
        if ((ier_ & kIerThre) && thre_int_) return 0x02;
        if ((ier_ & kIerMsr) && msr_delta_) return 0x00;
        return 0x01;
    }

    // INTRPT reaches the bus only through OUT2; loop mode cuts it off.
    void update_irq_locked() {
        bool level = (mcr_ & kMcrOut2) && !(mcr_ & kMcrLoop) && iir_locked() != 0x01;
        if (level && !irq_out_) {
            raise_ = true;  // the I/O thread raises it, never the caller
            wake_ = true;
        }
        irq_out_ = level;
    }

    void notify_locked() {
        if (wake_) {
            wake_ = false;
            line_->wake();
        }
    }

    LineSettings want_settings_locked() const {
        LineSettings s;
        uint32_t div = dl_ ? dl_ : 65536u;
        s.bps = 115200u / div;
        s.data_bits = 5 + (lcr_ & 0x03);
        s.stop_bits = (lcr_ & 0x04) ? 2 : 1;
        if (!(lcr_ & 0x08)) s.parity = 'N';
        else if (lcr_ & 0x20) s.parity = (lcr_ & 0x10) ? 'S' : 'M';
        else s.parity = (lcr_ & 0x10) ? 'E' : 'O';
        bool loop = mcr_ & kMcrLoop;
        s.dtr = !loop && (mcr_ & kMcrDtr);
        s.rts = !loop && (mcr_ & kMcrRts);
        s.brk = !loop && (lcr_ & kLcrBreak);
        return s;
    }

    // One character on the wire: start bit, data, parity, stop bits, at
    // 115200 / divisor bit/s.
    nanoseconds char_time_locked() const {
        int bits = 1 + 5 + (lcr_ & 0x03) + ((lcr_ & 0x08) ? 1 : 0) + ((lcr_ & 0x04) ? 2 : 1);
        uint64_t div = dl_ ? dl_ : 65536u;
        return nanoseconds(bits * div * 1000000000ull / 115200ull);
    }

    void run() {
        std::unique_lock lk(mu_);
        Clock::time_point next_rx{}, last_status{};
        bool idle = true;
        std::vector<uint8_t> buf;
        while (!stop_) {
            Clock::time_point now = Clock::now();

            // Speed, format and modem outputs; not while DLAB is set, so a
            // divisor written in two halves is applied once.
            LineSettings want = want_settings_locked();
            if (!(lcr_ & kLcrDlab) && !(want == applied_)) {
                applied_ = want;
                lk.unlock();
                line_->apply(want);
                lk.lock();
                continue;
            }

            if (raise_) {
                raise_ = false;
                lk.unlock();
                raise_irq(irq_line_);  // the handler runs here, on this thread
                lk.lock();
                continue;
            }

            if (!tx_.empty()) {
                buf.assign(tx_.begin(), tx_.end());
                lk.unlock();
                size_t n = line_->write(buf.data(), buf.size());
                lk.lock();
                n = std::min(n, tx_.size());
                if (n) {
                    bool was_busy = !(lsr_locked() & kLsrThre);
                    tx_.erase(tx_.begin(), tx_.begin() + static_cast<long>(n));
                    if (was_busy || tx_.empty()) thre_int_ = true;
                    update_irq_locked();
                }
            }

            if (now - last_status >= std::chrono::milliseconds(10)) {
                last_status = now;
                lk.unlock();
                uint8_t st = line_->modem_status() & 0xF0;
                lk.lock();
                uint8_t before = status_locked();
                line_status_ = st;
                note_status_locked(before);
                update_irq_locked();
            }

            bool loop = mcr_ & kMcrLoop;
            if (loop && rx_.empty() && !loop_.empty()) {
                next_rx = std::max(next_rx, now);
                rx_.assign(loop_.begin(), loop_.end());
                loop_.clear();
            }
            if (!loop && rx_.empty()) {
                buf.resize(kRxChunk);
                lk.unlock();
                size_t n = line_->read(buf.data(), buf.size());
                lk.lock();
                if (n) {
                    // After the line was quiet it starts afresh: the first
                    // byte lands now, the rest one character time apart.
                    // A byte that the host handed over a little late (a pty
                    // passes data on from a kernel work queue) keeps its
                    // place in the schedule, or every such delay would add
                    // up to a growing lag behind a peer that sends at the
                    // line's full rate.
                    if (idle) next_rx = std::max(next_rx, now - kLateHandover);
                    idle = false;
                    rx_.insert(rx_.end(), buf.begin(), buf.begin() + static_cast<long>(n));
                } else if (now >= next_rx) {
                    idle = true;
                }
            }

            int64_t timeout_us = (mcr_ & kMcrDtr) ? 10000 : 100000;
            if (!rx_.empty()) {
                bool paced = loop || line_->paced();
                nanoseconds ct = char_time_locked();
                if (paced && now < next_rx) {
                    timeout_us = std::min<int64_t>(
                        timeout_us,
                        std::max<int64_t>(
                            kMinWaitUs,
                            std::chrono::duration_cast<microseconds>(next_rx - now).count() + 1));
                } else if ((lsr_ & kLsrDr) && (mcr_ & kMcrDtr)) {
                    // The port is open and its last byte not yet read: the
                    // rest waits on the host side instead of overrunning.
                    waiting_rbr_ = true;
                } else {
                    if (lsr_ & kLsrDr) lsr_ |= kLsrOe;
                    rbr_ = rx_.front();
                    rx_.pop_front();
                    lsr_ |= kLsrDr;
                    // Keeps the programmed rate over a burst while letting a
                    // few late bytes catch up after a slow wake-up.
                    next_rx = std::max(next_rx, now - kCatchUp) + ct;
                    update_irq_locked();
                    continue;
                }
            }

            // While the schedule is ahead, new bytes can wait for the
            // next landing instead of waking the thread one by one.
            bool want_read = rx_.empty() && !loop && now >= next_rx;
            if (rx_.empty() && !loop && now < next_rx)
                timeout_us = std::min<int64_t>(
                    timeout_us,
                    std::max<int64_t>(kMinWaitUs,
                                      std::chrono::duration_cast<microseconds>(next_rx - now).count()));
            bool want_write = !tx_.empty();
            lk.unlock();
            line_->wait(want_read, want_write, timeout_us);
            lk.lock();
            waiting_rbr_ = false;
        }
    }

    const uint16_t base_;
    const int irq_line_;
    std::unique_ptr<Line> line_;

    std::mutex mu_;
    uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, lsr_ = 0, scr_ = 0;
    uint16_t dl_ = 12;  // 9600 bit/s until the program sets a speed
    uint8_t line_status_ = 0, msr_delta_ = 0;
    bool thre_int_ = false, irq_out_ = false, raise_ = false;
    bool wake_ = false, waiting_rbr_ = false, stop_ = false;
    std::deque<uint8_t> tx_, rx_, loop_;
    LineSettings applied_;  // touched by the I/O thread, and after it ends
    std::thread thread_;
};

struct Registry {
    Registry() { install_pic(); }  // the controller outlives every UART
    std::mutex mu;
    std::array<std::unique_ptr<Uart>, 4> uarts;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

uint16_t com_base(int com) { return (com >= 1 && com <= 4) ? kComBase[com - 1] : 0; }

int com_default_irq(int com) { return (com == 1 || com == 3) ? 4 : (com == 2 || com == 4) ? 3 : -1; }

bool install_uart(int com, std::unique_ptr<Line> line, int irq_line) {
    if (com < 1 || com > 4 || !line) return false;
    if (irq_line < 0 || irq_line > 7) irq_line = com_default_irq(com);
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    r.uarts[com - 1].reset();
    r.uarts[com - 1] = std::make_unique<Uart>(com_base(com), irq_line, std::move(line));
    return true;
}

void remove_uart(int com) {
    if (com < 1 || com > 4) return;
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    r.uarts[com - 1].reset();
}

void remove_all_uarts() {
    for (int com = 1; com <= 4; ++com) remove_uart(com);
}

bool uart_present(int com) {
    if (com < 1 || com > 4) return false;
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    return r.uarts[com - 1] != nullptr;
}

}  // namespace pc
