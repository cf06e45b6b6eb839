// Small text helpers the station's parts share: ASCII case, white space,
// words. Station text is ASCII (the line protocol and the API's fields).
#pragma once
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kit/translit.h"

namespace station {

inline std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

inline std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Words from..to-1 of w, one blank between them.
inline std::string join(const std::vector<std::string>& w, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < w.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += w[i];
    }
    return out;
}

// The typed firm line of a query: the third non-blank line from the end,
// as it came (trailing blanks dropped), or "" with fewer than three lines.
// A reply without a firm of its own sends this back, so that accepting the
// standardized address keeps the line; the program compares it ignoring
// case and keeps the typed text.
inline std::string typed_firm(const std::vector<std::string>& addr) {
    std::vector<const std::string*> lines;
    for (const std::string& l : addr)
        if (l.find_first_not_of(" \t\r\n\v\f") != std::string::npos) lines.push_back(&l);
    if (lines.size() < 3) return "";
    const std::string& l = *lines[lines.size() - 3];
    return l.substr(0, l.find_last_not_of(" \t\r\n\v\f") + 1);
}

// Printable ASCII only: UTF-8 letters spelled in ASCII (e for é, ss for ß),
// format characters dropped, a control byte or line end shown as '?'.
inline std::string printable(const std::string& s) { return kit::transliterate(s).text; }

// A reply field as it may go on the line: printable ASCII, at most `width`
// characters, no trailing blanks.
inline std::string fit(const std::string& s, size_t width) {
    std::string out = printable(s).substr(0, width);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

inline bool all_digits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace station
