// The sidecar file ZAVO.IMB that switches the envelope's barcode from
// POSTNET to the USPS Intelligent Mail barcode. One line of five fields:
//
//   IMB BID STID MID SERIAL
//
// the tracking code of USPS-B-3200 apart from the routing code: barcode ID,
// service type ID, Mailer ID and serial number. The serial advances after
// every envelope so that no two pieces carry the same code.
#pragma once
#include <cstddef>
#include <string>

namespace zavo {

inline constexpr char kImbFile[] = "ZAVO.IMB";

// Why the sidecar cannot be used; none when it can.
enum class ImbFault {
    none,
    unreadable,    // it exists but cannot be read
    word,          // the first word is not IMB
    barcode_id,    // not 2 digits with the second 0-4
    service_type,  // not 3 digits
    mailer_id,     // not 6 digits up to 899999 nor 9 digits starting with 9
    serial,        // not the 9 or 6 digits that make 15 with the Mailer ID
    extra,         // more than the five fields of one line
    used_up,       // the serial is all nines: every serial has been used
    not_saved,     // a serial was used and the file could not be rewritten
    encoder,       // the barcode encoder refused the code
};

struct ImbSidecar {
    std::string barcode_id;
    std::string service_type;
    std::string mailer_id;
    std::string serial;
    std::string text;      // the file as read
    size_t serial_at = 0;  // offset of the serial in text
};

// Checks the file's text field by field; fills out as far as it got.
ImbFault parse_imb(const std::string& text, ImbSidecar& out);

// The 20 digits of the tracking code.
std::string imb_tracking(const ImbSidecar& s);

// Steps to the next serial number, in text as well (the rest of the file
// stays as the user wrote it). False when the new serial is all nines: that
// value is never printed, it marks the file as used up until it is changed,
// because one more step would wrap to serials already printed.
bool advance_imb(ImbSidecar& s);

// Writes text over the sidecar, atomically; false when that failed.
bool save_imb(const ImbSidecar& s);

}  // namespace zavo
