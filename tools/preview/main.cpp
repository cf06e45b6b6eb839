// zavo-preview: shows what a PCL envelope job written by zavo puts on the
// page, as a text listing and as a PGM image (100 dpi). Text is drawn as a
// grey block per character: the model knows positions, not glyphs.
//
//   zavo-preview [--pgm OUT.pgm] [--page N] FILE
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "imb_decode.h"
#include "pcl_model.h"

namespace {

constexpr int kPageW = 3300, kPageH = 2550;  // landscape letter, dots
constexpr int kScale = 3;                    // 300 dpi to 100 dpi
constexpr int kEnvLeft = 450, kEnvHigh = 1237;

// Splits a file of appended envelopes after each printer reset.
std::vector<std::string> split_pages(const std::string& all) {
    std::vector<std::string> pages;
    size_t from = 0;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] == 27 && all[i + 1] == 'E') {
            pages.push_back(all.substr(from, i + 2 - from));
            from = i + 2;
        }
    }
    if (from < all.size()) pages.push_back(all.substr(from));
    return pages;
}

const char* fim_name(const std::vector<preview::Rect>& bars) {
    if (bars.empty()) return "none";
    int left = bars[0].x;
    std::string pattern(9, '0');
    for (const auto& b : bars) {
        int slot = (b.x - left + 9) / 19;  // 1/16 inch grid
        if (slot < 0 || slot > 8) return "unknown";
        pattern[static_cast<size_t>(slot)] = '1';
    }
    if (pattern == "110010011") return "A";
    if (pattern == "101101101") return "B";
    if (pattern == "110101011") return "C";
    if (pattern == "111010111") return "D";
    return "unknown";
}

void listing(const preview::Page& page, int n) {
    std::printf("envelope %d: paper source %d, orientation %d, top margin %d lines (%d dots)\n",
                n, page.paper_source, page.orientation, page.top_margin_lines,
                page.top_margin_dots);
    for (const auto& t : page.text)
        std::printf("  text at x %4d, baseline %4d: %s\n", t.x, t.y, t.text.c_str());
    std::vector<preview::Rect> postnet, fim, imb, other;
    for (const auto& r : page.rects) {
        if (r.w == 6 && (r.h == 38 || r.h == 15)) postnet.push_back(r);
        else if (r.w == 8 && r.h == 187) fim.push_back(r);
        else if (r.w <= 8 && r.h <= 60 && r.y > kEnvHigh / 2) imb.push_back(r);
        else other.push_back(r);
    }
    // Narrow short bars in the lower half of the envelope that are no
    // POSTNET: an Intelligent Mail barcode.
    if (!imb.empty()) {
        preview::ImbCheck c = preview::check_imb(imb);
        int left = imb[0].x, bottom = 0;
        for (const auto& r : imb) {
            left = std::min(left, r.x);
            bottom = std::max(bottom, r.y + r.h);
        }
        std::printf("  IMb: %zu bars from x %d, bottom %d", imb.size(), left, bottom);
        if (c.decoded)
            std::printf(": tracking %s, routing %s\n", c.code.tracking.c_str(),
                        c.code.routing.empty() ? "none" : c.code.routing.c_str());
        else
            std::printf("\n");
        std::printf("  IMb bars: %s\n", c.states.c_str());
        std::printf("  IMb sizes: full %d, tracker %d, width %d, pitch %d dots\n", c.full, c.tracker, c.width,
                    c.pitch);
        if (c.problems.empty()) std::printf("  IMb check: good\n");
        for (const auto& p : c.problems) std::printf("  IMb check: %s\n", p.c_str());
    }
    if (!postnet.empty()) {
        std::string why;
        std::string digits = preview::decode_postnet(postnet, &why);
        int sum = 0;
        for (char c : digits) sum += c - '0';
        std::printf("  POSTNET: %zu bars from x %d, top %d: %s%s\n", postnet.size(), postnet[0].x,
                    postnet[0].y, digits.empty() ? why.c_str() : digits.c_str(),
                    digits.empty() ? "" : (sum % 10 == 0 ? " (check digit good)" : " (BAD check digit)"));
    } else {
        std::printf("  POSTNET: none\n");
    }
    std::printf("  FIM: %s (%zu bars)\n", fim_name(fim), fim.size());
    for (const auto& r : other) std::printf("  rectangle %dx%d at %d,%d\n", r.w, r.h, r.x, r.y);
    for (const auto& p : page.problems) std::printf("  not understood: %s\n", p.c_str());
    std::printf("  printer resets: %d\n", page.resets);
}

void fill(std::vector<unsigned char>& img, int x, int y, int w, int h, unsigned char v) {
    const int W = kPageW / kScale, H = kPageH / kScale;
    // Only the part on the page: a file may hold rectangles of any size.
    const int r0 = std::max(y / kScale, 0), r1 = std::min((y + h - 1) / kScale, H - 1);
    const int c0 = std::max(x / kScale, 0), c1 = std::min((x + w - 1) / kScale, W - 1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) img[static_cast<size_t>(r * W + c)] = v;
}

bool write_pgm(const preview::Page& page, const char* path) {
    const int W = kPageW / kScale, H = kPageH / kScale;
    std::vector<unsigned char> img(static_cast<size_t>(W * H), 200);
    // The envelope against the right end of the page, from the top margin down.
    int top = page.top_margin_dots;
    fill(img, kEnvLeft, top, kPageW - kEnvLeft, kEnvHigh, 255);
    for (const auto& t : page.text)
        for (size_t k = 0; k < t.xs.size(); ++k)
            if (t.text[k] != ' ') fill(img, t.xs[k] + 3, top + t.y - 30, 18, 30, 110);
    for (const auto& r : page.rects) fill(img, r.x, top + r.y, r.w, r.h, 0);
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << W << " " << H << "\n255\n";
    out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* pgm = nullptr;
    const char* file = nullptr;
    int want = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pgm") && i + 1 < argc) pgm = argv[++i];
        else if (!std::strcmp(argv[i], "--page") && i + 1 < argc) want = std::atoi(argv[++i]);
        else file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "usage: zavo-preview [--pgm OUT.pgm] [--page N] FILE.PCL\n");
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zavo-preview: cannot read %s\n", file);
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> pages = split_pages(ss.str());
    if (pages.empty()) {
        std::fprintf(stderr, "zavo-preview: %s is empty\n", file);
        return 1;
    }
    for (size_t n = 0; n < pages.size(); ++n) listing(preview::run(pages[n]), static_cast<int>(n + 1));
    if (pgm) {
        if (want < 1 || static_cast<size_t>(want) > pages.size()) {
            std::fprintf(stderr, "zavo-preview: no envelope %d\n", want);
            return 1;
        }
        if (!write_pgm(preview::run(pages[static_cast<size_t>(want - 1)]), pgm)) {
            std::fprintf(stderr, "zavo-preview: cannot write %s\n", pgm);
            return 1;
        }
    }
    return 0;
}
