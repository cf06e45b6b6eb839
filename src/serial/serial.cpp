#include "serial/serial.h"

#include "pc/bda.h"
#include "pc/clock.h"
#include "pc/pic_registers.h"
#include "pc/uart.h"
#include "pc/uart_registers.h"

namespace zavo {

int16_t portbase = 0;
int16_t irq = 0;
uint8_t ccbuf[256];
std::atomic<uint16_t> startbuf{0};
std::atomic<uint16_t> endbuf{0};
std::atomic<int16_t> SError{0};
pc::isr_t oldvects[2];

namespace {

using namespace pc::uart;

// What the lookups switch on to send: DTR, RTS and OUT2 (the interrupt
// gate), all at once before every byte.
constexpr uint8_t kMcrSending = kMcrDtr | kMcrRts | kMcrOut2;

// Status reads before a byte is given up. On the PC an ISA port read took
// about a microsecond, so 65,535 of them were some 65 ms; giving the CPU
// away for 1 ms every 1,024 reads keeps that span without spinning.
constexpr unsigned kPollLimit = 65535;
constexpr unsigned kPollsPerMs = 1024;

// Vector and 8259 mask bit of each line that a PC serial port can use.
bool line_of(int n, int& vector, uint8_t& mask) {
    if (n != 3 && n != 4 && n != 5 && n != 7) return false;
    vector = pc::pic::kVectorBase + n;
    mask = pc::pic::irq_bit(n);
    return true;
}

int slot_of(int n) { return n == 3 ? 0 : 1; }

uint16_t reg(uint16_t offset) { return static_cast<uint16_t>(portbase + offset); }

// DLAB set, divisor written low byte first, LCR restored; the handler must
// not read RBR while DLAB turns +0 into the divisor latch.
void write_divisor(int Speed) {
    uint16_t divisor = static_cast<uint16_t>(static_cast<long>(kClockBps) / Speed);
    disable();
    uint8_t lcr = inportb(reg(kLcr));
    outportb(reg(kLcr), static_cast<uint8_t>(lcr | kLcrDlab));
    outportb(reg(kDll), static_cast<uint8_t>(divisor & 0xFF));
    outportb(reg(kDlm), static_cast<uint8_t>(divisor >> 8));
    outportb(reg(kLcr), lcr);
    enable();
}

// Polls a status register until bit is set; false when the limit runs out.
bool poll_for(uint16_t offset, uint8_t bit) {
    for (unsigned n = 0; n < kPollLimit; ++n) {
        if (inportb(reg(offset)) & bit) return true;
        if (n % kPollsPerMs == kPollsPerMs - 1) pc::clock().sleep_ms(1);
    }
    return false;
}

}  // namespace

int serial::SetOthers(int Parity, int Bits, int StopBit) {
    if (portbase == 0) return -1;
    if (Bits < 5 || Bits > 8) return -1;
    if (StopBit != 1 && StopBit != 2) return -1;
    // Parity is given as its LCR bits: none, odd, or even.
    if (Parity != 0 && Parity != kLcrParity && Parity != (kLcrParity | kLcrEven)) return -1;
    // DLAB, stick parity and break stay 0.
    uint8_t lcr = static_cast<uint8_t>((Bits - 5) | (StopBit == 2 ? kLcrStop2 : 0) | Parity);
    disable();
    outportb(reg(kLcr), lcr);
    enable();
    return 0;
}

int serial::SetSpeed(int Speed) {
    // 115200 / Speed must give a divisor of 1 to 65535.
    if (Speed <= 0 || Speed > static_cast<int>(kClockBps) || portbase == 0) return -1;
    write_divisor(Speed);
    return 0;
}

int serial::SetPort(int Port) {
    if (Port >= 1 && Port <= 4) portbase = static_cast<int16_t>(pc::kComBase[Port - 1]);
    return 0;
}

void serial::init_serial() {
    startbuf = 0;
    endbuf = 0;
    setvects();
    comm_on();
}

void serial::comm_off() {
    i_disable();
    outportb(reg(kMcr), 0);
}

serial::serial(int Port, int Speed, int Parity, int Bits, int StopBit) {
    flag = 0;
    if (SetPort(Port) != 0) flag = -1;
    if (SetSpeed(Speed) != 0) flag = -1;
    if (SetOthers(Parity, Bits, StopBit) != 0) flag = -1;
    // With no interrupt line of a PC serial port there is nothing to hook
    // and no mask bit to clear: the port stays off, as for any other bad
    // argument.
    int vector;
    uint8_t mask;
    if (!line_of(irq, vector, mask)) flag = -1;
    if (flag == 0) init_serial();
}

serial& serial::operator<<(char x) {
    outportb(reg(kMcr), kMcrSending);
    raised_ = true;
    if (!poll_for(kMsr, kMsrCts)) return *this;
    if (!poll_for(kLsr, kLsrThre)) return *this;
    disable();
    outportb(reg(kThr), static_cast<uint8_t>(x));
    enable();
    return *this;
}

serial& serial::operator<<(const char* s) {
    while (*s) *this << *s++;
    return *this;
}

serial& serial::operator>>(unsigned char& ch) {
    uint16_t start = startbuf.load(std::memory_order_relaxed);
    if (endbuf.load(std::memory_order_acquire) == start) {
        ch = 0xFF;
        return *this;
    }
    ch = ccbuf[start];
    startbuf.store(static_cast<uint16_t>((start + 1) & 0xFF), std::memory_order_release);
    return *this;
}

serial& serial::operator>>(char& ch) {
    unsigned char c;
    *this >> c;
    ch = static_cast<char>(c);
    return *this;
}

serial::~serial() {
    // A port that never got set up hooked nothing, but a byte sent on it
    // switched the modem lines on: a modem would stay off-hook.
    if (flag != 0) {
        if (raised_) outportb(reg(kMcr), 0);
        return;
    }
    comm_off();
    resvects();
}

void com_int() {
    disable();
    if ((inportb(reg(kIir)) & kIirIdMask) == kIirRda) {
        // Reading RBR clears the request even when the byte cannot be kept.
        uint8_t byte = inportb(reg(kRbr));
        uint16_t end = endbuf.load(std::memory_order_relaxed);
        uint16_t next = static_cast<uint16_t>((end + 1) & 0xFF);
        if (next == startbuf.load(std::memory_order_acquire)) {
            // Full: 255 bytes wait. The new byte is lost, the stored ones
            // stay readable.
            SError = 1;
        } else {
            ccbuf[end] = byte;
            endbuf.store(next, std::memory_order_release);
        }
    }
    outportb(pc::pic::kCommandPort, pc::pic::kOcw2Eoi);
    enable();
}

namespace {

// A byte the ring has no room for would be lost; the host holds it instead.
bool ring_has_room() {
    const uint16_t next =
        static_cast<uint16_t>((endbuf.load(std::memory_order_acquire) + 1) & 0xFF);
    return next != startbuf.load(std::memory_order_acquire);
}

}  // namespace

void setvects() {
    int vector;
    uint8_t mask;
    if (!line_of(irq, vector, mask)) return;
    oldvects[slot_of(irq)] = getvect(vector);
    setvect(vector, com_int);
    pc::set_receive_room(static_cast<uint16_t>(portbase), ring_has_room);
}

void resvects() {
    int vector;
    uint8_t mask;
    if (!line_of(irq, vector, mask)) return;
    pc::set_receive_room(static_cast<uint16_t>(portbase), nullptr);
    setvect(vector, oldvects[slot_of(irq)]);
}

void i_enable() {
    int vector;
    uint8_t mask;
    bool known = line_of(irq, vector, mask);
    disable();
    outportb(reg(kMcr), static_cast<uint8_t>(inportb(reg(kMcr)) | kMcrOut2));
    outportb(reg(kIer), kIerRda);  // received data available only
    if (known)
        outportb(pc::pic::kImrPort, static_cast<uint8_t>(inportb(pc::pic::kImrPort) & ~mask));
    enable();
}

void i_disable() {
    int vector;
    uint8_t mask;
    bool known = line_of(irq, vector, mask);
    disable();
    if (known) outportb(pc::pic::kImrPort, static_cast<uint8_t>(inportb(pc::pic::kImrPort) | mask));
    outportb(reg(kIer), 0);
    outportb(reg(kMcr), static_cast<uint8_t>(inportb(reg(kMcr)) & ~kMcrOut2));
    enable();
}

void comm_on() {
    i_enable();
    outportb(reg(kMcr), static_cast<uint8_t>(inportb(reg(kMcr)) | kMcrDtr | kMcrRts));
}

int setemspeed(int Speed) {
    if (Speed <= 0) return -1;  // a zero divisor would divide by zero
    write_divisor(Speed);
    return 0;
}

}  // namespace zavo
