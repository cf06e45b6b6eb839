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

namespace kit {

std::string BottomNote::fit(const std::string& text) {
    constexpr size_t kWide = 78;
    if (text.size() <= kWide) return text;
    size_t slash = text.find('/');
    std::string head =
        slash != std::string::npos && slash + 12 < kWide ? text.substr(0, slash) : "";
    return head + "..." + text.substr(text.size() - (kWide - 3 - head.size()));
}

void BottomNote::show(const std::string& first, const std::string& second) {
    const int rows = second.empty() ? 1 : 2;
    if (handle_ && first == first_ && second == second_) return;
    if (handle_ && rows != (second_.empty() ? 1 : 2)) close();
    first_ = first;
    second_ = second;
    const int back = whandle();
    if (!handle_)
        handle_ = wopen(24 - rows, 1, 23, 78, 5, attr_, attr_);
    else
        wactiv(handle_);
    if (!handle_) return;
    for (int row = 0; row < rows; ++row) {
        wpgotoxy(row, 0);
        wclreol();
        wcenters(row, attr_, fit(row == 0 ? first : second).c_str());
    }
    if (back && back != handle_) wactiv(back);
}

void BottomNote::close() {
    if (!handle_) return;
    const int back = whandle();
    wactiv(handle_);
    wclose();
    if (back && back != handle_) wactiv(back);
    handle_ = 0;
}

}  // namespace kit
