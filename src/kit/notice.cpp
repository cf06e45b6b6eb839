/*
 * Pops up a bordered window, wraps the reason into it and closes it after a fresh key press.
 */
#include "kit/notice.h"

#include "kit/colors.h"
#include "kit/kit.h"

namespace kit {

void warning_box(const char* heading, const std::string& why) {
    using zavo::SHADOW;
    using zavo::WARNCOLOR;
    // Columns 10 to 69 less two border cells; wcenters writes nothing when text is wider.
    constexpr int kWide = 58;
    wopen(13, 10, 20, 69, 1, WARNCOLOR, WARNCOLOR);
    wshadow(SHADOW);
    sound_(220, 2);
    wcenters(0, WARNCOLOR, heading);
    std::string reason = why;
    for (int row = 2; row <= 3 && !reason.empty(); ++row) {
        size_t cut = reason.size();
        if (cut > kWide) {
            // A blank at index 58 still gives a full row; one before 29 is passed over for a hard
            // cut.
            cut = reason.rfind(' ', kWide);
            if (cut == std::string::npos || cut < kWide / 2) cut = kWide;
        }
        wcenters(row, WARNCOLOR, reason.substr(0, cut).c_str());
        reason.erase(0, cut);
        if (!reason.empty() && reason[0] == ' ') reason.erase(0, 1);
    }
    wcenters(5, WARNCOLOR, "Press any key");
    waitkey();
    wclose();
}

}  // namespace kit
