// The BIOS data area at segment 0x0040: the words at offsets 0x00-0x06 hold
// the I/O bases of COM1-COM4 and those at 0x08-0x0C the bases of LPT1-LPT3;
// 0 means no port. The host set-up fills them from its port mapping.
#pragma once
#include <cstdint>

namespace pc {

// Standard I/O bases a PC BIOS lists for its ports.
inline constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr uint16_t kLptBase[3] = {0x378, 0x278, 0x3BC};

// Sets the word of COMn (1-4) or LPTn (1-3); other numbers are ignored.
void bda_set_com(int n, uint16_t base);
void bda_set_lpt(int n, uint16_t base);
// Every port word back to 0.
void bda_clear();

// The 16-bit word at segment:offset (little-endian, as on the PC). Only the
// port words are modelled; all other memory reads as 0.
uint16_t peekw(uint16_t segment, uint16_t offset);

}  // namespace pc
