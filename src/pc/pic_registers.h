// The 8259A interrupt controller's registers as the Intel data sheet names
// them: the PC's master controller's ports, the command words written to
// them and the bits of each. Shared by the serial driver and the
// controller model, so both speak of the same word by the same name.
#pragma once
#include <cstdint>

namespace pc::pic {

// The master controller's ports on a PC. A0 low takes ICW1, OCW2 and OCW3
// and reads IRR or ISR; A0 high takes OCW1 (the mask) and reads IMR.
inline constexpr uint16_t kBase = 0x20;
inline constexpr uint16_t kCommand = 0, kData = 1;  // offsets from the base
inline constexpr uint16_t kPorts = 2;
inline constexpr uint16_t kCommandPort = kBase + kCommand;
inline constexpr uint16_t kImrPort = kBase + kData;

// A command word at A0 low: bit 4 set is ICW1 (a re-initialisation);
// bits 4-3 01 are OCW3, 00 OCW2.
inline constexpr uint8_t kIcw1 = 0x10;
inline constexpr uint8_t kOcwSelect = 0x18;
inline constexpr uint8_t kOcw3 = 0x08;

// OCW3: with RR set, RIS chooses what a read at A0 low gives, ISR (set) or
// IRR (clear).
inline constexpr uint8_t kOcw3Rr = 0x02;
inline constexpr uint8_t kOcw3Ris = 0x01;

// OCW2: R, SL and EOI in bits 7-5, the level L2-L0 in bits 2-0.
inline constexpr uint8_t kOcw2Command = 0xE0;
inline constexpr uint8_t kOcw2Eoi = 0x20;          // non-specific end of interrupt
inline constexpr uint8_t kOcw2SpecificEoi = 0x60;  // end of the level's interrupt
inline constexpr uint8_t kOcw2Level = 0x07;

// IRR, ISR and IMR hold one bit a line, IRQ n at bit n; line 0 has the
// highest priority. IRQ n arrives on vector kVectorBase + n, as the PC's
// BIOS programs ICW2.
inline constexpr int kLines = 8;
inline constexpr int kVectorBase = 0x08;
constexpr uint8_t irq_bit(int line) { return static_cast<uint8_t>(1u << (line & 7)); }

}  // namespace pc::pic
