#include "address_list.h"

#include <iconv.h>

#include <cstring>

namespace batch {
namespace {

// One UTF-8 sequence at s[i]: its length, or 0 when the bytes are not one.
size_t utf8_length(const std::string& s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    if (b >= 0xF8 || n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// The code page 437 byte for one UTF-8 sequence, through glibc's IBM437
// table with transliteration; '?' where it has none.
char to_cp437(const char* seq, size_t n) {
    static iconv_t cd = iconv_open("IBM437//TRANSLIT", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return '?';
    char in[4], out[8];
    std::memcpy(in, seq, n);
    char* ip = in;
    char* op = out;
    size_t il = n, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op - out != 1) return '?';
    return out[0];
}

std::string cut_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

// Splits a field at its line breaks (CR LF, LF or CR) into address lines.
void add_lines(const std::string& field, Address& a) {
    size_t start = 0;
    for (size_t i = 0; i <= field.size(); ++i) {
        if (i < field.size() && field[i] != '\r' && field[i] != '\n') continue;
        std::string line = cut_right(to_line_bytes(field.substr(start, i - start), a.recoded));
        if (!line.empty()) a.lines.push_back(line);
        if (i + 1 < field.size() && field[i] == '\r' && field[i + 1] == '\n') ++i;
        start = i + 1;
    }
}

void check_size(Address& a) {
    if (a.error.empty() && a.lines.size() > static_cast<size_t>(kMaxLines))
        a.error = "more than " + std::to_string(kMaxLines) + " address lines";
    for (const auto& l : a.lines)
        if (a.error.empty() && l.size() > kLineWide)
            a.error = "a line longer than " + std::to_string(kLineWide) + " characters";
    if (!a.error.empty()) a.lines.clear();
}

// Reads one CSV record from pos. Fields go to out; line counts the line
// breaks passed. False with why when the record is malformed.
bool csv_record(const std::string& t, size_t& pos, int& line, std::vector<std::string>& out,
                std::string& why) {
    out.assign(1, std::string());
    for (;;) {
        std::string& f = out.back();
        if (pos < t.size() && t[pos] == '"') {
            const int opened = line;
            ++pos;
            for (;;) {
                if (pos >= t.size()) {
                    why = "a quoted field opened on line " + std::to_string(opened) + " never ends";
                    return false;
                }
                char c = t[pos++];
                if (c == '"') {
                    if (pos < t.size() && t[pos] == '"') {
                        f.push_back('"');
                        ++pos;
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line;
                f.push_back(c);
            }
            if (pos < t.size() && t[pos] != ',' && t[pos] != '\r' && t[pos] != '\n') {
                why = "text after a closing quote";
                return false;
            }
        } else {
            while (pos < t.size() && t[pos] != ',' && t[pos] != '\r' && t[pos] != '\n') {
                if (t[pos] == '"') {
                    why = "a quote inside an unquoted field";
                    return false;
                }
                f.push_back(t[pos++]);
            }
        }
        if (pos < t.size() && t[pos] == ',') {
            ++pos;
            out.emplace_back();
            continue;
        }
        // End of the record: CR LF, LF, CR or the end of the text.
        if (pos < t.size() && t[pos] == '\r') ++pos;
        if (pos < t.size() && t[pos] == '\n') ++pos;
        ++line;
        return true;
    }
}

}  // namespace

std::string to_line_bytes(const std::string& field, bool& recoded) {
    std::string out;
    for (size_t i = 0; i < field.size();) {
        const auto b = static_cast<unsigned char>(field[i]);
        if (b < 0x20 || b == 0x7F) {
            out.push_back(' ');
            ++i;
        } else if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
        } else if (size_t n = utf8_length(field, i)) {
            out.push_back(to_cp437(field.data() + i, n));
            recoded = true;
            i += n;
        } else {
            // Not UTF-8: taken as the code page's own byte, as typed with Alt.
            out.push_back(static_cast<char>(b));
            ++i;
        }
    }
    return out;
}

std::vector<Address> read_csv(const std::string& t) {
    std::vector<Address> list;
    size_t pos = 0;
    int line = 1;
    bool header = true;
    int rows = 0;
    std::vector<std::string> fields;
    while (pos < t.size()) {
        Address a;
        a.line = line;
        a.row = rows + 1;
        const size_t start = pos;
        std::string why;
        if (!csv_record(t, pos, line, fields, why)) {
            // Go on with the line after the one the bad record started on.
            pos = t.find('\n', start);
            pos = pos == std::string::npos ? t.size() : pos + 1;
            line = a.line + 1;
            if (header) {
                // A broken header is reported, and counts as the header.
                header = false;
                a.row = 0;
                a.error = "line " + std::to_string(a.line) + ": header row: " + why;
                list.push_back(a);
                continue;
            }
            a.error = "line " + std::to_string(a.line) + ": " + why;
            ++rows;
            list.push_back(a);
            continue;
        }
        if (header) {
            header = false;
            continue;
        }
        for (const auto& f : fields) add_lines(f, a);
        if (a.lines.empty() && fields.size() == 1 && fields[0].empty()) continue;  // blank line
        if (a.lines.empty()) a.error = "no address";
        check_size(a);
        ++rows;
        list.push_back(a);
    }
    return list;
}

std::vector<Address> read_text(const std::string& t) {
    std::vector<Address> list;
    Address a;
    int line = 0;
    size_t pos = 0;
    auto flush = [&] {
        if (!a.lines.empty()) {
            check_size(a);
            list.push_back(a);
        }
        a = Address();
    };
    while (pos < t.size()) {
        size_t end = t.find('\n', pos);
        if (end == std::string::npos) end = t.size();
        std::string raw = t.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        pos = end + 1;
        ++line;
        std::string text = cut_right(to_line_bytes(raw, a.recoded));
        if (text.empty()) {
            flush();
            continue;
        }
        if (a.lines.empty()) {
            a.line = line;
            a.row = static_cast<int>(list.size()) + 1;
        }
        a.lines.push_back(text);
    }
    flush();
    return list;
}

bool is_csv_name(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".csv";
}

}  // namespace batch
