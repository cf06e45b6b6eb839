#include "pcl_model.h"

#include <algorithm>
#include <cctype>

namespace preview {
namespace {

// A rough advance for 12-point proportional type at 300 dpi: half an em.
constexpr int kCharAdvance = 25;
// PCL 5 takes values from -32767 to 32767; positions are held far beyond a
// page but never near int's limits, whatever a file holds.
constexpr int kMaxValue = 32767;
constexpr long long kMaxPos = 1 << 20;

int value_of(const std::string& num) {
    long long v = 0;
    bool neg = false, frac = false;
    for (char ch : num) {
        if (ch == '-') neg = true;
        else if (ch == '.') frac = true;
        else if (ch >= '0' && ch <= '9' && !frac && v <= kMaxValue) v = v * 10 + (ch - '0');
    }
    v = std::min<long long>(v, kMaxValue);
    return static_cast<int>(neg ? -v : v);
}

int pos(long long v) { return static_cast<int>(std::clamp(v, -kMaxPos, kMaxPos)); }

struct State {
    int x = 0, y = 0;
    int vmi_48 = 8;  // 1/48 inch
    int rect_w = 0, rect_h = 0;
    bool in_text = false;
};

int vmi_dots(const State& s) { return pos(1LL * s.vmi_48 * 300 / 48); }

}  // namespace

Page run(const std::string& in) {
    Page page;
    State s;
    auto end_text = [&] { s.in_text = false; };
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == 27) {
            size_t start = ++i;
            if (i >= in.size()) break;
            char p = in[i++];
            if (p >= '0' && p <= '~') {  // two-character sequence
                page.commands.push_back(std::string(1, p));
                if (p == 'E') {
                    end_text();
                    ++page.resets;
                    s = State{};
                } else {
                    page.problems.push_back(std::string("ESC ") + p);
                }
                continue;
            }
            char group = 0;
            if (i < in.size() && in[i] >= '`' && in[i] <= '~') group = in[i++];
            // Values: [+-]digits[.digits] then a letter; lower case goes on.
            for (;;) {
                size_t vstart = i;
                while (i < in.size() && (in[i] == '+' || in[i] == '-' || in[i] == '.' ||
                                         std::isdigit(static_cast<unsigned char>(in[i]))))
                    ++i;
                if (i >= in.size()) break;
                std::string num = in.substr(vstart, i - vstart);
                char letter = in[i++];
                bool rel = !num.empty() && (num[0] == '+' || num[0] == '-');
                int v = value_of(num);
                char key = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
                std::string id = std::string(1, p) + (group ? std::string(1, group) : "") + key;
                // A relative move across keeps a text run going (spaced digits).
                if (id == "*pX") {
                    s.x = rel ? pos(1LL * s.x + v) : v;
                    if (!rel) end_text();
                } else if (id == "*pY") {
                    s.y = rel ? pos(1LL * s.y + v) : v;
                    end_text();
                }
                else if (id == "&lC") s.vmi_48 = v;
                else if (id == "&lH") page.paper_source = v;
                else if (id == "&lO") page.orientation = v;
                else if (id == "&lE") {
                    page.top_margin_lines = v;
                    page.top_margin_dots = pos(1LL * v * s.vmi_48 * 300 / 48);
                } else if (id == "&aR") {
                    // Row n of the current VMI, its baseline 3/4 of a row down.
                    s.y = pos(1LL * v * s.vmi_48 * 300 / 48 + vmi_dots(s) * 3 / 4);
                } else if (id == "*cA") s.rect_w = v;
                else if (id == "*cB") s.rect_h = v;
                else if (id == "*cG") {
                } else if (id == "*cP") {
                    if (v == 0) page.rects.push_back({s.x, s.y, s.rect_w, s.rect_h});
                    else page.problems.push_back("fill type " + std::to_string(v));
                } else if (id == "(U" || id == "(sP" || id == "(sV" || id == "(sS" ||
                           id == "(sB" || id == "(sT") {
                } else {
                    page.problems.push_back("unknown " + id);
                }
                if (std::isupper(static_cast<unsigned char>(letter)) || letter == '@') break;
            }
            page.commands.push_back(in.substr(start, i - start));
            continue;
        }
        ++i;
        if (c == '\r') {
            end_text();
            s.x = 0;
        } else if (c == '\n') {
            end_text();
            s.y = pos(1LL * s.y + vmi_dots(s));
        } else if (c >= 32) {
            if (!s.in_text) {
                page.text.push_back({s.x, s.y, {}, {}});
                s.in_text = true;
            }
            page.text.back().text.push_back(static_cast<char>(c));
            page.text.back().xs.push_back(s.x);
            s.x = pos(1LL * s.x + kCharAdvance);
        }
    }
    return page;
}

std::string decode_postnet(const std::vector<Rect>& in, std::string* why) {
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return std::string();
    };
    std::vector<Rect> bars = in;
    std::sort(bars.begin(), bars.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
    if (bars.size() < 2 || (bars.size() - 2) % 5 != 0) return fail("bar count " + std::to_string(bars.size()));
    int bottom = bars[0].y + bars[0].h;
    int tall = bars[0].h;
    std::string bits;
    for (const Rect& b : bars) {
        if (b.y + b.h != bottom) return fail("bars do not share a bottom line");
        bits.push_back(b.h == tall ? '1' : '0');
    }
    if (bits.front() != '1' || bits.back() != '1') return fail("missing frame bar");
    static const int weights[5] = {7, 4, 2, 1, 0};
    std::string digits;
    for (size_t k = 1; k + 5 < bits.size(); k += 5) {
        int sum = 0, full = 0;
        for (int j = 0; j < 5; ++j)
            if (bits[k + j] == '1') {
                sum += weights[j];
                ++full;
            }
        if (full != 2) return fail("a digit without exactly two full bars");
        digits.push_back(static_cast<char>('0' + (sum == 11 ? 0 : sum)));
    }
    return digits;
}

}  // namespace preview
