// Text from outside the lists' expected range: letters and marks outside
// ASCII read back from the printed envelope, and lines far longer than any
// address read in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include "address_list.h"
#include "batch.h"
#include "run_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The printer's default symbol set shows ASCII only: what the user meant
// must arrive as ASCII, and the report says which rows were changed.
TEST(TextInput, PrintedAsAsciiAndReported) {
    const std::string last = "Brackwater OR 97399-0142\n";
    struct Row {
        const char* name;
        std::string bytes;
        Lines printed;
        const char* transliterated;
    } rows[] = {
        {"bom.txt",
         "\xEF\xBB\xBFKestrel Club\n14 Wren Way\n" + last,
         {"Kestrel Club", "14 Wren Way", "Brackwater OR 97399-0142"},
         "yes"},
        {"marks.txt",
         "\u200FCaf\u00E9 M\u00FCller\u202E\n\u200B14 Wren\u200D Way\n" + last,
         {"Cafe Muller", "14 Wren Way"},
         "yes"},
        {"sharp.txt",
         "Gro\u00DFe Stra\u00DFe GmbH\n14 Wren Way\n" + last,
         {"Grosse Strasse GmbH", "14 Wren Way"},
         "yes"},
        {"quotes.txt",
         "\u201CThe Nook\u201D \u2013 \u00C5se \u00D8stby\n14 Wren Way\n" + last,
         {"\"The Nook\" - Ase Ostby", "14 Wren Way"},
         "yes"},
        {"pc.txt",
         "M\x81ller & Fr\x8Are\n14 Wren Way\n" + last,  // code page 437 bytes
         {"Muller & Frere", "14 Wren Way"},
         "yes"},
        {"club.csv",
         "name,street,city\r\n\"\xEF\xBB\xBF\u0141\u00F3d\u017A \u0152uvres\",14 Wren Way,"
         "Brackwater OR 97399-0142\r\n",
         {"Lodz OEuvres", "14 Wren Way"},
         "yes"},
        {"plain.txt", "Kestrel Club\n14 Wren Way\n" + last, {"Kestrel Club", "14 Wren Way"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const batchtest::Run r = batchtest::run_list(row.name, row.bytes);
        ASSERT_EQ(r.status, batch::kDone) << r.messages;
        ASSERT_EQ(r.envelopes.size(), 1u);
        EXPECT_EQ(r.problems, Lines{});  // no character the printer would show as '?'
        ASSERT_GE(r.envelopes[0].size(), row.printed.size());
        EXPECT_EQ(Lines(r.envelopes[0].begin(), r.envelopes[0].begin() + row.printed.size()),
                  row.printed);
        ASSERT_EQ(r.report.size(), 1u);
        ASSERT_EQ(r.report[0].size(), 9u);
        EXPECT_EQ(r.report[0][8], row.transliterated);
    }
}

TEST(TextInput, Utf16IsRefusedWithWhatToDo) {
    const std::string le(
        "\xFF\xFE"
        "1\0 \0E\0l\0m\0",
        12),
        be("\xFE\xFF\0"
           "1\0 \0E",
           7);
    for (const std::string& bytes : {le, be})
        for (batch::ListFormat f :
             {batch::ListFormat::text, batch::ListFormat::csv, batch::ListFormat::vcard}) {
            batch::ListInput in(bytes);
            const auto list = batch::read_list(in, f);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].error, "the list is UTF-16: save it as UTF-8");
        }
    // A UTF-8 byte-order mark is no such thing.
    EXPECT_EQ(batch::read_text("\xEF\xBB\xBF"
                               "1 Elm St\n")[0]
                  .lines,
              Lines{"1 Elm St"});
}

// A line longer than any address is dropped while it is read; the list
// goes on after it.
TEST(TextInput, OverlongLinesAndRecordsAreRejected) {
    const std::string huge(3 * batch::kMaxRecordBytes, 'x');
    const auto text = batch::read_text("Wren Co\n" + huge + "\n1 Elm St\nBrambleford OH 45871\n\n" +
                                       "9 Elm St\nBrambleford OH 45871\n");
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].error, "line 2 is longer than 1024 bytes");
    EXPECT_EQ(text[1].lines, (Lines{"9 Elm St", "Brambleford OH 45871"}));
    EXPECT_EQ(text[1].line, 6);

    // Bounds on both sides: 1024 bytes of blanks around an address is a line.
    const std::string wide = "1 Elm St" + std::string(batch::kMaxLineBytes - 8, ' ');
    EXPECT_EQ(batch::read_text(wide + "\nBrambleford OH 45871\n")[0].error, "");
    EXPECT_NE(batch::read_text(wide + " \nBrambleford OH 45871\n")[0].error, "");

    // An overlong first line is dropped to its end; the next line is
    // read as usual (here a quote inside an unquoted field).
    const auto csv = batch::read_csv("h\n" + huge + ",1 Elm St\n\"" + huge +
                                     "\n1 Elm St\",x\n"
                                     "Wren Co,1 Elm St,Brambleford OH 45871\n");
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[0].error, "line 2: a record longer than 8192 bytes");
    EXPECT_EQ(csv[1].error, "line 3: a record longer than 8192 bytes");
    EXPECT_EQ(csv[2].error, "line 4: a quote inside an unquoted field");
    EXPECT_EQ(csv[3].lines, (Lines{"Wren Co", "1 Elm St", "Brambleford OH 45871"}));
    EXPECT_EQ(csv[3].line, 5);

    // A quoted field that runs on over short lines: reading goes on with the
    // line after the one it opened on, and the lines read ahead are read
    // again, each a record of its own.
    const std::string line4k(4000, 'y');
    const auto runaway = batch::read_csv("h\n\"open,1 Elm St\n" + line4k + "\n" + line4k + "\n" +
                                         line4k + "\nWren Co,1 Elm St,Brambleford OH 45871\n");
    ASSERT_EQ(runaway.size(), 5u);
    EXPECT_EQ(runaway[0].error, "line 2: a record longer than 8192 bytes");
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(runaway[k].line, 2 + k);
        EXPECT_EQ(runaway[k].error,
                  "line " + std::to_string(2 + k) + ": a line longer than 45 characters");
    }
    EXPECT_EQ(runaway[4].lines, (Lines{"Wren Co", "1 Elm St", "Brambleford OH 45871"}));
    EXPECT_EQ(runaway[4].line, 6);
}

// The whole run over a list with one 100 MB line, in a process whose
// address space is limited to what it had plus 64 MB: reading the list
// whole (as it once was read) takes more than that.
TEST(TextInput, HundredMegabyteLineInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#else
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("zavo-huge-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string list = (dir / "huge.txt").string();
    {
        std::ofstream f(list, std::ios::binary);
        const std::string mb(1 << 20, 'x');
        for (int k = 0; k < 100; ++k) f << mb;
        f << "\n\n14 Wren Way\nBrackwater OR 97399-0142\n";
    }
    const std::string report = (dir / "report.csv").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        long vm_kb = 0;
        for (std::string key; status >> key;)
            if (key == "VmSize:") status >> vm_kb;
        const rlim_t limit = static_cast<rlim_t>(vm_kb) * 1024 + (64u << 20);
        const rlimit rl{limit, limit};
        if (vm_kb == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(90);
        if (::chdir(dir.c_str()) != 0) ::_exit(91);
        batch::Options o;
        o.input = list;
        o.printer = "out.pcl";
        // The child never returns into the test runner, whatever happens.
        try {
            std::FILE* r = std::fopen(report.c_str(), "w");
            const int code = batch::run(o, r, stderr);
            std::fclose(r);
            ::_exit(code);
        } catch (const std::bad_alloc&) {
            ::_exit(92);
        } catch (...) {
            ::_exit(93);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), batch::kDone);
    std::ifstream in(report);
    std::string header, first, second;
    std::getline(in, header);
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_NE(first.find("malformed: line 1 is longer than 1024 bytes"), std::string::npos)
        << first;
    EXPECT_EQ(second.rfind("2,printed", 0), 0u) << second;
    fs::remove_all(dir);
#endif
}

}  // namespace
