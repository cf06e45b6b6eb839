// From the USPS Addresses API's answers to the station's reply lines.
#pragma once
#include <string>
#include <vector>

#include "answer_source.h"

namespace station {

// Why a lookup could not be made; one table gives the reason's text.
enum class Failure {
    login,
    denied,
    quota,
    monthly,
    unreachable,
    tls,
    unavailable,
    unreadable,
    refused
};

// The reason line, at most kReasonWidth characters. `detail` is the HTTP
// status for unavailable/refused and the local "HH:MM" for quota.
std::string reason_text(Failure f, const std::string& detail = "");

// A reply that carries no address: the submitted lines go back as they
// came (firm, delivery, last), upper-cased, with the status given.
Reply plain_reply(const std::string& status, const std::vector<std::string>& addr);
Reply failure_reply(Failure f, const std::string& detail, const std::vector<std::string>& addr);

// The address endpoint's final answer (200, 400, 404, ...): its status and
// body, mapped onto the reply lines.
Reply map_address_answer(long http_status, const std::string& body,
                         const std::vector<std::string>& addr);

// Every field cleaned to printable ASCII and cut to the width the program
// stores, so no answer can shift the reply lines or overrun a field.
Reply fit_reply(Reply r);

// The multiple-response entries for a 200 body: the default address of a
// 32 as one entry; none for anything else (the API never lists candidates).
// Without a firm in the answer the entry carries the typed firm line.
std::vector<std::string> entries_from_answer(const std::string& body,
                                             const std::vector<std::string>& addr);

// "expires_in" of a token answer (a number or a string of digits), and the
// token itself; false when the answer holds no token.
bool parse_token(const std::string& body, std::string& token, long& expires_in);

}  // namespace station
