// libFuzzer target: any seven-line block. The input is split at NUL bytes
// into at most seven lines (the rest goes into line 7), so a line can hold
// every other byte and any length. Each line and each output lives in a
// heap block of its exact size, so a read or write past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "address/fgetzip.h"

namespace {

// The abort makes libFuzzer report a crash and keep the input. Callers rely on this never
// returning: terminated() would otherwise subtract from a null pointer.
void fail(const char* what) {
    std::fprintf(stderr, "fgetzip: %s\n", what);
    std::abort();
}

// The text is NUL-terminated inside its buffer; returns its length.
size_t terminated(const char* buf, size_t size) {
    // memchr stops at the buffer's size, where strlen would run on past a missing terminator.
    const void* nul = std::memchr(buf, '\0', size);
    if (nul == nullptr) fail("output not NUL-terminated within its buffer");
    return static_cast<const char*>(nul) - buf;
}

// True for n = 0, so an empty zipcode passes.
bool all_digits(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Meaningful only for digits, so callers run all_digits over the same range first.
int digit_sum(const char* s, size_t n) {
    int sum = 0;
    for (size_t i = 0; i < n; ++i) sum += s[i] - '0';
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(7);
    size_t line = 0;
    for (size_t i = 0; i < size; ++i) {
        // After six NULs the line index stays at 6 and further NULs are dropped, since a C string
        // cannot hold them. Bytes a, 0, 0, b give "a", "", "b" and four empty lines.
        if (data[i] == 0 && line < 6) {
            ++line;
            continue;
        }
        if (data[i] != 0) lines[line] += static_cast<char>(data[i]);
    }

    char* addr[8];
    for (int i = 0; i < 7; ++i) {
        addr[i] = new char[lines[i].size() + 1];
        std::memcpy(addr[i], lines[i].c_str(), lines[i].size() + 1);
    }
    addr[7] = nullptr;

    char* zipcode = new char[zavo::kZipcodeMin];
    char* printzip = new char[zavo::kPrintzipMin];
    char* printabc = new char[zavo::kPrintabcMin];
    // Filled with letters, so an output left unwritten has no terminator to find.
    std::memset(zipcode, 'Z', zavo::kZipcodeMin);
    std::memset(printzip, 'P', zavo::kPrintzipMin);
    std::memset(printabc, 'A', zavo::kPrintabcMin);
    // Outside 0 to 7, so a count left unset fails the range check below.
    int numlines = -99;

    const int result = zavo::fgetzip(addr, zipcode, printzip, printabc, &numlines);

    // These come first because the strcmp calls and indexing below need terminated strings.
    const size_t zl = terminated(zipcode, zavo::kZipcodeMin);
    const size_t pzl = terminated(printzip, zavo::kPrintzipMin);
    const size_t pal = terminated(printabc, zavo::kPrintabcMin);
    if (numlines < 0 || numlines > 7) fail("numlines out of range");
    if (!all_digits(zipcode, zl)) fail("zipcode holds a non-digit");
    // lines still holds the original text, which the call never saw.
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(addr[i], lines[i].c_str()) != 0) fail("block changed");
    switch (result) {
    case 5:
        // 8 is two brackets, five ZIP digits and a check digit.
        if (zl != 5 || pzl != 8 || std::strcmp(printzip, printabc) != 0)
            fail("bad 5-digit outputs");
        break;
    case 9:
        // 12 is two brackets, nine digits and a check digit; printabc adds two more digits for 14.
        // The lengths are tested before index 13 is read.
        if (zl != 9 || pzl != 12 || pal != 14) fail("bad ZIP+4 lengths");
        if (printabc[0] != '[' || printabc[13] != ']' || !all_digits(printabc + 1, 12))
            fail("bad printabc");
        if (std::strncmp(printabc + 1, zipcode, 9) != 0)
            fail("printabc does not start with the ZIP");
        if (digit_sum(printabc + 1, 12) % 10 != 0) fail("printabc check digit");
        break;
    case -1:
        // With lines counted, zipcode may keep digits even though the result is -1.
        if (pzl != 0 || pal != 0) fail("invalid ZIP with non-empty barcode strings");
        if (numlines == 0 && zl != 0) fail("zipcode set for an empty block");
        break;
    default: fail("unknown result");
    }
    // The switch has already aborted unless pzl is 8 or 12, so pzl - 2 cannot wrap below zero. For
    // ZIP 12345 the digits sum to 15, so the check digit must be 5.
    if (result != -1) {
        if (printzip[0] != '[' || printzip[pzl - 1] != ']' || !all_digits(printzip + 1, pzl - 2))
            fail("bad printzip");
        if (std::strncmp(printzip + 1, zipcode, zl) != 0) fail("printzip does not hold the ZIP");
        if (digit_sum(printzip + 1, pzl - 2) % 10 != 0) fail("printzip check digit");
    }

    for (int i = 0; i < 7; ++i) delete[] addr[i];
    delete[] zipcode;
    delete[] printzip;
    delete[] printabc;
    return 0;
}
