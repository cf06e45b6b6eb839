#include "print/postnet.h"

#include <cstring>

#include "address/atoi.h"
#include "kit/kit.h"
#include "print/fprintjr.h"
#include "print/pcl.h"
#include "settings/record.h"

namespace zavo {

// Bar weights 7 4 2 1 0 from left to right; two full bars per digit, and 0
// is written as 7 + 4 (USPS Publication 25).
const int pbar[10][5] = {
    {1, 1, 0, 0, 0}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 1}, {0, 0, 1, 1, 0}, {0, 1, 0, 0, 1},
    {0, 1, 0, 1, 0}, {0, 1, 1, 0, 0}, {1, 0, 0, 0, 1}, {1, 0, 0, 1, 0}, {1, 0, 1, 0, 0},
};

int zipok = 0;

namespace {

// USPS POSTNET dimensions at 300 dpi: full bar 0.125 in = 38 dots, half bar
// 0.05 in = 15 dots, bar 0.02 in = 6 dots, 22 bars per inch = 14 dots pitch.
constexpr int kBarWide = 6;
constexpr int kFullBar = 38;
constexpr int kHalfBar = 15;
constexpr int kHalfDrop = kFullBar - kHalfBar;  // 23: all bars share the bottom line
constexpr int kPitch = 14;
constexpr int kSolid = 100;
// The barcode's left edge: lpost dots from the right end of the page, plus 50.
constexpr int kLpost = 1290;
// The bar tops sit 75 dots above the bottom of the envelope.
constexpr int kBarsAboveBottom = 75;

// FIM (USPS Domestic Mail Manual): bars 8 dots (0.027 in, within 0.031 +-
// 0.008 in) wide and 5/8 in (187 dots) tall, on a 1/16 in (19 dots) grid of
// nine positions; A = 110010011, C = 110101011.
constexpr int kFimFromRight = 825;
constexpr int kFimTop = 40;
constexpr int kFimA[] = {19, 76, 133, 152};
constexpr int kFimC[] = {19, 57, 95, 133, 152};

void progress(const char* text) {
    wpgotoxy(3, 0);
    wclreol();
    wcenters(3, 0x71, text);
}

void full_bar() { drawbar(kFullBar, kBarWide, kSolid); }

}  // namespace

void print_postnet(char* barcode) {
    zipok = 0;
    if (std::strlen(barcode) != 14) return;
    progress("Printing POSTNET Barcode");
    move_to_y(ehigh[env] - kBarsAboveBottom);
    move_to_x(pagewide - kLpost + 50);
    print_bar_zip(barcode);
    zipok = 1;
}

void print_bar_zip(char* zip) {
    strdela(zip, "[");
    strdela(zip, "]");
    full_bar();
    for (const char* p = zip; *p; ++p) {
        char one[2] = {*p, 0};
        int d = atoi(one);
        if (d < 0 || d > 9) d = 0;
        for (int bar : pbar[d]) {
            xy_relative(kPitch, 0);
            if (bar) {
                full_bar();
            } else {
                xy_relative(0, kHalfDrop);
                drawbar(kHalfBar, kBarWide, kSolid);
                print_command("*p-23Y");
            }
        }
    }
    xy_relative(kPitch, 0);
    full_bar();
}

int postnet_left() { return pagewide - kLpost + 50; }
int postnet_bottom() { return ehigh[env] - kBarsAboveBottom + kFullBar; }

void FIM_print() {
    if (fim[0] == 'N') return;
    progress("Printing FIM Code");
    if (zipok != 1) return;
    const int left = pagewide - kFimFromRight;
    move_to_x(left);
    move_to_y(kFimTop);
    const int* offsets = nullptr;
    int count = 0;
    if (fim[0] == 'A') {
        offsets = kFimA;
        count = 4;
    } else if (fim[0] == 'C') {
        offsets = kFimC;
        count = 5;
    } else {
        return;
    }
    // The first fill sets the 8 x 187 rectangle that the later ones reuse.
    print_command("*c8a187b100g0P");
    for (int i = 0; i < count; ++i) {
        move_to_x(left + offsets[i]);
        print_command("*c0P");
    }
}

}  // namespace zavo
