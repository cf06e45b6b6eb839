/*
 * C string helpers that work in the caller's buffers and allocate nothing.
 */
#include "pc/runtime.h"

#include <algorithm>
#include <cstring>

#include "pc/ascii.h"

char* strupr(char* str) {
    for (char* p = str; *p; ++p)
        *p = static_cast<char>(ascii::to_upper(static_cast<unsigned char>(*p)));
    return str;
}

char* strrev(char* str) {
    std::reverse(str, str + std::strlen(str));
    return str;
}

// The terminator compares as 0, so "ab" sorts before "ABC".
int stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = ascii::to_lower(static_cast<unsigned char>(*a));
        int cb = ascii::to_lower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

char* itoa(int value, char* buf, int radix) {
    if (radix < 2 || radix > 36) {
        buf[0] = '\0';
        return buf;
    }
    bool negative = radix == 10 && value < 0;
    // Unsigned negation keeps INT_MIN defined. Outside radix 10 a negative value prints as its
    // unsigned bits: -1 in radix 16 gives "ffffffff" with 32-bit int.
    unsigned v = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char* p = buf;
    do {
        unsigned d = v % static_cast<unsigned>(radix);
        *p++ = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<unsigned>(radix);
    } while (v);
    if (negative) *p++ = '-';
    *p = '\0';
    // Digits were stored lowest first: -42 stands as "24-" until reversed.
    std::reverse(buf, p);
    return buf;
}
