// The barcode and the FIM read back from the command stream through a
// model of the printer: every rectangle's place and size.
#include <gtest/gtest.h>

#include "pcl_model.h"
#include "print/fprintjr.h"
#include "print/pcl.h"
#include "print/postnet.h"
#include "print_fixture.h"
#include "settings/record.h"

namespace {

class Postnet : public printtest::PrintTest {
protected:
    preview::Page draw(const std::string& printabc) {
        lpt1_->bytes.clear();
        zavo::biosport = 0;
        zavo::pagewide = 3300;
        zavo::env = 10;
        char buf[17];
        std::snprintf(buf, sizeof buf, "%s", printabc.c_str());
        zavo::print_postnet(buf);
        zavo::FIM_print();
        return preview::run(lpt1_->bytes);
    }
};

TEST_F(Postnet, BarsDecodeToTheDigits) {
    struct Row { const char* in; const char* digits; };
    const Row rows[] = {
        {"[627041234236]", "627041234236"}, {"[000000000000]", "000000000000"},
        {"[123456789010]", "123456789010"}, {"[999999999990]", "999999999990"},
        {"[017017017010]", "017017017010"},
        {"[62704123423X]", "627041234230"},  // a non-digit is drawn as 0
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].in);
        std::strcpy(zavo::fim, "N");
        preview::Page page = draw(rows[i].in);
        ASSERT_EQ(page.rects.size(), 62u);
        for (size_t b = 0; b < page.rects.size(); ++b) {
            const preview::Rect& r = page.rects[b];
            EXPECT_EQ(r.x, 2060 + 14 * static_cast<int>(b)) << "bar " << b;
            EXPECT_EQ(r.w, 6) << "bar " << b;
            // Full bars hang from 1162; half bars cover only the lower 15 dots.
            EXPECT_TRUE((r.y == 1162 && r.h == 38) || (r.y == 1185 && r.h == 15))
                << "bar " << b << " at " << r.y << " height " << r.h;
        }
        std::string why;
        EXPECT_EQ(preview::decode_postnet(page.rects, &why), rows[i].digits) << why;
        EXPECT_EQ(zavo::zipok, 1);
        EXPECT_TRUE(page.problems.empty());
    }
}

TEST_F(Postnet, DigitPatterns) {
    // Digits 0, 1 and 7 as USPS draws them: F full, h half.
    struct Row { char digit; const char* bars; };
    const Row rows[] = {{'0', "FFhhh"}, {'1', "hhhFF"}, {'7', "FhhhF"}};
    for (const Row& row : rows) {
        std::string in = "[" + std::string(12, row.digit) + "]";
        std::strcpy(zavo::fim, "N");
        preview::Page page = draw(in);
        ASSERT_EQ(page.rects.size(), 62u);
        std::string bars;
        for (size_t b = 1; b <= 5; ++b) bars += page.rects[b].h == 38 ? 'F' : 'h';
        EXPECT_EQ(bars, row.bars) << "digit " << row.digit;
        EXPECT_EQ(zavo::pbar[row.digit - '0'][0] + zavo::pbar[row.digit - '0'][4],
                  (row.bars[0] == 'F') + (row.bars[4] == 'F'));
    }
}

TEST_F(Postnet, FimBarsFollowTheBarcode) {
    struct Row { const char* fim; std::vector<int> xs; };
    const Row rows[] = {
        {"A", {2475, 2494, 2551, 2608, 2627}},
        {"C", {2475, 2494, 2532, 2570, 2608, 2627}},
        {"N", {}},
        {"Z", {}},  // an unknown mark draws nothing
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::strcpy(zavo::fim, rows[i].fim);
        preview::Page page = draw("[627041234236]");
        std::vector<int> xs;
        for (const auto& r : page.rects)
            if (r.w == 8) {
                EXPECT_EQ(r.h, 187) << "row " << i;
                EXPECT_EQ(r.y, 40) << "row " << i;
                xs.push_back(r.x);
            }
        EXPECT_EQ(xs, rows[i].xs) << "row " << i << ": FIM " << rows[i].fim;
        EXPECT_EQ(page.rects.size(), 62u + rows[i].xs.size()) << "row " << i;
    }
}

TEST_F(Postnet, WrongLengthDrawsNoBarsAndNoFim) {
    const char* rows[] = {"[627041]", "[62704123423]", "[6270412342361]", "", "627041234236"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::strcpy(zavo::fim, "A");
        zavo::zipok = 1;  // left from an earlier envelope
        preview::Page page = draw(rows[i]);
        EXPECT_TRUE(page.rects.empty()) << "row " << i << ": " << rows[i];
        EXPECT_EQ(zavo::zipok, 0) << "row " << i;
    }
}

TEST_F(Postnet, WholeEnvelopeReadsBack) {
    set_lines({"Vellicor Software", "123 MAIN ST", "SPRINGFIELD IL 62704-1234"});
    ASSERT_EQ(zavo::fprintjr(addr_, "Y"), 0);
    preview::Page page = preview::run(lpt1_->bytes);
    EXPECT_TRUE(page.problems.empty());
    EXPECT_EQ(page.paper_source, 3);
    EXPECT_EQ(page.orientation, 1);
    EXPECT_EQ(page.resets, 1);
    ASSERT_EQ(page.text.size(), 3u);
    EXPECT_EQ(page.text[0].text, "Vellicor Software");
    EXPECT_EQ(page.text[0].x, 1350);
    EXPECT_EQ(page.text[1].x, 1350);
    EXPECT_GT(page.text[1].y, page.text[0].y);
    std::vector<preview::Rect> bars(page.rects.begin(), page.rects.begin() + 62);
    std::string why;
    EXPECT_EQ(preview::decode_postnet(bars, &why), "627041234236") << why;
    EXPECT_EQ(page.rects.size(), 67u) << "62 bars and FIM A";
}

}  // namespace

namespace {

// The page model reads any file given to the preview tool: values beyond
// PCL's range and endless relative moves must not run past int.
TEST(PageModel, HostileNumbersStayOnTheNumberLine) {
    std::string far;
    for (int i = 0; i < 70000; ++i) far += "\x1b*p+32767X";
    struct Row { const char* what; std::string stream; };
    const Row rows[] = {
        {"huge absolute", "\x1b*p4294967196X\x1b*p4294967196Y\x1b*c4294967196a4294967196b0P"},
        {"many relative moves", far + "\x1b*c6a38b0P"},
        {"huge row and margin", "\x1b*p100X\x1b&l32767C\x1b&l32767E\x1b&a32767R\x1b*c6a38b0P"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        preview::Page page = preview::run(rows[i].stream);
        ASSERT_EQ(page.rects.size(), 1u) << "row " << i << ": " << rows[i].what;
        const preview::Rect& r = page.rects[0];
        EXPECT_GT(r.x, 0) << "row " << i << ": " << rows[i].what;
        EXPECT_GE(r.y, 0) << "row " << i << ": " << rows[i].what;
        EXPECT_GT(r.w, 0) << "row " << i << ": " << rows[i].what;
        EXPECT_GT(r.h, 0) << "row " << i << ": " << rows[i].what;
        EXPECT_GE(page.top_margin_dots, 0) << "row " << i << ": " << rows[i].what;
    }
}

}  // namespace
