#include "address/fgetzip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "address_blocks.h"

namespace {

// A block as the entry loop holds it: seven 57-byte lines and a null pointer.
struct Block {
    explicit Block(const std::vector<std::string>& lines) {
        for (int i = 0; i < 7; ++i) {
            std::memset(buf[i], 0, sizeof buf[i]);
            if (i < static_cast<int>(lines.size())) std::strncpy(buf[i], lines[i].c_str(), 56);
            ptr[i] = buf[i];
        }
        ptr[7] = nullptr;
    }
    char buf[7][57];
    char* ptr[8];
};

// The parser's outputs in buffers of the entry loop's sizes, filled with
// leftovers of an earlier call so that an output left unset shows.
struct Outputs {
    Outputs() {
        std::strcpy(zipcode, "9999999999");
        std::strcpy(printzip, "[OLD PRINTZIP]");
        std::strcpy(printabc, "[OLD PRINTABC]");
    }
    int run(Block& b) { return zavo::fgetzip(b.ptr, zipcode, printzip, printabc, &numlines); }
    char zipcode[zavo::kZipcodeSize];
    char printzip[zavo::kPrintzipSize];
    char printabc[zavo::kPrintabcSize];
    int numlines = 99;
};

std::string shown(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) {
        s += '"';
        for (unsigned char c : l) {
            if (c >= 0x20 && c < 0x7F) {
                s += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                s += hex;
            }
        }
        s += "\" ";
    }
    return s;
}

TEST(Fgetzip, TableOfBlocks) {
    const auto& rows = address_cases::blocks();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + shown(row.lines));
        Block block(row.lines);
        Block before(row.lines);
        Outputs out;
        EXPECT_EQ(out.run(block), row.result);
        EXPECT_EQ(out.numlines, row.numlines);
        EXPECT_STREQ(out.zipcode, row.zipcode);
        EXPECT_STREQ(out.printzip, row.printzip);
        EXPECT_STREQ(out.printabc, row.printabc);
        for (int l = 0; l < 7; ++l)
            EXPECT_STREQ(block.buf[l], before.buf[l]) << "line " << l + 1 << " changed";
    }
}

// A block array cut short by its null pointer is never read past it.
TEST(Fgetzip, NullEntryEndsTheBlock) {
    char street[] = "7 ELM ST";
    char last[] = "SPRINGFIELD, IL 62704-1234";
    char* addr[] = {street, last, nullptr};
    Outputs out;
    EXPECT_EQ(zavo::fgetzip(addr, out.zipcode, out.printzip, out.printabc, &out.numlines), 9);
    EXPECT_EQ(out.numlines, 2);
    EXPECT_STREQ(out.printabc, "[627041234074]");
}

int digit_sum(const std::string& s) {
    int sum = 0;
    for (char c : s)
        if (c >= '0' && c <= '9') sum += c - '0';
    return sum;
}

// Random ZIPs, separators and house or box numbers: the bracketed strings
// carry exactly the ZIP digits (and the delivery point) and a check digit
// that brings their digit sum to a multiple of 10.
TEST(Fgetzip, CheckDigitsCompleteMultiplesOfTen) {
    std::mt19937 rng(20240611);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    const char* separators[] = {"-", " ", "", " - "};
    for (int i = 0; i < 20000; ++i) {
        const bool plus4 = rng() % 2 == 0;
        const std::string zip = digits(5);
        const std::string add = plus4 ? digits(4) : "";
        const std::string number = digits(1 + rng() % 5);
        const bool box = rng() % 3 == 0;
        const std::string street = (box ? "PO BOX " + number : number + " MAIN ST");
        const std::string last = "ANYTOWN, ST " + zip + (plus4 ? separators[rng() % 4] + add : "");
        SCOPED_TRACE("iteration " + std::to_string(i) + ": " + street + " / " + last);

        Block block({street, last});
        Outputs out;
        const int result = out.run(block);
        const std::string pz = out.printzip, pa = out.printabc;
        ASSERT_EQ(result, plus4 ? 9 : 5);
        ASSERT_EQ(std::string(out.zipcode), zip + add);
        ASSERT_EQ(pz.size(), plus4 ? 12u : 8u);
        ASSERT_EQ(pz.substr(0, pz.size() - 2), "[" + zip + add);
        ASSERT_EQ(pz.back(), ']');
        ASSERT_EQ(digit_sum(pz) % 10, 0) << pz;
        if (!plus4) {
            ASSERT_EQ(pa, pz);
            continue;
        }
        const std::string dp = number.size() == 1 ? "0" + number : number.substr(number.size() - 2);
        ASSERT_EQ(pa.size(), 14u);
        ASSERT_EQ(pa.substr(0, 12), "[" + zip + add + dp);
        ASSERT_EQ(pa.back(), ']');
        ASSERT_EQ(digit_sum(pa) % 10, 0) << pa;
    }
}

}  // namespace
