// Address blocks with every output the parser must give for them. Shared by
// the unit test and the fuzz seed writer.
#pragma once
#include <string>
#include <vector>

namespace address_cases {

// The form leaves each typed line blank-padded to its 45-character field.
inline std::string field(const std::string& s) {
    return s + std::string(s.size() < 45 ? 45 - s.size() : 0, ' ');
}

struct BlockCase {
    std::vector<std::string> lines;  // lines 1..n; the rest of the seven are empty
    int result;
    int numlines;
    const char* zipcode;
    const char* printzip;
    const char* printabc;
};

// Check digits worked by hand: 62704 sums to 19, so "[627041]"; 62704-1234
// sums to 29, so "[6270412341]", and with delivery point 23 the 11 digits
// sum to 34, giving 6.
inline const std::vector<BlockCase>& blocks() {
    static const std::string city = "SPRINGFIELD, IL ";
    static const std::vector<BlockCase> rows = {
        // The ZIP at the end of the last line.
        {{"ACME CORP", "123 MAIN ST", city + "62704"}, 5, 3, "62704", "[627041]", "[627041]"},
        {{field("ACME CORP"), field("123 MAIN ST"), field(city + "62704")},
         5,
         3,
         "62704",
         "[627041]",
         "[627041]"},
        {{"123 MAIN ST", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234236]"},
        {{"123 MAIN ST", city + "62704 1234"}, 9, 2, "627041234", "[6270412341]", "[627041234236]"},
        {{"123 MAIN ST", city + "627041234"}, 9, 2, "627041234", "[6270412341]", "[627041234236]"},
        {{"123 MAIN ST", city + "6270"}, -1, 2, "6270", "", ""},
        {{"123 MAIN ST", city + "627041"}, -1, 2, "627041", "", ""},
        {{"123 MAIN ST", city + "62704-123"}, -1, 2, "62704123", "", ""},
        {{"123 MAIN ST", city + "62704-12345"},
         9,
         2,
         "270412345",
         "[2704123452]",
         "[270412345237]"},
        {{"123 MAIN ST", "SPRINGFIELD IL"}, -1, 2, "", "", ""},
        {{"123 MAIN ST", city + "62704 APT 5"}, -1, 2, "5", "", ""},
        {{"123 MAIN ST", "1627041234"}, 9, 2, "627041234", "[6270412341]", "[627041234236]"},
        {{"123 MAIN ST", "NEW YORK NY 12340"}, 5, 2, "12340", "[123400]", "[123400]"},
        // Blank lines: after the last typed line they do not count, before it they do.
        {{"123 MAIN ST", city + "62704-1234", " ", "\t\r\n\v\f ", ""},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234236]"},
        {{"", field(""), "ACME", "123 MAIN ST", city + "62704-1234"},
         9,
         5,
         "627041234",
         "[6270412341]",
         "[627041234236]"},
        {{}, -1, 0, "", "", ""},
        {{field(""), field(""), field(""), field(""), field(""), field(""), field("")},
         -1,
         0,
         "",
         "",
         ""},
        {{"A", "B", "C", "D", "E", "456 ELM", city + "62704-1234"},
         9,
         7,
         "627041234",
         "[6270412341]",
         "[627041234560]"},
        // Street lines: the house number.
        {{field("123 MAIN ST"), field(city + "62704-1234")},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234236]"},
        {{"7 ELM ST", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234074]"},
        {{"12B OAK AVE", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234128]"},
        {{"B12 OAK AVE", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234128]"},
        {{"12-34 RIVER RD", city + "62704-1234"},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234344]"},
        {{"12- RIVER RD", city + "62704-1234"},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234993]"},
        {{"1/2 MILL LN", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234993]"},
        {{"ONE MARKET PLAZA", city + "62704-1234"},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234993]"},
        {{"#5 MAIN ST", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234056]"},
        {{"   456 ELM", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234560]"},
        {{"12 BOX RD", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234128]"},
        // Box lines: the last two digits of the line.
        {{"PO BOX 123", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234236]"},
        {{"P.O. BOX 7", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234074]"},
        {{"p.o. box 9", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234092]"},
        {{"P O BOX 5", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234056]"},
        {{"BOX 45", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234452]"},
        {{field("BOX 45"), field(city + "62704-1234")},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234452]"},
        {{"BOX 12A", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234993]"},
        {{"X BOX 15", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234155]"},
        {{"RR 2 BOX 15", city + "62704-1234"}, 9, 2, "627041234", "[6270412341]", "[627041234993]"},
        // One line: it is also the street line.
        {{"62704-1234"}, 9, 1, "627041234", "[6270412341]", "[627041234344]"},
        {{city + "62704"}, 5, 1, "62704", "[627041]", "[627041]"},
        // Bytes outside printable ASCII are neither digits, letters nor white space.
        {{"123 MAIN ST", city + "62704\xE9"}, 5, 2, "62704", "[627041]", "[627041]"},
        {{"123 MAIN ST", city + "62704\xC9"
                                "1234"},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234236]"},
        {{"123 MAIN ST", city + "62704-1234", "\xA0"}, -1, 3, "", "", ""},
        {{"123 MAIN ST", city + "62704-1234", "\x01"}, -1, 3, "", "", ""},
        {{"\xA0PO BOX 12", city + "62704-1234"},
         9,
         2,
         "627041234",
         "[6270412341]",
         "[627041234993]"},
    };
    return rows;
}

}  // namespace address_cases
