#include "print/return_address.h"

#include <cstdio>

#include "kit/translit.h"
#include "pc/datafile.h"
#include "print/pcl.h"

namespace zavo {

ReturnAddress parse_return_address(const std::string& text) {
    ReturnAddress r;
    r.present = true;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        for (unsigned char c : line) {
            if (c < 0x20 || c == 0x7F) {
                r.error = "line " + std::to_string(lines.size() + 1) + " holds a control byte";
                return r;
            }
        }
        // The job selects the ASCII symbol set: letters from outside it are
        // spelled in ASCII, a byte-order mark and format characters dropped.
        line = kit::transliterate(line, kit::NotUtf8::cp437).text;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1);
        if (lines[n].size() > static_cast<size_t>(kReturnWide)) {
            r.error = where + " is longer than " + std::to_string(kReturnWide) + " characters";
            return r;
        }
    }
    if (lines.size() > static_cast<size_t>(kReturnLines)) {
        r.error = "more than " + std::to_string(kReturnLines) + " lines";
        return r;
    }
    if (lines.empty()) {
        r.error = "no address in it";
        return r;
    }
    r.lines = lines;
    return r;
}

ReturnAddress read_return_address(const char* name) {
    ReturnAddress r;
    if (!pc::find_file(name)) return r;
    // Four lines of 48 four-byte letters fit many times over: a larger file
    // is refused after reading no more than that.
    constexpr size_t kMaxBytes = 4096;
    std::string text(kMaxBytes + 1, '\0');
    pc::File f = pc::open_file(name, "rb");
    const size_t n = f ? std::fread(text.data(), 1, text.size(), f.get()) : 0;
    if (!f || std::ferror(f.get())) {
        r.present = true;
        r.error = "it cannot be read";
        return r;
    }
    if (n > kMaxBytes) {
        r.present = true;
        r.error = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
        return r;
    }
    text.resize(n);
    return parse_return_address(text);
}

void print_return_address(const std::vector<std::string>& lines) {
    select_font(kReturnPoints);
    int y = kReturnFirstBaseline;
    for (const std::string& line : lines) {
        move_to_x(kReturnX);
        move_to_y(y);
        prnputs(line.c_str(), biosport);
        y += kReturnPitch;
    }
}

}  // namespace zavo
