// The 8250/16450 UART's registers as the National Semiconductor data sheet
// names them: offsets from the port's base and the bits of each register.
// Shared by the serial driver and the UART model, so both speak of the same
// register by the same name.
#pragma once
#include <cstdint>

namespace pc::uart {

// Offsets from the base. With LCR's DLAB set, +0 and +1 are the divisor
// latch instead of RBR/THR and IER.
inline constexpr uint16_t kRbr = 0, kThr = 0, kDll = 0;
inline constexpr uint16_t kIer = 1, kDlm = 1;
inline constexpr uint16_t kIir = 2;
inline constexpr uint16_t kLcr = 3;
inline constexpr uint16_t kMcr = 4;
inline constexpr uint16_t kLsr = 5;
inline constexpr uint16_t kMsr = 6;
inline constexpr uint16_t kScr = 7;
inline constexpr uint16_t kRegisters = 8;

// IER: which causes may interrupt.
inline constexpr uint8_t kIerRda = 0x01;   // received data available
inline constexpr uint8_t kIerThre = 0x02;  // transmitter holding register empty
inline constexpr uint8_t kIerLsr = 0x04;   // receiver line status
inline constexpr uint8_t kIerMsr = 0x08;   // modem status
inline constexpr uint8_t kIerMask = 0x0F;

// IIR: bit 0 clear while an interrupt is pending, bits 1-2 say which.
inline constexpr uint8_t kIirNone = 0x01;
inline constexpr uint8_t kIirRda = 0x04;
inline constexpr uint8_t kIirIdMask = 0x07;

// LCR.
inline constexpr uint8_t kLcrWordMask = 0x03;  // 5 + n data bits
inline constexpr uint8_t kLcrStop2 = 0x04;     // two stop bits
inline constexpr uint8_t kLcrParity = 0x08;    // parity bit sent and checked
inline constexpr uint8_t kLcrEven = 0x10;      // even parity (with kLcrParity)
inline constexpr uint8_t kLcrStick = 0x20;     // parity bit held at !kLcrEven
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kLcrDlab = 0x80;  // divisor latch access

// MCR.
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;  // on a PC, gates INTRPT onto the IRQ line
inline constexpr uint8_t kMcrLoop = 0x10;
inline constexpr uint8_t kMcrMask = 0x1F;

// LSR.
inline constexpr uint8_t kLsrDr = 0x01;  // data ready in RBR
inline constexpr uint8_t kLsrOe = 0x02;  // overrun: a byte arrived on a full RBR
inline constexpr uint8_t kLsrPe = 0x04;
inline constexpr uint8_t kLsrFe = 0x08;
inline constexpr uint8_t kLsrBi = 0x10;
inline constexpr uint8_t kLsrThre = 0x20;  // THR empty: the next byte may be written
inline constexpr uint8_t kLsrTemt = 0x40;  // THR and the shift register both empty
inline constexpr uint8_t kLsrErrors = kLsrOe | kLsrPe | kLsrFe | kLsrBi;

// MSR: the modem inputs in bits 4-7.
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;
inline constexpr uint8_t kMsrInputs = 0xF0;

// The divisor divides the 1.8432 MHz crystal by 16: 115200 / divisor bit/s.
inline constexpr uint32_t kClockBps = 115200;

}  // namespace pc::uart
