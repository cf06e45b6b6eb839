#include "pc/bda.h"

namespace pc {
namespace {

constexpr uint32_t kBdaStart = 0x400;  // 0x0040:0x0000 as a linear address
uint8_t bda[16] = {};                  // 0x40:0000-000F: the eight port words

void put_word(unsigned offset, uint16_t w) {
    bda[offset] = static_cast<uint8_t>(w & 0xFF);
    bda[offset + 1] = static_cast<uint8_t>(w >> 8);
}

uint8_t byte_at(uint32_t linear) {
    if (linear >= kBdaStart && linear < kBdaStart + sizeof bda) return bda[linear - kBdaStart];
    return 0;
}

}  // namespace

void bda_set_com(int n, uint16_t base) {
    if (n >= 1 && n <= 4) put_word(static_cast<unsigned>(2 * (n - 1)), base);
}

void bda_set_lpt(int n, uint16_t base) {
    if (n >= 1 && n <= 3) put_word(static_cast<unsigned>(8 + 2 * (n - 1)), base);
}

void bda_clear() {
    for (auto& b : bda) b = 0;
}

uint16_t peekw(uint16_t segment, uint16_t offset) {
    // Real-mode address: segment * 16 + offset, wrapping at 1 MiB.
    uint32_t linear = ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
    return static_cast<uint16_t>(byte_at(linear) | (byte_at((linear + 1) & 0xFFFFF) << 8));
}

}  // namespace pc
