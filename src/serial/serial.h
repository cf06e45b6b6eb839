// Interrupt-driven driver for one 8250/16450 UART: the port is opened with a
// speed and character format, bytes are sent by polling the status
// registers, and received bytes are handed out one at a time from a 256-byte
// ring that the receive interrupt handler fills.
//
// The driver serves one port at a time, so its state is module-wide; one
// `serial` object exists while a lookup runs.
#pragma once
#include <atomic>
#include <cstdint>

#include "pc/ports.h"

namespace zavo {

// I/O base of the UART in use; 0 until a port has been chosen.
extern int16_t portbase;
// Interrupt line of the port (3, 4, 5 or 7), set by the caller before
// construction.
extern int16_t irq;
// Receive ring. The handler is the only writer of endbuf and of the bytes,
// the foreground the only writer of startbuf; one slot stays free so that
// startbuf == endbuf always means empty.
extern uint8_t ccbuf[256];
extern std::atomic<uint16_t> startbuf;
extern std::atomic<uint16_t> endbuf;
// Set to 1 by the handler when a byte arrives on a full ring; the lookup
// functions clear it before they construct the driver.
extern std::atomic<int16_t> SError;
// Vectors saved at set-up: slot 0 for IRQ3, slot 1 for IRQ4, IRQ5 and IRQ7.
extern pc::isr_t oldvects[2];

class serial {
public:
    int16_t flag;  // 0 when every construction step worked, -1 otherwise

    int SetOthers(int Parity, int Bits, int StopBit);
    int SetSpeed(int Speed);
    int SetPort(int Port);
    void init_serial();
    void comm_off();

    serial(int Port, int Speed, int Parity, int Bits, int StopBit);
    serial(const serial&) = delete;
    serial& operator=(const serial&) = delete;

    serial& operator<<(char x);
    serial& operator<<(const char* s);
    // Never waits: the oldest received byte, or 0xFF when none is waiting.
    serial& operator>>(char& ch);
    serial& operator>>(unsigned char& ch);

    ~serial();

private:
    // The first byte sent raises DTR, RTS and OUT2 even on a port whose
    // set-up failed; they must drop again when the driver goes.
    bool raised_ = false;
};

// Receive interrupt handler, hooked on the port's vector.
void com_int();
void setvects();
void resvects();
void i_enable();
void i_disable();
void comm_on();
// Reprograms the divisor of the open port (after a CONNECT at another speed).
int setemspeed(int Speed);

}  // namespace zavo
