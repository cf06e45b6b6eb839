// The sidecar file ZAVO.IMB that switches the envelope's barcode from
// POSTNET to the USPS Intelligent Mail barcode. One line of five or six
// fields:
//
//   IMB BID STID MID SERIAL [LAST]
//
// the tracking code of USPS-B-3200 apart from the routing code: barcode ID,
// service type ID, Mailer ID and the next serial number, and the last serial
// of this PC's range. A serial is taken from the file (the file advanced)
// before the envelope that carries it is sent, so no two pieces carry the
// same code; a serial that was taken but not printed is a harmless gap.
// Every serial taken is logged in ZAVO.IML beside the file, and one found
// there within 45 days is never taken again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zavo {

inline constexpr char kImbFile[] = "ZAVO.IMB";
// Beside the file the serials come from (a symlink's target): the log of
// serials taken, and the lock every program takes while it takes one.
inline constexpr char kImbLog[] = "ZAVO.IML";
inline constexpr char kImbLock[] = "ZAVO.IMB.lock";
// One line of six fields is some 40 bytes: a longer file is not read.
inline constexpr size_t kMaxImbFile = 4096;
// USPS: an IMb stays unique for 45 days.
inline constexpr int64_t kImbUniqueSeconds = int64_t{45} * 24 * 3600;
// How long a program waits for another that holds the lock.
inline constexpr int kImbLockWaitMs = 10000;

// Why the sidecar cannot be used; none when it can.
enum class ImbFault {
    none,
    unreadable,     // it exists but cannot be read
    too_long,       // more than kMaxImbFile bytes
    word,           // the first word is not IMB
    barcode_id,     // not 2 digits with the second 0-4
    service_type,   // not 3 digits
    mailer_id,      // not 6 digits up to 899999 nor 9 digits starting with 9
    serial,         // not the 9 or 6 digits that make 15 with the Mailer ID
    last,           // LAST is not as many digits as the serial
    extra,          // more than the six fields of one line
    used_up,        // the serial is all nines: every serial has been used
    range_used_up,  // the serial is past LAST
    logged,         // ZAVO.IML has the serial within 45 days
    not_saved,      // the file could not be advanced (or the log written)
    encoder,        // the barcode encoder refused the code
};

struct ImbSidecar {
    std::string barcode_id;
    std::string service_type;
    std::string mailer_id;
    std::string serial;
    std::string last;      // empty: no range
    std::string text;      // the file as read
    size_t serial_at = 0;  // offset of the serial in text
};

// Checks the file's text field by field; fills out as far as it got.
ImbFault parse_imb(const std::string& text, ImbSidecar& out);

// The 20 digits of the tracking code.
std::string imb_tracking(const ImbSidecar& s);

// Steps to the next serial number, in text as well (the rest of the file
// stays as the user wrote it). False when the new serial is past LAST or
// all nines: that value is never printed, it marks the file as used up
// until it is changed, because one more step would wrap to serials already
// printed.
bool advance_imb(ImbSidecar& s);

// Reads the file at name (a symlink followed) in bounded memory and parses
// it; *detail gets the system's reason when it cannot be read.
ImbFault read_imb(const std::string& name, ImbSidecar& out, std::string* detail);

// One serial taken for one envelope.
struct ImbReservation {
    ImbFault fault = ImbFault::none;
    std::string detail;  // the reason behind the fault, for its notice
    ImbSidecar sidecar;  // with the serial to print
    bool last = false;   // no serial is left after this one
};

// Takes the next serial of the file at name for an envelope printed at now
// (seconds since 1970, UTC): under the lock beside the file's target, reads
// the file, refuses a serial ZAVO.IML has from the last 45 days, writes the
// advanced file under a new name, syncs it and renames it over the target
// (a symlink stays, its target is replaced), syncs the directory, and logs
// the serial. Any step that fails gives a fault and no serial: the envelope
// must then get POSTNET. The log is read once per process and then only
// what was appended since.
ImbReservation reserve_imb(const std::string& name, int64_t now);

// The log line's time: "2027-01-01T21:30:05Z".
std::string imb_log_time(int64_t seconds);

}  // namespace zavo
