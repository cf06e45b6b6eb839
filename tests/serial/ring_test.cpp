// The receive ring, fed through the interrupt handler by a device that
// always reports received data.
#include <gtest/gtest.h>

#include <string>

#include "pc/ports.h"
#include "serial/serial.h"

namespace {

// Stands at COM1 in place of a UART: IIR says "received data available"
// and RBR hands out the next byte of a counter.
class DataSource : public pc::IoDevice {
public:
    uint8_t in(uint16_t off) override {
        if (off == 2) return 0x04;
        if (off == 0) return next++;
        return 0;
    }
    void out(uint16_t, uint8_t) override {}
    uint8_t next = 0;
};

class Ring : public ::testing::Test {
protected:
    void SetUp() override {
        pc::map_ports(0x3F8, 8, &dev_);
        zavo::portbase = 0x3F8;
        zavo::SError = 0;
    }
    void TearDown() override { pc::unmap_ports(&dev_); }
    void receive(int n) {
        for (int i = 0; i < n; ++i) zavo::com_int();
    }
    DataSource dev_;
    // flag -1: reads the ring without touching the hardware.
    zavo::serial port_{5, 0, 0, 8, 1};
};

TEST_F(Ring, EmptyReadGivesFFAndLeavesIndices) {
    for (uint16_t at : {0, 7, 255}) {
        zavo::startbuf = at;
        zavo::endbuf = at;
        unsigned char c = 0;
        port_ >> c;
        EXPECT_EQ(c, 0xFF) << "at " << at;
        EXPECT_EQ(zavo::startbuf, at);
        EXPECT_EQ(zavo::endbuf, at);
    }
}

TEST_F(Ring, WrapsFrom255To0OnBothSides) {
    zavo::startbuf = 250;
    zavo::endbuf = 250;
    dev_.next = 100;
    receive(10);
    EXPECT_EQ(zavo::endbuf, 4);
    for (int i = 0; i < 10; ++i) {
        unsigned char c;
        port_ >> c;
        EXPECT_EQ(c, 100 + i) << "byte " << i;
    }
    EXPECT_EQ(zavo::startbuf, 4);
    EXPECT_EQ(zavo::SError, 0);
}

TEST_F(Ring, FullRingKeepsStoredBytesAndFlagsTheNewOne) {
    zavo::startbuf = 3;
    zavo::endbuf = 3;
    receive(255);
    EXPECT_EQ(zavo::SError, 0);
    receive(2);  // bytes 255 and 256 find no room
    EXPECT_EQ(zavo::SError, 1);
    for (int i = 0; i < 255; ++i) {
        unsigned char c;
        port_ >> c;
        ASSERT_EQ(c, i) << "byte " << i;
    }
    unsigned char c = 0;
    port_ >> c;
    EXPECT_EQ(c, 0xFF);
    EXPECT_EQ(zavo::SError, 1);  // only a lookup clears it
    receive(1);                  // room again: stored normally
    port_ >> c;
    EXPECT_EQ(c, 1);  // the counter went on past the two lost bytes
}

TEST_F(Ring, CharReadGivesFFAsChar) {
    zavo::startbuf = 0;
    zavo::endbuf = 0;
    char c = 0;
    port_ >> c;
    EXPECT_EQ(c, static_cast<char>(0xFF));
}

}  // namespace
