// From the lines the program submits to the query parameters of the USPS
// Addresses API, and the answers given at once to a query it cannot take.
#pragma once
#include <string>
#include <vector>

namespace station {

struct UspsQuery {
    std::string firm, street, secondary, city, state, zip5, zip4;
};

// Fills `q` from the submitted lines (firm line optional, street line,
// last line). Returns "" when the query can go to the API, otherwise the
// status answered locally: 12 no recognisable state, 11 a ZIP of neither
// 5 nor 9 digits, 13 neither a city nor a ZIP, 10 no street line.
std::string build_query(const std::vector<std::string>& addr, UspsQuery& q);

// The cache key: the query's fields upper-cased with the USPS abbreviations,
// so the same address typed two ways costs one call.
std::string cache_key(const UspsQuery& q);

// The submitted lines trimmed and upper-cased, blank ones dropped.
std::vector<std::string> submitted_lines(const std::vector<std::string>& addr);

}  // namespace station
