#include "server_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class ServerStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zavo-status-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = station::server_status_path(dir_ + "/zavo-station.state");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void put(const std::string& text) { std::ofstream(path_) << text; }
    static std::string read(const std::string& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_, path_;
};

TEST_F(ServerStatusTest, WhatIsWrittenIsReadBack) {
    station::ServerStatus s;
    s.pid = getpid();
    s.sessions = 17;
    s.written = 1767225600;
    std::string err;
    ASSERT_TRUE(station::write_server_status(path_, s, err)) << err;
    station::ServerStatus got;
    ASSERT_TRUE(station::read_server_status(path_, got));
    EXPECT_EQ(got.pid, s.pid);
    EXPECT_EQ(got.sessions, 17);
    EXPECT_EQ(got.written, 1767225600);
    // Replaced whole: nothing but the file itself is left in the directory.
    s.sessions = 3;
    ASSERT_TRUE(station::write_server_status(path_, s, err)) << err;
    ASSERT_TRUE(station::read_server_status(path_, got));
    EXPECT_EQ(got.sessions, 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ServerStatusTest, NotAStatusLineIsNoServer) {
    const std::string me = std::to_string(getpid());
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other words", "sessions 3\n"},
        {"negative sessions", "zavo-station pid " + me + " sessions -1 at 5\n"},
        {"no pid", "zavo-station pid 0 sessions 1 at 5\n"},
        {"trailing junk", "zavo-station pid " + me + " sessions 1 at 5x\n"},
        {"a huge line", std::string(100000, 'z')},
    };
    for (const auto& c : cases) {
        put(c.text);
        station::ServerStatus got;
        EXPECT_FALSE(station::read_server_status(path_, got)) << c.name;
    }
    station::ServerStatus got;
    fs::remove(path_);
    EXPECT_FALSE(station::read_server_status(path_, got)) << "no file";
}

TEST_F(ServerStatusTest, AServerThatIsGoneIsNotRunning) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    put("zavo-station pid " + std::to_string(child) + " sessions 2 at 5\n");
    station::ServerStatus got;
    EXPECT_FALSE(station::read_server_status(path_, got));
    put("zavo-station pid " + std::to_string(getpid()) + " sessions 2 at 5\n");
    EXPECT_TRUE(station::read_server_status(path_, got));
}

TEST_F(ServerStatusTest, APlantedSymlinkIsReplacedNotFollowed) {
    const std::string target = dir_ + "/precious";
    std::ofstream(target) << "keep me\n";
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    station::ServerStatus s;
    s.pid = getpid();
    std::string err;
    ASSERT_TRUE(station::write_server_status(path_, s, err)) << err;
    EXPECT_EQ(read(target), "keep me\n");
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
