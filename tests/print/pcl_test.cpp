// The printer status codes and the PCL commands, byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "print/pcl.h"
#include "print_fixture.h"

namespace {

using printtest::esc;

// The status bits are tested in a fixed order and the first one set gives the code, so the rows
// with several bits set are what pin that order.
TEST(Prnstat, FirstMatchingBitDecides) {
    struct Row {
        int byte;
        int code;
    };
    // 0x38 has 0x20, 0x10 and 0x08 set and gives 20; 0x18 gives 8 although 0x10 is set too; 0x11
    // gives 16 ahead of 0x01. 0x00, 0x40 and 0x06 hold no bit the code looks at and fall through
    // to -99.
    const Row rows[] = {
        {0x90, 80},              // not busy, selected
        {0x80, 80}, {0xB8, 80},  // not busy wins over every other bit
        {0x30, 20},              // out of paper, selected
        {0x38, 20}, {0x18, 8},   {0x19, 8},   {0x10, 16},  {0x11, 16},
        {0x01, 1},  {0x00, -99}, {0x40, -99}, {0x06, -99},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(zavo::prnstat_code(rows[i].byte), rows[i].code)
            << "row " << i << ": status 0x" << std::hex << rows[i].byte;
}

TEST(Prnstat, ReadsTheBiosPrinterGiven) {
    // Ownership moves to the port table with set_printer, so these pointers are only borrowed for
    // setting the scripts below.
    printtest::RecordingPrinter* p[3];
    for (int n = 0; n < 3; ++n) {
        auto b = std::make_unique<printtest::RecordingPrinter>();
        p[n] = b.get();
        pc::set_printer(n, std::move(b));
    }
    p[1]->script = [](int) -> uint8_t { return 0x30; };
    p[2]->script = [](int) -> uint8_t { return 0x10; };
    // Port 0 has no script, so its printer answers kReady. The other two give 0x30 and 0x10, so a
    // reading from the wrong port shows up as a wrong code.
    EXPECT_EQ(zavo::prnstat(0), 80);
    EXPECT_EQ(zavo::prnstat(1), 20);
    EXPECT_EQ(zavo::prnstat(2), 16);
    pc::set_printer(1, nullptr);
    EXPECT_NE(zavo::prnstat(1), 80) << "a port without a printer is never ready";
    // No fixture tears this test down, so it empties the ports itself; otherwise its printers
    // would stay installed for later tests.
    for (int n = 0; n < 3; ++n) pc::set_printer(n, nullptr);
}

class Pcl : public printtest::PrintTest {
protected:
    // Runs one command on port 0 and returns just the bytes it sent, because the recording is
    // cleared first. lpt1_ must still be the printer installed there.
    std::string sent(const std::function<void()>& f) {
        lpt1_->bytes.clear();
        zavo::biosport = 0;
        f();
        return lpt1_->bytes;
    }
};

TEST_F(Pcl, CommandsByteForByte) {
    struct Row {
        const char* what;
        std::function<void()> call;
        std::string bytes;
    };
    // A sign makes a PCL position relative, so xy_relative must send even zero as +0, while
    // move_to_x sends a bare number. drawbar takes the height first but the command carries the
    // width first: drawbar(38, 6, 100) becomes *c6a38b0P, with no trace of the 100.
    const Row rows[] = {
        {"xy_relative(0,-38)", [] { zavo::xy_relative(0, -38); }, esc("*p+0X") + esc("*p-38Y")},
        {"xy_relative(14,0)", [] { zavo::xy_relative(14, 0); }, esc("*p+14X") + esc("*p+0Y")},
        {"xy_relative(-7,23)", [] { zavo::xy_relative(-7, 23); }, esc("*p-7X") + esc("*p+23Y")},
        {"move_to_x(1350)", [] { zavo::move_to_x(1350); }, esc("*p1350X")},
        {"move_to_y(40)", [] { zavo::move_to_y(40); }, esc("*p40Y")},
        {"select_vmi(8)", [] { zavo::select_vmi(8); }, esc("&l8C")},
        {"select_font(12)", [] { zavo::select_font(12); }, esc("(0U") + esc("(s1p12v0s3b3T")},
        {"drawbar(38,6,100)", [] { zavo::drawbar(38, 6, 100); }, esc("*c6a38b0P")},
        {"drawbar(15,6,100)", [] { zavo::drawbar(15, 6, 100); }, esc("*c6a15b0P")},
        {"print_line(\"\")", [] { zavo::print_line(""); }, "\r\n"},
        {"print_line(\"AB 1\")", [] { zavo::print_line("AB 1"); }, "AB 1\r\n"},
        {"print_command(\"E\")", [] { zavo::print_command("E"); }, esc("E")},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(sent(rows[i].call), rows[i].bytes) << "row " << i << ": " << rows[i].what;
}

// biosport counts from 0, so 2 selects the third port, and nothing may leak to the printer on port
// 0.
TEST_F(Pcl, CommandsGoToBiosport) {
    auto* lpt3 = install(2);
    zavo::biosport = 2;
    zavo::move_to_x(5);
    EXPECT_EQ(lpt3->bytes, esc("*p5X"));
    EXPECT_EQ(lpt1_->bytes, "");
}

TEST_F(Pcl, PortWithoutPrinterIsPolledWithoutSpinning) {
    // The job's wait loop reads the status twice a poll and must keep about
    // a PC's millisecond a poll on a port with nothing behind it too.
    pc::set_printer(0, nullptr);
    const uint64_t t0 = clock_.now_ms();
    int ready = 0;
    // 2000 readings stand for 1000 polls of two readings each, about 1000 ms on the test clock;
    // the bounds below accept half to twice that.
    for (int i = 0; i < 2000; ++i) ready += zavo::prnstat(0) == 80;
    EXPECT_EQ(ready, 0);
    const uint64_t spent = clock_.now_ms() - t0;
    EXPECT_GE(spent, 500u) << "1000 polls gave the CPU away for only " << spent << " ms";
    EXPECT_LE(spent, 2000u);
}

TEST_F(Pcl, NothingIsSentAfterARefusedByte) {
    zavo::clear_send_error();
    // The printer accepts bytes while it holds fewer than 3, so A, B and C get in and D is
    // refused. Each further attempt would raise the refused count, so a count of 1 proves that
    // neither E to G nor the move command was offered.
    lpt1_->fail_at = 3;
    zavo::biosport = 0;
    zavo::prnputs("ABCDEFG", 0);
    zavo::move_to_x(1);
    EXPECT_EQ(lpt1_->bytes, "ABC");
    EXPECT_EQ(lpt1_->refused, 1) << "the layer stops at the first refusal";
    EXPECT_TRUE(zavo::send_failed());
    EXPECT_STREQ(zavo::send_error(), "disk full");
    // The failure outlives the call that met it and lies outside the fixture, so it is cleared
    // here too, before another test sends.
    zavo::clear_send_error();
    EXPECT_FALSE(zavo::send_failed());
}

}  // namespace
