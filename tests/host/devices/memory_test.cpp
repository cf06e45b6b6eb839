/*
 * Feeds literal meminfo text to host::mem_available, so the scaling from kibibytes and the answers
 * for odd input are checked without depending on the running machine's memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/devices/memory.h"

namespace {

// /proc/meminfo as proc(5) documents it: MemAvailable in kibibytes.
TEST(Meminfo, MemAvailableInBytes) {
    const std::string text =
        "MemTotal:       16318480 kB\n"
        "MemFree:         1235032 kB\n"
        "MemAvailable:    9876543 kB\n"
        "Buffers:          523412 kB\n";
    EXPECT_EQ(host::mem_available(text), 9876543ull * 1024);
    EXPECT_EQ(host::mem_available("MemTotal: 100 kB\nMemFree: 50 kB\n"), 0u);
    EXPECT_EQ(host::mem_available("MemAvailable: kB\n"), 0u);
    EXPECT_EQ(host::mem_available(""), 0u);
    // The number needs more than 64 bits, so the result must stop at UINT64_MAX instead of
    // wrapping.
    EXPECT_EQ(host::mem_available("MemAvailable:99999999999999999999999 kB\n"), UINT64_MAX);
}

}  // namespace
