// The main screen and the support-file notice on the in-memory screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "info/sell.h"
#include "kit/display.h"
#include "kit/kit.h"
#include "shell/entry.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

using testsupport::attrs_at;
using testsupport::text_at;

namespace {

class Startup : public testsupport::KitTest {};

std::string repeat(const std::string& two_hex, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + two_hex;
    return s;
}

TEST_F(Startup, MainScreenLayoutAndRestoreOnEsc) {
    cclrscrn(0x1E);  // anything but the windows' colours
    keys_.then([] {
        // Main window: double border, light cyan on blue.
        EXPECT_EQ(text_at(0, 0, 2), "\xC9\xCD");
        EXPECT_EQ(text_at(24, 79, 1), "\xBC");
        EXPECT_EQ(attrs_at(0, 0, 1), "1B");
        // Banner centred on screen row 23 in bright white on blue, parts
        // separated by two blanks, 0xFE and two blanks.
        std::string row = text_at(23, 1, 78);
        size_t first = row.find_first_not_of(' '), last = row.find_last_not_of(' ');
        ASSERT_NE(first, std::string::npos);
        EXPECT_LE(std::abs(static_cast<int>(first) - static_cast<int>(77 - last)), 1) << row;
        std::string banner = row.substr(first, last - first + 1);
        size_t sep = banner.find("  \xFE  ");
        ASSERT_NE(sep, std::string::npos) << banner;
        EXPECT_NE(banner.find("  \xFE  ", sep + 5), std::string::npos) << banner;
        EXPECT_EQ(attrs_at(23, 1 + static_cast<int>(first), 1), "1F");

        // Title window rows 2-5, columns 7-73: single border 0x7C, interior
        // 0x7F, texts in 0x71, shadow 0x07 two columns right and one row below.
        EXPECT_EQ(text_at(2, 7, 1), "\xDA");
        EXPECT_EQ(text_at(5, 73, 1), "\xD9");
        EXPECT_EQ(attrs_at(2, 7, 1), "7C");
        EXPECT_EQ(attrs_at(3, 8, 1), "7F");
        const std::string title = "Vellicor Jr - Version 1.31";
        const std::string media = "Media: No 10 Envelope  \xFE  Feed:  Manual";
        EXPECT_EQ(text_at(3, 8 + (65 - 26) / 2, 26), title);
        EXPECT_EQ(attrs_at(3, 8 + (65 - 26) / 2, 2), "71 71");
        EXPECT_EQ(text_at(4, 8 + (65 - 39) / 2, 39), media);
        EXPECT_EQ(attrs_at(3, 74, 2), "07 07");
        EXPECT_EQ(attrs_at(6, 9, 1), "07");
        EXPECT_EQ(attrs_at(6, 8, 1), "1B") << "the shadow starts two columns in";

        // Entry window: labels 0x1F, fields 0x70, the current one 0x71,
        // status row 0x1F (one blank), key bar 0x1B.
        EXPECT_EQ(attrs_at(10, 8, 1), "1F");
        EXPECT_EQ(attrs_at(10, 25, 1), "71");
        EXPECT_EQ(attrs_at(11, 25, 1), "70");
        EXPECT_EQ(attrs_at(11, 69, 2), "70 1B") << "fields are 45 columns wide";
        EXPECT_EQ(attrs_at(17, 40, 1), "1F") << "the status blank, centred";
        EXPECT_EQ(attrs_at(19, 10, 1), "1B");
        EXPECT_EQ(attrs_at(20, 6, 1), "07") << "entry window shadow";
    });
    keys_.push(pc::key::Esc);
    zavo::main_screen();
    EXPECT_FALSE(keys_.overrun());
    // Every window closed: the screen is as before the main window.
    for (int r = 0; r < kit::kRows; ++r) {
        EXPECT_EQ(text_at(r, 0, 80), std::string(80, ' ')) << "row " << r;
        EXPECT_EQ(attrs_at(r, 0, 80), repeat("1E", 80)) << "row " << r;
    }
    EXPECT_TRUE(cursor_visible());
}

TEST_F(Startup, SupportFileNotice) {
    struct Row { const char* what; bool mono; const char* text_attr; const char* border_attr; };
    const Row rows[] = {
        {"colour", false, "F1", "7C"},
        {"monochrome", true, "F0", "70"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& c = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.what);
        TearDown();
        SetUp();
        setvparam(c.mono ? 3 : 4);
        keys_.then([&c] {
            EXPECT_EQ(text_at(12, 20, 1), "\xDA");
            EXPECT_EQ(attrs_at(12, 20, 1), c.border_attr);
            // 36 characters centred in the 39 columns of the interior.
            EXPECT_EQ(text_at(13, 22, 36), "Support File ZAVOINFO.DAT Not Found!");
            EXPECT_EQ(attrs_at(13, 22, 1), c.text_attr);
            EXPECT_EQ(attrs_at(13, 21, 1), c.mono ? "70" : "7F");
            EXPECT_EQ(attrs_at(15, 22, 1), "07") << "shadow";
            EXPECT_FALSE(cursor_visible());
            EXPECT_EQ(kit::sounds().bells, 1u) << "the bell sounds before the wait";
        });
        keys_.push('x');
        zavo::no_file();
        EXPECT_FALSE(keys_.overrun());
        EXPECT_EQ(keys_.left(), 0u);
        EXPECT_EQ(text_at(13, 0, 80), std::string(80, ' '));
        EXPECT_EQ(attrs_at(15, 22, 1), "07");
        EXPECT_EQ(whandle(), 0) << "the notice window is closed";
        EXPECT_TRUE(cursor_visible());
        EXPECT_EQ(kit::sounds().bells, 1u);
        EXPECT_EQ(kit::sounds().tones, 0u) << "the notice rings the bell, not the speaker";
    }
}

}  // namespace
