// What answers the station's queries: the demo address file or the USPS
// Addresses API. The line layer only sees this interface.
#pragma once
#include <string>
#include <vector>

namespace station {

// The reply of a single query, in the order it goes on the line.
struct Reply {
    std::string status;  // "31", "32", "22", "13", "12", "11", "10" or "00" (no match)
    std::string zip9, carrier, firm, delivery, last, dp;
    // Why a lookup could not be made (at most 35 characters, the width of
    // the program's status window). The station sends it as the delivery
    // line, which the direct-line status window shows, and pauses after it.
    std::string reason;
};

class AnswerSource {
public:
    virtual ~AnswerSource() = default;
    // addr: the address lines as submitted (firm line optional, street
    // line, last line). Safe to call from several sessions at once.
    virtual Reply answer(const std::vector<std::string>& addr) = 0;
    // The entries of the multiple-response exchange for the same lines:
    // fifteen fields joined by the byte 0xC8 each.
    virtual std::vector<std::string> entries(const std::vector<std::string>& addr) = 0;
};

// The longest reason the program's status window shows.
constexpr size_t kReasonWidth = 35;
// The longest firm, delivery or last line the program stores.
constexpr size_t kLineWidth = 56;

}  // namespace station
