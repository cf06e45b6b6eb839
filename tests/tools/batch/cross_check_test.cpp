// The report's check of typed house and unit numbers against the delivery
// point a lookup returned (USPS: the last two digits of the primary number,
// or of the secondary number where the ZIP+4 is the unit's own).
#include <gtest/gtest.h>

#include "batch.h"

namespace {

TEST(CrossCheck, HouseAndUnitDigits) {
    struct Row {
        const char* street;
        const char* printed;   // the point the envelope's barcode carries
        const char* returned;  // the point the lookup returned
        const char* want;
    } rows[] = {
        {"1207 Tamsin Rd", "07", "07", "ok"},
        {"5 Main St", "05", "05", "ok"},
        {"400 E Main St Ste 150", "00", "50", "MISMATCH unit"},
        {"400 E Main St #150", "00", "50", "MISMATCH unit"},
        {"400 E Main St Apt # 7", "00", "07", "MISMATCH unit"},
        {"400 E Main St Ste 150", "00", "99", "MISMATCH"},
        {"1207 Tamsin Rd", "07", "08", "MISMATCH"},
        {"PO Box 123", "23", "23", "ok"},
        {"Tamsin Rd", "", "07", ""},
        {"1207 Tamsin Rd", "07", "", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(batch::cross_check(r.street, r.printed, r.returned), r.want)
            << r.street << " printed " << r.printed << " returned " << r.returned;
}

}  // namespace
