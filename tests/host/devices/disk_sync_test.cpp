// The lock behind pc::lock_file: held across processes, waited for up to
// its time, and never a lock on a file that was replaced while waiting; and
// the new file behind pc::ReplacementFile, born with its mode.
#include "host/devices/disk_sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/datafile.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FileLock : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::fresh_directory("zavo-lock-");
        name_ = (dir_ / "ZAVO.IMB.lock").string();
        host::install_disk_sync();
    }
    void TearDown() override {
        pc::set_disk_sync(nullptr);
        pc::set_directory_sync(nullptr);
        pc::set_file_locker(nullptr);
        pc::set_new_file_maker(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A child that holds the lock for ms, then (with replace) puts a new
    // file in its place before it lets go. Returns once it holds it.
    pid_t holder(int ms, bool replace) {
        int fds[2];
        if (::pipe(fds) != 0) return -1;
        pid_t pid = ::fork();
        if (pid == 0) {
            int err = 0;
            auto lock = pc::lock_file(name_, 1000, &err);
            if (!lock) ::_exit(2);
            (void)!::write(fds[1], "x", 1);
            ::usleep(static_cast<useconds_t>(ms) * 1000);
            if (replace) {
                std::ofstream(name_ + ".new") << "";
                fs::rename(name_ + ".new", name_);
            }
            ::_exit(0);
        }
        char c;
        (void)!::read(fds[0], &c, 1);
        ::close(fds[0]);
        ::close(fds[1]);
        return pid;
    }
    fs::path dir_;
    std::string name_;
};

int exit_code(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileLock, HeldElsewhereItIsWaitedFor) {
    struct Row {
        int held_ms;
        int wait_ms;
        int err;  // 0: the lock was had
    };
    const Row rows[] = {{400, 50, EWOULDBLOCK}, {100, 5000, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "held " << r.held_ms << " ms, waited " << r.wait_ms);
        pid_t pid = holder(r.held_ms, false);
        ASSERT_GT(pid, 0);
        int err = 0;
        auto lock = pc::lock_file(name_, r.wait_ms, &err);
        EXPECT_EQ(lock != nullptr, r.err == 0);
        EXPECT_EQ(err, r.err);
        lock.reset();
        EXPECT_EQ(exit_code(pid), 0);
    }
}

// The holder replaces the lock file before it lets go: the waiter's lock on
// the old one would shut no one out, so it takes the new file's.
TEST_F(FileLock, ReplacedWhileWaitingLocksTheNewFile) {
    pid_t pid = holder(100, true);
    ASSERT_GT(pid, 0);
    int err = 0;
    auto lock = pc::lock_file(name_, 5000, &err);
    ASSERT_NE(lock, nullptr) << err;
    EXPECT_EQ(exit_code(pid), 0);
    // Held on the file now at the name: another open of it cannot lock it.
    const int fd = ::open(name_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    lock.reset();
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(FileLock, SymlinkAtTheNameIsNotFollowed) {
    std::ofstream(dir_ / "victim") << "keep";
    fs::create_symlink(dir_ / "victim", name_);
    int err = 0;
    EXPECT_EQ(pc::lock_file(name_, 100, &err), nullptr);
    EXPECT_EQ(err, ELOOP);
}

// The new file has its mode from the moment it exists: under umask 0 a
// file created wide and narrowed later could be opened by anyone meanwhile.
TEST_F(FileLock, AReplacementFileIsBornWithItsMode) {
    const std::pair<unsigned, unsigned> rows[] = {{0600, 0600}, {0640, 0640}, {0666, 0666}};
    const mode_t old_mask = ::umask(0);
    for (const auto& [asked, born] : rows) {
        SCOPED_TRACE(testing::Message() << std::oct << asked);
        pc::Replace how;
        how.mode = asked;
        pc::ReplacementFile f;
        ASSERT_EQ(f.open((dir_ / "ZAVO.STATE").c_str(), how), 0);
        struct stat st {};
        ASSERT_EQ(fstat(fileno(f.stream()), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, born) << "as created, before any write";
        std::fputs("NEW\n", f.stream());
        EXPECT_EQ(f.commit(), 0);
        EXPECT_EQ(static_cast<unsigned>(fs::status(dir_ / "ZAVO.STATE").permissions()), born);
    }
    ::umask(old_mask);
}

}  // namespace
