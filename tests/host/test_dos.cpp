/*
 * Tests searchpath against real directories and coreleft against a substituted memory provider,
 * then the meminfo parser behind host::mem_available. The search tests share a fixture that
 * changes the working directory and PATH, both global to the process, so each test builds its own
 * tree and the fixture undoes the changes afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "host/devices/memory.h"
#include "pc/dos.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree (cwd, a, b) with the current directory and PATH pointed
// into it for the test, both put back afterwards.
class SearchPath : public ::testing::Test {
protected:
    // Saves the old state before anything changes. The process id in the name keeps simultaneous
    // runs apart, and remove_all clears what an aborted run with the same id may have left.
    void SetUp() override {
        old_cwd_ = fs::current_path();
        if (const char* p = std::getenv("PATH")) old_path_ = p;
        root_ = fs::temp_directory_path() / ("zavo-searchpath-" + std::to_string(getpid()));
        fs::remove_all(root_);
        for (const char* d : {"cwd", "a", "b"}) fs::create_directories(root_ / d);
        fs::current_path(root_ / "cwd");
    }
    // Leaves the tree before deleting it, so the process isn't left in a directory that no longer
    // exists.
    void TearDown() override {
        fs::current_path(old_cwd_);
        if (old_path_) setenv("PATH", old_path_->c_str(), 1);
        else unsetenv("PATH");
        fs::remove_all(root_);
    }
    void file(const char* dir) { std::ofstream(root_ / dir / "ZAVOINFO.DAT") << "x\n"; }
    void directory(const char* dir) { fs::create_directory(root_ / dir / "ZAVOINFO.DAT"); }
    std::string in(const char* dir) { return (root_ / dir / "ZAVOINFO.DAT").string(); }
    void path(const std::string& value) { setenv("PATH", value.c_str(), 1); }
    std::string ab() { return (root_ / "a").string() + ":" + (root_ / "b").string(); }

    fs::path root_, old_cwd_;
    // Empty when PATH was unset, which differs from PATH being set to an empty string; TearDown
    // restores either case.
    std::optional<std::string> old_path_;
};

TEST_F(SearchPath, CurrentDirectoryComesFirst) {
    file("cwd"), file("a"), file("b");
    path(ab());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), in("cwd"));
}

TEST_F(SearchPath, ThenPathInOrder) {
    file("a"), file("b");
    path(ab());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), in("a"));
    // Listing b before a turns the result round, so the order must come from PATH.
    path((root_ / "b").string() + "::" + (root_ / "a").string());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), in("b"));
}

TEST_F(SearchPath, DirectoriesOfThatNameAreSkipped) {
    // Two directories come earlier in the search than the regular file in b, so stopping at the
    // first matching name would fail here.
    directory("cwd"), directory("a"), file("b");
    path(ab());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), in("b"));
}

TEST_F(SearchPath, NotFound) {
    directory("a");
    path(ab() + ":" + (root_ / "missing").string());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), "");
    unsetenv("PATH");
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), "");
    file("b");
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), "") << "b is not on PATH";
    EXPECT_EQ(searchpath(""), "");
}

TEST(Coreleft, ReportsTheProviderCutTo32Bits) {
    struct Row { uint64_t bytes; uint32_t expect; };
    // Static, so the lambda below can read it without capturing anything.
    static uint64_t value;
    // The last two values have all-zero low 32 bits: plain truncation would report 0, whereas the
    // expected result is the 32-bit maximum.
    const Row rows[] = {{0, 0}, {655360, 655360}, {0xFFFFFFFFull, 0xFFFFFFFFu},
                        {0x100000000ull, 0xFFFFFFFFu}, {16ull << 30, 0xFFFFFFFFu}};
    pc::set_memory_provider([] { return value; });
    for (size_t i = 0; i < std::size(rows); ++i) {
        value = rows[i].bytes;
        EXPECT_EQ(coreleft(), rows[i].expect) << "row " << i;
    }
    // Removes the provider so later tests don't inherit it; without one, coreleft reports 0.
    pc::set_memory_provider(nullptr);
    EXPECT_EQ(coreleft(), 0u);
}

TEST(Meminfo, MemAvailableInBytes) {
    const std::string text =
        "MemTotal:       16318480 kB\n"
        "MemFree:         1235032 kB\n"
        "MemAvailable:    9876543 kB\n"
        "Buffers:          523412 kB\n";
    // The product is 10113580032, too large for 32 bits, hence the ull suffix.
    EXPECT_EQ(host::mem_available(text), 9876543ull * 1024);
    EXPECT_EQ(host::mem_available("MemTotal: 100 kB\nMemFree: 50 kB\n"), 0u);
    EXPECT_EQ(host::mem_available("MemAvailable: kB\n"), 0u);
    EXPECT_EQ(host::mem_available(""), 0u);
    EXPECT_EQ(host::mem_available("MemAvailable:99999999999999999999999 kB\n"), UINT64_MAX);
}

}  // namespace
