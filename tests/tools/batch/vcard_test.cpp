// Address books as lists: vCard 2.1, 3.0 and 4.0 cards, as phones and
// CardDAV servers export them, read into envelope lines.
#include "vcard.h"

#include <gtest/gtest.h>

#include "batch.h"
#include "run_fixture.h"

namespace {

using Lines = std::vector<std::string>;

std::string card(const std::string& body) { return "BEGIN:VCARD\r\n" + body + "END:VCARD\r\n"; }

// A 2.1 card as an older phone writes it: bare TYPE values, quoted-printable
// UTF-8 with soft line breaks.
const std::string k21 = card(
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
    "ORG:Kestrel Mailing Club\r\n"
    "TEL;WORK;VOICE:+1 541 555 0100\r\n"
    "ADR;WORK;PREF;ENCODING=QUOTED-PRINTABLE:;Suite 5;14 Wren Way;Brackw=\r\n"
    "ater;OR;97399-0142;\r\n");
// 3.0: folded lines, two ADR, TYPE lists, an escaped comma.
const std::string k30 = card(
    "VERSION:3.0\r\n"
    "FN:Jo Finch\r\n"
    "ORG:Harrowgate Stationery Co;Sales\r\n"
    "ADR;TYPE=HOME:;;7 Lark Ln;Brackwater;OR;97399-0101;USA\r\n"
    "ADR;TYPE=WORK,PREF:;;1207 Tamsin\r\n"
    "  Rd;Brack\r\n"
    "\twater;OR;97399-0142;United States\r\n"
    "NOTE:Met at the fair\\, 2026\r\n");
// 4.0: PREF numbers, a group prefix, a quoted parameter holding ':' and
// ';', LF line ends.
const std::string k40 =
    "BEGIN:VCARD\n"
    "VERSION:4.0\n"
    "FN:Ana L\u00F3pez\n"
    "item1.ADR;TYPE=home;PREF=2:;;9 Elm St;Brambleford;OH;45871-2231;\n"
    "item2.ADR;TYPE=\"work,postal\";PREF=1;LABEL=\"Acme: Dept 4;1 Elm St\":;;1 Elm St;Brambleford;"
    "OH;45871-2231;US\n"
    "END:VCARD\n";

struct Row {
    const char* what;
    std::string file;
    std::string adr_type;
    std::vector<Lines> lines;                // each card's lines
    std::vector<std::string> skip_or_error;  // "" when the card is printed
};

TEST(VCard, CardsToLines) {
    const std::string berlin = card(
        "VERSION:3.0\r\nFN:Hans Gro\u00DF\r\n"
        "ADR;TYPE=home:;;Hauptstra\u00DFe 1;Berlin;;10115;Deutschland\r\n");
    const Row rows[] = {
        {"2.1, quoted-printable",
         k21,
         "",
         {{"Kestrel Mailing Club", "Jurgen Muller", "14 Wren Way Suite 5",
           "Brackwater OR 97399-0142"}},
         {""}},
        {"3.0, folded, preferred work address",
         k30,
         "",
         {{"Harrowgate Stationery Co, Sales", "Jo Finch", "1207 Tamsin Rd",
           "Brackwater OR 97399-0142"}},
         {""}},
        {"3.0, --adr-type home",
         k30,
         "home",
         {{"Harrowgate Stationery Co, Sales", "Jo Finch", "7 Lark Ln", "Brackwater OR 97399-0101"}},
         {""}},
        {"4.0, PREF=1 first",
         k40,
         "",
         {{"Ana Lopez", "1 Elm St", "Brambleford OH 45871-2231"}},
         {""}},
        {"4.0, --adr-type HOME",
         k40,
         "HOME",
         {{"Ana Lopez", "9 Elm St", "Brambleford OH 45871-2231"}},
         {""}},
        {"several cards in one file",
         k21 + k40,
         "",
         {{"Kestrel Mailing Club", "Jurgen Muller", "14 Wren Way Suite 5",
           "Brackwater OR 97399-0142"},
          {"Ana Lopez", "1 Elm St", "Brambleford OH 45871-2231"}},
         {"", ""}},
        {"non-US address", berlin, "", {{}}, {"not a US address (Deutschland)"}},
        {"a US address before a preferred foreign one",
         card("VERSION:4.0\nFN:Jo\nADR;PREF=1:;;Hauptstr. 1;Berlin;;10115;Germany\n"
              "ADR:;;1 Elm St;Brambleford;OH;45871-2231;U.S.A.\n"),
         "",
         {{"Jo", "1 Elm St", "Brambleford OH 45871-2231"}},
         {""}},
        {"no ADR of the type", k21, "home", {{}}, {"no ADR of TYPE=home in the card"}},
        {"no ADR",
         card("VERSION:3.0\r\nFN:Jo Finch\r\n"),
         "",
         {{}},
         {"no postal address (ADR) in the card"}},
        {"no END:VCARD before the next card",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lost\r\n" + k40,
         "",
         {{}, {"Ana Lopez", "1 Elm St", "Brambleford OH 45871-2231"}},
         {"the card has no END:VCARD before the next card on line 4", ""}},
        {"no END:VCARD at the end",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Lost\n",
         "",
         {{}},
         {"the card has no END:VCARD"}},
        {"unknown version",
         card("VERSION:5.0\nFN:Jo\nADR:;;1 Elm St;Brambleford;OH;45871;\n"),
         "",
         {{}},
         {"vCard version 5.0 is not read"}},
        {"not a vCard file", "Jo Finch\n1 Elm St\n", "", {{}}, {"no BEGIN:VCARD"}},
        {"organisation only: FN repeats ORG; a PO box number",
         card("VERSION:3.0\nFN:Wren Co\nORG:WREN CO\nADR;TYPE=postal:42;;;Brambleford;OH;45871;\n"),
         "",
         {{"WREN CO", "PO Box 42", "Brambleford OH 45871"}},
         {""}},
        {"N without FN, ISO 8859-1 quoted-printable",
         card("VERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Lef=E8vre;Ren=E9;;Dr.;\n"
              "ADR;HOME:;;1 Elm St;Brambleford;OH;45871;\n"),
         "",
         {{"Dr. Rene Lefevre", "1 Elm St", "Brambleford OH 45871"}},
         {""}},
        {"a unit too long for the street's line goes above it",
         card("VERSION:3.0\nFN:Jo\nADR:;Building 7 East Wing Room 1234;12345 North Lakeshore "
              "Drive West;Brambleford;OH;45871;\n"),
         "",
         {{"Jo", "Building 7 East Wing Room 1234", "12345 North Lakeshore Drive West",
           "Brambleford OH 45871"}},
         {""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto got = batch::read_vcard(row.file, row.adr_type);
        ASSERT_EQ(got.size(), row.lines.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].row, static_cast<int>(k) + 1);
            EXPECT_EQ(got[k].lines, row.lines[k]) << "card " << k;
            const std::string why = got[k].error + got[k].skip;
            if (row.skip_or_error[k].empty())
                EXPECT_EQ(why, "") << "card " << k;
            else
                EXPECT_NE(why.find(row.skip_or_error[k]), std::string::npos) << why;
        }
    }
}

// A photo folded over many lines is read through in bounded memory and
// dropped; a property the envelope needs that long breaks its card.
TEST(VCard, LongPropertiesInBoundedMemory) {
    std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    for (int k = 0; k < 2000; ++k) photo += std::string(74, 'A') + "\r\n ";
    photo += "AA\r\n";
    const std::string long_fn = "FN:" + std::string(batch::kMaxCardLine, 'x') + "\r\n";
    const auto got = batch::read_vcard(
        card("VERSION:3.0\r\nFN:Jo Finch\r\n" + photo +
             "ADR:;;1 Elm St;Brambleford;OH;45871;\r\n") +
        card("VERSION:3.0\r\n" + long_fn + "ADR:;;1 Elm St;Brambleford;OH;45871;\r\n"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].lines, (Lines{"Jo Finch", "1 Elm St", "Brambleford OH 45871"}));
    EXPECT_EQ(got[0].error, "");
    EXPECT_EQ(got[1].error, "line 2009: FN is longer than 4096 bytes");
    EXPECT_EQ(got[1].line, 2007);
}

// The cards through the whole batch: the envelope's first lines as the
// LaserJet model reads them from the job, and the report's status.
TEST(VCard, PrintedFirstLines) {
    const std::string book =
        k21 + k30 + k40 +
        card(
            "VERSION:3.0\r\nFN:Hans Gro\u00DF\r\n"
            "ADR;TYPE=home:;;Hauptstra\u00DFe 1;Berlin;;10115;Deutschland\r\n") +
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lost\r\n" +
        card("VERSION:4.0\nFN:Jo\nADR:;;1 Elm St;Brambleford;OH;45871-2231;\n");
    const batchtest::Run r = batchtest::run_list("book.vcf", book);
    ASSERT_EQ(r.status, batch::kDone) << r.messages;
    EXPECT_EQ(r.problems, Lines{});
    ASSERT_EQ(r.envelopes.size(), 4u);
    const std::vector<Lines> first = {
        {"Kestrel Mailing Club", "Jurgen Muller", "14 Wren Way Suite 5"},
        {"Harrowgate Stationery Co, Sales", "Jo Finch", "1207 Tamsin Rd"},
        {"Ana Lopez", "1 Elm St"},
        {"Jo", "1 Elm St"},
    };
    for (size_t k = 0; k < first.size(); ++k) {
        ASSERT_GE(r.envelopes[k].size(), first[k].size());
        EXPECT_EQ(Lines(r.envelopes[k].begin(), r.envelopes[k].begin() + first[k].size()), first[k])
            << "envelope " << k;
    }
    ASSERT_EQ(r.report.size(), 6u);
    const std::vector<std::pair<std::string, std::string>> status = {
        {"printed", "yes"},
        {"printed", ""},
        {"printed", "yes"},
        {"skipped: not a US address (Deutschland)", ""},
        {"malformed: the card has no END:VCARD before the next card on line 34", ""},
        {"printed", ""},
    };
    for (size_t k = 0; k < status.size(); ++k) {
        EXPECT_EQ(r.report[k][0], std::to_string(k + 1));
        EXPECT_EQ(r.report[k][1], status[k].first) << "row " << k + 1;
        EXPECT_EQ(r.report[k][8], status[k].second) << "row " << k + 1;
    }
}

}  // namespace
