#include "support/zint_dump.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace testsupport {

// --dump prints the symbol's three rows (ascending part, tracker,
// descending part) as hex, the first module in the high bit; a bar stands
// on every even module.
std::string zint_states(const std::string& data) {
    const std::string cmd = "zint -b 85 --dump -d '" + data + "' 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::string bits;
        for (char c : line) {
            if (c == ' ') continue;
            int v =
                std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
            if (v < 0 || v > 15) return "zint said: " + out;
            for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1 ? '1' : '0');
        }
        rows.push_back(bits);
    }
    if (rows.size() != 3 || rows[0].size() < 129 || rows[2].size() < 129)
        return "zint said: " + out;
    std::string states;
    for (size_t col = 0; col < 129; col += 2) {
        bool up = rows[0][col] == '1', down = rows[2][col] == '1';
        states.push_back(up && down ? 'F' : up ? 'A' : down ? 'D' : 'T');
    }
    return states;
}

}  // namespace testsupport
