#include "print/zint/imb_zint.h"

#include <zint.h>

#include <memory>

namespace zavo {
namespace {

// The symbol libzint makes for an IMb: three rows (ascending part, tracker,
// descending part) of 129 modules, a bar on every even module.
constexpr int kBars = 65;
constexpr int kRows = 3;
constexpr int kModules = 2 * kBars - 1;

bool module_set(const zint_symbol& s, int row, int col) {
    // libzint packs a row's modules eight to a byte, the first in bit 0.
    return (s.encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

}  // namespace

std::string zint_imb_bars(const std::string& data, std::string* why) {
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> s(ZBarcode_Create(), ZBarcode_Delete);
    if (!s) {
        if (why) *why = "no memory for the encoder";
        return {};
    }
    s->symbology = BARCODE_USPS_IMAIL;
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size()));
    if (rc >= ZINT_ERROR || s->rows != kRows || s->width != kModules) {
        if (why) *why = rc >= ZINT_ERROR ? s->errtxt : "not a 65-bar symbol";
        return {};
    }
    std::string bars;
    for (int col = 0; col < kModules; col += 2) {
        const bool up = module_set(*s, 0, col), down = module_set(*s, 2, col);
        bars.push_back(up && down ? 'F' : up ? 'A' : down ? 'D' : 'T');
    }
    return bars;
}

}  // namespace zavo
