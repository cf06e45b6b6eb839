// The lookup station's address file and its matching rules: a small range
// database in the manner of the USPS ZIP+4 product, answered with the
// status codes the lookup service uses.
#pragma once
#include <string>
#include <vector>

namespace station {

// One address range. Numbers are kept as the file has them (leading zeros
// included), because the multiple-response entries carry them that way.
struct Record {
    std::string firm, primlow, primhigh, seclow, sechigh, predir, street, suffix, postdir, city,
        state, zip, addon, carrier, flags;
    bool has_flag(const char* f) const;
    std::string street_key() const;  // predir, street, suffix, postdir
};

// The reply of a single query, in the order it goes on the line.
struct Answer {
    std::string status;  // "31", "32", "22", "13", "12", "11", "10" or "00" (no match)
    std::string zip9, carrier, firm, delivery, last, dp;
    std::vector<const Record*> candidates;  // the entries of the multiple exchange
};

class Database {
public:
    // Reads the '|'-separated file; false with a message on failure.
    bool load(const std::string& path, std::string& error);
    // addr: the address lines as submitted (firm line optional, street
    // line, last line).
    Answer lookup(const std::vector<std::string>& addr) const;
    size_t size() const { return records_.size(); }

private:
    std::vector<Record> records_;
};

// The address file to read for --db NAME: NAME itself when it holds a '/'
// or names a file in the working directory, else the installed copy in the
// data directory (share/vellicor-jr beside the program's bin/, as zavo finds
// its support file), so `--db demo-addresses.txt` works for every install.
// When neither exists, NAME, with *looked saying where it was looked for.
std::string find_address_file(const std::string& name, std::string* looked);

// One entry of the multiple-response exchange: the fifteen fields joined by
// the byte 0xC8.
std::string entry_line(const Record& r);
// The record with every field made printable ASCII and cut to the width the
// program's review stores for it.
Record fit_record(Record r);
// POSTNET correction digit: (10 - digit sum mod 10) mod 10.
char postnet_check(const std::string& digits);
// Upper case, '.' and ',' dropped, words normalised to the USPS
// abbreviations (STREET -> ST, SUITE -> STE, NORTH -> N, ...).
std::vector<std::string> normal_words(const std::string& line);

}  // namespace station
