#include "address/atoi.h"

#include "pc/ascii.h"

namespace zavo {

// Decimal text to a 16-bit integer the way a 16-bit DOS run-time gives it
// with a 32-bit atol cut to an int: leading white space, an optional sign,
// then digits up to the first non-digit. Arithmetic is modulo 2^16 in an
// unsigned type, so overlong numbers wrap as they did instead of
// overflowing a signed integer.
int16_t atoi(const char* s) {
    if (s == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (ascii::is_space(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    uint16_t value = 0;
    for (; ascii::is_digit(*p); ++p) value = static_cast<uint16_t>(value * 10u + (*p - '0'));
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

}  // namespace zavo
