// The sidecar ZAVO.IMB: each field checked on both sides of its limits, and
// the serial stepped in place in the file's text.
#include <gtest/gtest.h>

#include <string>

#include "print/imb_sidecar.h"

namespace {

using zavo::ImbFault;

TEST(ImbSidecar, FieldsAreChecked) {
    struct Row {
        const char* text;
        ImbFault fault;
    };
    const Row rows[] = {
        {"IMB 00 040 123456 200800001", ImbFault::none},
        {"IMB 00 040 123456 200800001\r\n", ImbFault::none},
        {"  IMB\t00  040 123456 200800001 \n\n \r\n", ImbFault::none},
        {"IMB 04 040 000000 000000000", ImbFault::none},
        {"IMB 94 999 899999 000000001", ImbFault::none},
        {"IMB 10 300 900000000 000001", ImbFault::none},
        {"IMB 10 300 999999999 999998", ImbFault::none},
        {"", ImbFault::word},
        {"imb 00 040 123456 200800001", ImbFault::word},
        {"IMB00 040 123456 200800001", ImbFault::word},
        {"IMB 05 040 123456 200800001", ImbFault::barcode_id},
        {"IMB 09 040 123456 200800001", ImbFault::barcode_id},
        {"IMB 0 040 123456 200800001", ImbFault::barcode_id},
        {"IMB 000 040 123456 200800001", ImbFault::barcode_id},
        {"IMB A0 040 123456 200800001", ImbFault::barcode_id},
        {"IMB", ImbFault::barcode_id},
        {"IMB 00 04 123456 200800001", ImbFault::service_type},
        {"IMB 00 0400 123456 200800001", ImbFault::service_type},
        {"IMB 00 04x 123456 200800001", ImbFault::service_type},
        {"IMB 00 040 900000 200800001", ImbFault::mailer_id},  // 6 digits stop at 899999
        {"IMB 00 040 899999999 200801", ImbFault::mailer_id},  // 9 digits start with 9
        {"IMB 00 040 12345 2008000011", ImbFault::mailer_id},
        {"IMB 00 040 1234567 20080001", ImbFault::mailer_id},
        {"IMB 00 040 12345a 200800001", ImbFault::mailer_id},
        {"IMB 00 040", ImbFault::mailer_id},
        {"IMB 00 040 123456 20080001", ImbFault::serial},
        {"IMB 00 040 123456 2008000011", ImbFault::serial},
        {"IMB 00 040 987654321 200800001", ImbFault::serial},
        {"IMB 00 040 987654321 20080", ImbFault::serial},
        {"IMB 00 040 123456 2008000O1", ImbFault::serial},
        {"IMB 00 040 123456", ImbFault::serial},
        {"IMB 00 040 123456 200800001 200800001", ImbFault::none},
        {"IMB 00 040 123456 200800001 999999999", ImbFault::none},
        {"IMB 10 300 900000000 000001 000100\n", ImbFault::none},
        {"IMB 00 040 123456 200800001 7", ImbFault::last},
        {"IMB 00 040 123456 200800001 20080000", ImbFault::last},
        {"IMB 00 040 123456 200800001 2008000011", ImbFault::last},
        {"IMB 10 300 900000000 000001 100", ImbFault::last},
        {"IMB 00 040 123456 200800001 20080000x", ImbFault::last},
        {"IMB 00 040 123456 200800001 200800009 1", ImbFault::extra},
        {"IMB 00 040 123456 200800001\nIMB 00 040 123456 200800002\n", ImbFault::extra},
        {"IMB 00 040 123456 999999999", ImbFault::used_up},
        {"IMB 00 040 999999999 999999\n", ImbFault::used_up},
        {"IMB 00 040 123456 200800002 200800001", ImbFault::range_used_up},
        {"IMB 10 300 900000000 000101 000100", ImbFault::range_used_up},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        zavo::ImbSidecar s;
        EXPECT_EQ(zavo::parse_imb(rows[i].text, s), rows[i].fault)
            << "row " << i << ": [" << rows[i].text << "]";
    }
}

TEST(ImbSidecar, SerialAdvancesInPlace) {
    struct Row {
        const char* before;
        const char* after;
        bool more;
    };
    const Row rows[] = {
        {"IMB 00 040 123456 200800001", "IMB 00 040 123456 200800002", true},
        {"IMB 00 040 123456 000000009\r\n", "IMB 00 040 123456 000000010\r\n", true},
        {"  IMB\t00  040 123456 099999999 \n", "  IMB\t00  040 123456 100000000 \n", true},
        {"IMB 04 300 987654321 099999", "IMB 04 300 987654321 100000", true},
        {"IMB 00 040 123456 999999998\n", "IMB 00 040 123456 999999999\n", false},
        {"IMB 00 040 987654321 999998", "IMB 00 040 987654321 999999", false},
        // A range: the serial after LAST is never printed.
        {"IMB 00 040 123456 200800008 200800009", "IMB 00 040 123456 200800009 200800009", true},
        {"IMB 00 040 123456 200800009 200800009\n", "IMB 00 040 123456 200800010 200800009\n",
         false},
        {"IMB 00 040 123456 199999999 200000000", "IMB 00 040 123456 200000000 200000000", true},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        zavo::ImbSidecar s;
        ASSERT_EQ(zavo::parse_imb(rows[i].before, s), ImbFault::none) << "row " << i;
        EXPECT_EQ(zavo::advance_imb(s), rows[i].more) << "row " << i;
        EXPECT_EQ(s.text, rows[i].after) << "row " << i;
    }
}

}  // namespace
