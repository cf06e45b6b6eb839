// Reads an Intelligent Mail barcode back from its bars (USPS-B-3200): the
// four states to the ten characters, the codewords, the 102-bit number and
// its frame check sequence, then the tracking and routing codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pcl_model.h"

namespace preview {

struct ImbCode {
    std::string tracking;  // 20 digits
    std::string routing;   // empty, 5, 9 or 11 digits
};

// bars: 65 letters, F full, A ascender, D descender, T tracker, left to
// right. False with *why set when they are no valid IMb (wrong count or
// letters, a character outside the code, a bad frame check sequence).
bool decode_imb(const std::string& bars, ImbCode& out, std::string* why);

// What the bars of an IMb on the page show: their states, the code they
// carry, and every way they break USPS-B-3200 (count, bar width, full and
// tracker heights, pitch, a shared tracker band) or fail to decode.
struct ImbCheck {
    std::string states;
    ImbCode code;
    bool decoded = false;
    int full = 0, tracker = 0, width = 0, pitch = 0;  // dots, as drawn
    std::vector<std::string> problems;
};
ImbCheck check_imb(const std::vector<Rect>& bars);

// The 10 characters (13 bits each, before the frame check inversion) and the
// 11-bit frame check sequence that the code of tracking and routing makes;
// false when the digits do not form a code.
bool imb_characters(const std::string& tracking, const std::string& routing, uint16_t chars[10],
                    uint16_t* fcs);

}  // namespace preview
