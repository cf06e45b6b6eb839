// The DOS services: searchpath over the working directory and PATH, coreleft.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "pc/dos.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree (cwd, a, b) with the current directory and PATH pointed
// into it for the test, both put back afterwards.
class SearchPath : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        if (const char* p = std::getenv("PATH")) old_path_ = p;
        // The process id keeps test processes running side by side apart. The removal that follows
        // clears a tree left by an earlier run that had the same id.
        root_ = fs::temp_directory_path() / ("zavo-searchpath-" + std::to_string(getpid()));
        fs::remove_all(root_);
        for (const char* d : {"cwd", "a", "b"}) fs::create_directories(root_ / d);
        fs::current_path(root_ / "cwd");
    }
    void TearDown() override {
        // Leave the tree before deleting it; otherwise the process would stand in a directory that
        // no longer exists, and the next SetUp could not read its working directory.
        fs::current_path(old_cwd_);
        if (old_path_)
            setenv("PATH", old_path_->c_str(), 1);
        else
            unsetenv("PATH");
        fs::remove_all(root_);
    }
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // when the search runs.
    void file(const char* dir) { std::ofstream(root_ / dir / "ZAVOINFO.DAT") << "x\n"; }
    void directory(const char* dir) { fs::create_directory(root_ / dir / "ZAVOINFO.DAT"); }
    std::string in(const char* dir) { return (root_ / dir / "ZAVOINFO.DAT").string(); }
    void path(const std::string& value) { setenv("PATH", value.c_str(), 1); }
    std::string ab() { return (root_ / "a").string() + ":" + (root_ / "b").string(); }

    fs::path root_, old_cwd_;
    // Empty optional means PATH was unset, which TearDown restores with unsetenv; an empty string
    // would be a PATH that is set but blank.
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
    // With the two directories swapped the other copy wins, so the order comes from PATH and not
    // from the names.
    path((root_ / "b").string() + "::" + (root_ / "a").string());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), in("b"));
}

TEST_F(SearchPath, DirectoriesOfThatNameAreSkipped) {
    directory("cwd"), directory("a"), file("b");
    path(ab());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), in("b"));
}

TEST_F(SearchPath, NotFound) {
    // None of the places holds a regular file: a has a directory of that name, b is empty and the
    // last PATH entry does not exist. A missing directory counts as a miss, not an error.
    directory("a");
    path(ab() + ":" + (root_ / "missing").string());
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), "");
    unsetenv("PATH");
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), "");
    file("b");
    EXPECT_EQ(searchpath("ZAVOINFO.DAT"), "") << "b is not on PATH";
    // Joined to a directory, an empty name would give the directory itself, so it has to come back
    // as not found.
    EXPECT_EQ(searchpath(""), "");
}

// The installed data directory comes after PATH and only when set.
TEST_F(SearchPath, DataDirectoryAfterPath) {
    struct Row {
        std::vector<const char*> files;
        const char* data_dir;  // nullptr: none set
        const char* found;     // nullptr: not found
    };
    const Row rows[] = {
        {{"b"}, "b", "b"},            // only in the data directory
        {{"a", "b"}, "b", "a"},       // PATH first
        {{"cwd", "b"}, "b", "cwd"},   // the working directory first
        {{"b"}, nullptr, nullptr},    // no data directory: not found
        {{"b"}, "missing", nullptr},  // a data directory without the file
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(n++));
        // Files of the previous row would otherwise still be found. Removing one that is absent is
        // no error.
        for (const char* d : {"cwd", "a", "b"}) fs::remove(root_ / d / "ZAVOINFO.DAT");
        for (const char* f : row.files) file(f);
        // PATH holds only a, so a copy in b can be reached through the data directory alone. An
        // empty string in the next call means that none is set.
        path((root_ / "a").string());
        pc::set_data_directory(row.data_dir ? (root_ / row.data_dir).string() : std::string());
        EXPECT_EQ(searchpath("ZAVOINFO.DAT"), row.found ? in(row.found) : "");
    }
    // The data directory outlives the fixture, and TearDown does not reset it, so each test that
    // sets it clears it again.
    pc::set_data_directory({});
}

TEST_F(SearchPath, SearchDirectoriesListsWhereItLooks) {
    // The repeated a stays in the list and the empty element between the colons is dropped. The
    // working directory leads and the data directory closes the list.
    path(ab() + "::" + (root_ / "a").string());
    pc::set_data_directory("/opt/zavo-data");
    std::vector<std::string> want = {(root_ / "cwd").string(), (root_ / "a").string(),
                                     (root_ / "b").string(), (root_ / "a").string(),
                                     "/opt/zavo-data"};
    EXPECT_EQ(pc::search_directories(), want);
    pc::set_data_directory({});
    unsetenv("PATH");
    EXPECT_EQ(pc::search_directories(), std::vector<std::string>{(root_ / "cwd").string()});
}

TEST(Coreleft, ReportsTheProviderCutTo32Bits) {
    struct Row {
        uint64_t bytes;
        // Larger amounts stop at the 32-bit maximum. Plain truncation would turn 0x100000000, and
        // 16 GiB as well, into 0.
        uint32_t expect;
    };
    // Static storage lets the provider lambda read the value without a capture.
    static uint64_t value;
    const Row rows[] = {{0, 0},
                        {655360, 655360},
                        {0xFFFFFFFFull, 0xFFFFFFFFu},
                        {0x100000000ull, 0xFFFFFFFFu},
                        {16ull << 30, 0xFFFFFFFFu}};
    pc::set_memory_provider([] { return value; });
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The provider is already installed when the value changes, so coreleft() has to ask it on
        // every call and not keep an earlier answer.
        value = rows[i].bytes;
        EXPECT_EQ(coreleft(), rows[i].expect) << "row " << i;
    }
    // Without a provider the answer is 0.
    pc::set_memory_provider(nullptr);
    EXPECT_EQ(coreleft(), 0u);
}

}  // namespace
