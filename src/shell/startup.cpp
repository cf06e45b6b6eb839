/*
 * Applies the display switches, then draws the main screen and runs the entry loop inside it until
 * the user leaves. main calls parse_cmd_line before main_screen, so the switches are set before
 * any window opens.
 */
#include <cstring>

#include "kit/kit.h"
#include "pc/runtime.h"
#include "shell/entry.h"

namespace zavo {
namespace {

// The maker's banner on the last row of the main window (fictional).
constexpr char kBanner[] = "Vellicor Software Works  \xFE  Brackwater  \xFE  OR 97399";

}  // namespace

void parse_cmd_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        strupr(arg);
        // Within one argument M is tested before V and E, so "/V/M" still ends with setvparam(4).
        if (std::strstr(arg, "/M") || std::strstr(arg, "-M")) setvparam(3);
        if (std::strstr(arg, "/V") || std::strstr(arg, "-V")) setvparam(4);
        if (std::strstr(arg, "/E") || std::strstr(arg, "-E")) setvparam(4);
        if (std::strstr(arg, "/C") || std::strstr(arg, "-C")) setvparam(1);
    }
}

void update_title() {
    wcclear(0x7F);
    wcenters(0, 0x71, "Vellicor Jr - Version 1.31");
    wcenters(1, 0x71, "Media: No 10 Envelope  \xFE  Feed:  Manual");
}

void main_screen() {
    wopen(0, 0, 24, 79, 1, 0x1B, 0x1B);
    // Written before the title window opens, while the outer window is current.
    wcenters(22, 0x1F, kBanner);
    wopen(2, 7, 5, 73, 0, 0x7C, 0x7F);
    wshadow(0x07);
    update_title();
    f4proc();
    showcur();
    wcloseall();
}

}  // namespace zavo
