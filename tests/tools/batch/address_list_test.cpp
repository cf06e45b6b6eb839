// Reading address lists: RFC 4180 CSV and blank-line separated text.
#include <gtest/gtest.h>

#include "address_list.h"

namespace {

using batch::Address;
using Lines = std::vector<std::string>;

struct Expect {
    int row, line;
    Lines lines;
    std::string error;  // a part of the error text; empty: none
};

void expect_list(const std::vector<Address>& got, const std::vector<Expect>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "address " << i);
        EXPECT_EQ(got[i].row, want[i].row);
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].lines, want[i].lines);
        if (want[i].error.empty())
            EXPECT_EQ(got[i].error, "");
        else
            EXPECT_NE(got[i].error.find(want[i].error), std::string::npos) << got[i].error;
    }
}

TEST(CsvList, QuotedFieldsEmptyColumnsAndBadRows) {
    const std::string csv =
        "firm,street,city\r\n"                                                  // line 1: header
        "\"Wren, Finch & Co\",\"1 Elm St\",\"Brambleford, OH 45871-2231\"\r\n"  // 2: commas in quotes
        ",\"20 Elm St\nSuite 5\",Brambleford OH 45871\r\n"              // 3-4: a break in a field
        "\"Say \"\"Hi\"\" Ltd\",,\"9 Elm St\",,Brambleford OH 45871\n"  // 5: "" and empty columns
        "a,b,c,d,e,f,g\n"                                               // 6: seven lines
        "a,b,c,d,e,f,g,h\n"                                             // 7: eight: too many
        "Bad \"quote\" here,1 Elm St,Brambleford OH 45871\n"            // 8: malformed
        ",,\n"                                                          // 9: nothing in it
        "\n"                                                          // 10: a blank line is no row
        "\"Zo\xc3\xab Caf\xc3\xa9\",1 Elm St,Brambleford OH 45871\n"  // 11: UTF-8 letters
        "Last,1 Elm St,\"Brambleford OH 45871";                       // 12: never closed
    const auto got = batch::read_csv(csv);
    expect_list(got, {
                         {1, 2, {"Wren, Finch & Co", "1 Elm St", "Brambleford, OH 45871-2231"}, ""},
                         {2, 3, {"20 Elm St", "Suite 5", "Brambleford OH 45871"}, ""},
                         {3, 5, {"Say \"Hi\" Ltd", "9 Elm St", "Brambleford OH 45871"}, ""},
                         {4, 6, {"a", "b", "c", "d", "e", "f", "g"}, ""},
                         {5, 7, {}, "line 7: more than 7 address lines"},
                         {6, 8, {}, "line 8: a quote inside an unquoted field"},
                         {7, 9, {}, "line 9: no address"},
                         {8, 11, {"Zoe Cafe", "1 Elm St", "Brambleford OH 45871"}, ""},
                         {9, 12, {}, "line 12: a quoted field opened on line 12 never ends"},
                     });
    EXPECT_TRUE(got[7].transliterated);
    EXPECT_FALSE(got[0].transliterated);
}

TEST(CsvList, ControlBytesAndOverlongLines) {
    const auto got = batch::read_csv(
        "h\n"
        "\"ACME\x1b"
        "E\x1b&l0H\",1 Elm St\x7f,Brambleford OH 45871\n"
        "\"" +
        std::string(46, 'x') +
        "\",1 Elm St,Brambleford OH 45871\n"
        "\xff\xfe Ltd,1 Elm St,Brambleford OH 45871\n");
    expect_list(got, {
                         {1, 2, {"ACME E &l0H", "1 Elm St", "Brambleford OH 45871"}, ""},
                         {2, 3, {}, "line 3: a line longer than 45"},
                         // Bytes that are no UTF-8 are the code page's own: a
                         // non-breaking space and a block, which has no letter.
                         {3, 4, {"? Ltd", "1 Elm St", "Brambleford OH 45871"}, ""},
                     });
}

TEST(TextList, BlocksBetweenBlankLines) {
    const auto got = batch::read_text(
        "\n"
        "Wren Co\r\n1 Elm St   \r\nBrambleford OH 45871\r\n"
        "   \r\n\r\n"
        "1\n2\n3\n4\n5\n6\n7\n8\n"
        "\n"
        "9 Elm St\nBrambleford OH 45871\n"
        "\n"
        "Wren Co\n" +
        std::string(46, 'x') + "\nBrambleford OH 45871");
    expect_list(got, {
                         {1, 2, {"Wren Co", "1 Elm St", "Brambleford OH 45871"}, ""},
                         {2, 7, {}, "line 7: more than 7 address lines"},
                         {3, 16, {"9 Elm St", "Brambleford OH 45871"}, ""},
                         {4, 19, {}, "line 19: a line longer than 45 characters"},
                     });
}

TEST(ListName, CsvByItsEnding) {
    EXPECT_TRUE(batch::is_csv_name("club.csv"));
    EXPECT_TRUE(batch::is_csv_name("CLUB.CSV"));
    EXPECT_FALSE(batch::is_csv_name("club.txt"));
    EXPECT_FALSE(batch::is_csv_name("csv"));
}

}  // namespace
