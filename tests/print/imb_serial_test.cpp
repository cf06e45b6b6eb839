// Serials taken from ZAVO.IMB by several processes at once, through a
// shared symlink, killed at random and in a folder they cannot write: no
// serial is ever handed out twice, and a serial that cannot be taken is a
// fault, never a repeat. And the log ZAVO.IML: a serial from the last 45
// days is refused even after the file is edited back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/devices/disk_sync.h"
#include "pc/datafile.h"
#include "print/imb_sidecar.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using zavo::ImbFault;

constexpr int64_t kDay = 86400;
constexpr int64_t kJan1 = 1798761600;  // 2027-01-01T00:00:00Z

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

class ImbSerials : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::fresh_directory("zavo-serials-");
        fs::create_directories(root_ / "out");
        old_ = fs::current_path();
        // Real locks between the processes; the disk syncs are for power
        // cuts, which no test here makes, and only slow it down.
        host::install_disk_sync();
        pc::set_disk_sync(nullptr);
        pc::set_directory_sync(nullptr);
    }
    void TearDown() override {
        fs::current_path(old_);
        pc::set_file_locker(nullptr);
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(root_, ec))
            if (e.is_directory())
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    // A process that takes count serials (for ever with count < 0) in folder
    // and "prints" each it got, one line a serial, to out/<name>, written at
    // once so that a kill loses none. Exits 0, or 3 on a fault.
    pid_t taker(const fs::path& folder, const std::string& name, int count) {
        const fs::path out = root_ / "out" / name;
        pid_t pid = ::fork();
        if (pid != 0) return pid;
        if (::chdir(folder.c_str()) != 0) ::_exit(4);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) ::_exit(4);
        for (int n = 0; count < 0 || n < count; ++n) {
            zavo::ImbReservation r = zavo::reserve_imb(zavo::kImbFile, kJan1 + n);
            if (r.fault != ImbFault::none) ::_exit(3);
            const std::string line = r.sidecar.mailer_id + r.sidecar.serial + "\n";
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ::_exit(4);
        }
        ::_exit(0);
    }

    // Every serial printed, and how many times.
    std::map<std::string, int> printed() const {
        std::map<std::string, int> seen;
        for (const auto& e : fs::directory_iterator(root_ / "out"))
            for (const auto& l : lines_of(read_all(e.path()))) ++seen[l];
        return seen;
    }

    fs::path root_, old_;
};

int exit_code(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST_F(ImbSerials, ProcessesAtOnceNeverShareASerial) {
    struct Row {
        int processes;
        bool shared_link;  // each folder's ZAVO.IMB a symlink to one file
    };
    const Row rows[] = {{2, false}, {4, false}, {2, true}, {4, true}};
    constexpr int kEach = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.processes << " processes"
                                        << (row.shared_link ? " through a shared link" : ""));
        const fs::path office =
            root_ / ("office" + std::to_string(row.processes) + (row.shared_link ? "l" : ""));
        fs::create_directories(office);
        put(office / zavo::kImbFile, "IMB 00 040 123456 200800001\n");
        std::vector<fs::path> folders;
        for (int p = 0; p < row.processes; ++p) {
            if (!row.shared_link) {
                folders.push_back(office);
                continue;
            }
            const fs::path pc = office / ("pc" + std::to_string(p));
            fs::create_directories(pc);
            fs::create_symlink(fs::path("..") / zavo::kImbFile, pc / zavo::kImbFile);
            folders.push_back(pc);
        }
        for (const auto& e : fs::directory_iterator(root_ / "out")) fs::remove(e.path());
        std::vector<pid_t> kids;
        for (int p = 0; p < row.processes; ++p)
            kids.push_back(taker(folders[static_cast<size_t>(p)], "p" + std::to_string(p), kEach));
        for (pid_t k : kids) EXPECT_EQ(exit_code(k), 0);

        const auto seen = printed();
        EXPECT_EQ(seen.size(), static_cast<size_t>(row.processes * kEach));
        for (const auto& [serial, times] : seen) EXPECT_EQ(times, 1) << serial;
        // No gap either when nothing failed: 200800001 on, one each.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.begin()->first, "123456200800001");
        EXPECT_EQ(seen.rbegin()->first,
                  "123456" + std::to_string(200800000 + row.processes * kEach));
        EXPECT_EQ(read_all(office / zavo::kImbFile),
                  "IMB 00 040 123456 " + std::to_string(200800001 + row.processes * kEach) + "\n");
        EXPECT_EQ(lines_of(read_all(office / zavo::kImbLog)).size(), seen.size());
        for (const auto& f : folders) {
            if (row.shared_link) {
                EXPECT_TRUE(fs::is_symlink(f / zavo::kImbFile)) << f;
            }
        }
        // Nothing left beside the file but the file, its log and its lock.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(office))
            if (!e.is_directory()) names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{zavo::kImbFile, zavo::kImbLog, zavo::kImbLock}));
    }
}

// Takers killed with SIGKILL at random moments, new ones started in their
// place: a serial taken by a process that died is a gap, never handed out
// again, and the file always holds one serial past everything printed.
TEST_F(ImbSerials, KilledProcessesNeverRepeatASerial) {
    const fs::path office = root_ / "office";
    fs::create_directories(office / "pc");
    put(office / zavo::kImbFile, "IMB 00 040 123456 200800001\n");
    fs::create_symlink(fs::path("..") / zavo::kImbFile, office / "pc" / zavo::kImbFile);
    std::mt19937 rng(24);
    std::vector<pid_t> kids;
    int started = 0;
    auto start = [&] {
        const fs::path where = started % 2 ? office / "pc" : office;
        kids.push_back(taker(where, "k" + std::to_string(started++), -1));
    };
    for (int i = 0; i < 4; ++i) start();
    int kills = 0;
    while (kills < 12) {
        ::usleep(3000 + rng() % 15000);
        const size_t victim = rng() % kids.size();
        ::kill(kids[victim], SIGKILL);
        EXPECT_EQ(exit_code(kids[victim]), 128 + SIGKILL) << "a taker stopped by itself";
        kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(victim));
        ++kills;
        start();
    }
    for (pid_t k : kids) ::kill(k, SIGKILL);
    for (pid_t k : kids) exit_code(k);
    // And two that end normally, after all of that.
    kids = {taker(office, "end0", 200), taker(office / "pc", "end1", 200)};
    for (pid_t k : kids) EXPECT_EQ(exit_code(k), 0);

    const auto seen = printed();
    EXPECT_GT(seen.size(), 400u);
    for (const auto& [serial, times] : seen) EXPECT_EQ(times, 1) << serial;
    zavo::ImbSidecar s;
    ASSERT_EQ(zavo::parse_imb(read_all(office / zavo::kImbFile), s), ImbFault::none);
    EXPECT_GT("123456" + s.serial, seen.rbegin()->first) << "the file is past every serial";
    EXPECT_TRUE(fs::is_symlink(office / "pc" / zavo::kImbFile));
    // Every serial printed was logged before it was printed.
    std::set<std::string> logged;
    for (const auto& l : lines_of(read_all(office / zavo::kImbLog)))
        if (l.size() >= 44) logged.insert(l.substr(28, 6) + l.substr(35, 9));
    for (const auto& [serial, times] : seen) EXPECT_TRUE(logged.count(serial)) << serial;
}

// A folder the process cannot write: no serial, the reason, and the file
// as it was, at every try (not the same serial printed each time).
TEST_F(ImbSerials, ReadOnlyFolderGivesTheReason) {
    struct Row {
        const char* what;
        bool lock_there;  // left by an earlier run that could write
        const char* detail;
    };
    const Row rows[] = {
        {"no lock file yet", false, "ZAVO.IMB.lock: Permission denied"},
        {"a lock file there", true, "Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = root_ / (row.lock_there ? "ro-lock" : "ro");
        fs::create_directories(folder);
        const std::string text = "IMB 00 040 123456 200800001\n";
        put(folder / zavo::kImbFile, text);
        if (row.lock_there) put(folder / zavo::kImbLock, "");
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The superuser writes anywhere: the test runs as nobody then.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(5);
            if (::chdir(folder.c_str()) != 0) ::_exit(4);
            std::string said;
            for (int n = 0; n < 3; ++n) {
                zavo::ImbReservation r = zavo::reserve_imb(zavo::kImbFile, kJan1);
                said += std::to_string(static_cast<int>(r.fault)) + " " + r.detail + "\n";
            }
            (void)!::write(pipe_fds[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string got;
        char buf[512];
        for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, buf + n);
        ::close(pipe_fds[0]);
        ASSERT_EQ(exit_code(pid), 0);
        const std::string once =
            std::to_string(static_cast<int>(ImbFault::not_saved)) + " " + row.detail + "\n";
        EXPECT_EQ(got, once + once + once);
        EXPECT_EQ(read_all(folder / zavo::kImbFile), text);
        EXPECT_FALSE(fs::exists(folder / zavo::kImbLog));
    }
}

TEST_F(ImbSerials, RangeIsUsedUp) {
    fs::current_path(root_);
    put(zavo::kImbFile, "IMB 00 040 123456 200800001 200800003\n");
    struct Step {
        ImbFault fault;
        const char* serial;
        bool last;
        const char* file_after;
    };
    const Step steps[] = {
        {ImbFault::none, "200800001", false, "IMB 00 040 123456 200800002 200800003\n"},
        {ImbFault::none, "200800002", false, "IMB 00 040 123456 200800003 200800003\n"},
        {ImbFault::none, "200800003", true, "IMB 00 040 123456 200800004 200800003\n"},
        {ImbFault::range_used_up, "", false, "IMB 00 040 123456 200800004 200800003\n"},
        {ImbFault::range_used_up, "", false, "IMB 00 040 123456 200800004 200800003\n"},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(testing::Message() << "envelope " << i + 1);
        zavo::ImbReservation r = zavo::reserve_imb(zavo::kImbFile, kJan1);
        EXPECT_EQ(r.fault, steps[i].fault);
        if (r.fault == ImbFault::none) {
            EXPECT_EQ(r.sidecar.serial, steps[i].serial);
        }
        EXPECT_EQ(r.last, steps[i].last);
        EXPECT_EQ(read_all(zavo::kImbFile), steps[i].file_after);
    }
    EXPECT_EQ(lines_of(read_all(zavo::kImbLog)).size(), 3u);
}

// The file edited back to serials already taken: refused, with when, for
// 45 days of the log's clock; after 46 days the serial may be printed again.
TEST_F(ImbSerials, LoggedSerialIsRefusedFor45Days) {
    fs::current_path(root_);
    const std::string text = "IMB 00 040 123456 200800001\n";
    put(zavo::kImbFile, text);
    const int64_t t0 = kJan1 + 13 * 3600 + 5 * 60;  // 2027-01-01 13:05 UTC
    ASSERT_EQ(zavo::reserve_imb(zavo::kImbFile, t0).fault, ImbFault::none);
    EXPECT_EQ(read_all(zavo::kImbLog), "2027-01-01T13:05:00Z 00 040 123456 200800001\n");
    struct Row {
        int64_t later;
        bool fresh_process;  // the log read by a process that never saw it
        ImbFault fault;
    };
    const Row rows[] = {
        {kDay, false, ImbFault::logged},          {kDay, true, ImbFault::logged},
        {45 * kDay - 1, false, ImbFault::logged}, {45 * kDay - 1, true, ImbFault::logged},
        {-kDay, true, ImbFault::logged},  // a clock set back
        {46 * kDay, true, ImbFault::none},        {46 * kDay, false, ImbFault::none},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        put(zavo::kImbFile, text);  // edited back
        zavo::ImbReservation r;
        if (rows[i].fresh_process) {
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            pid_t pid = ::fork();
            if (pid == 0) {
                zavo::ImbReservation c = zavo::reserve_imb(zavo::kImbFile, t0 + rows[i].later);
                const std::string said = std::to_string(static_cast<int>(c.fault)) + "|" + c.detail;
                (void)!::write(fds[1], said.data(), said.size());
                ::_exit(0);
            }
            ::close(fds[1]);
            char buf[256];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            ::close(fds[0]);
            ASSERT_EQ(exit_code(pid), 0);
            ASSERT_GT(n, 0);
            const std::string said(buf, buf + n);
            const size_t bar = said.find('|');
            ASSERT_NE(bar, std::string::npos);
            r.fault = static_cast<ImbFault>(std::stoi(said.substr(0, bar)));
            r.detail = said.substr(bar + 1);
        } else {
            r = zavo::reserve_imb(zavo::kImbFile, t0 + rows[i].later);
        }
        EXPECT_EQ(r.fault, rows[i].fault);
        if (rows[i].fault == ImbFault::logged) {
            EXPECT_EQ(r.detail, "200800001 on 2027-01-01 13:05 UTC (in ZAVO.IML).");
            EXPECT_EQ(read_all(zavo::kImbFile), text) << "the file is left as it is";
        } else {
            EXPECT_EQ(read_all(zavo::kImbFile), "IMB 00 040 123456 200800002\n");
        }
        if (rows[i].later == 46 * kDay) {
            // Printed again now: the log has its new date, refused from it on.
            fs::remove(zavo::kImbLog);
            put(zavo::kImbLog, "2027-01-01T13:05:00Z 00 040 123456 200800001\n");
        }
    }
}

// Serials that another process logged after this one had read the log, and
// a log that a crash or a hand left odd: every entry still counts.
TEST_F(ImbSerials, LogIsReadOnceAndThenOnlyWhatWasAdded) {
    fs::current_path(root_);
    put(zavo::kImbFile, "IMB 00 040 123456 200800001\n");
    ASSERT_EQ(zavo::reserve_imb(zavo::kImbFile, kJan1).fault, ImbFault::none);
    // Another process takes 200800002, and an odd tail is appended.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(zavo::reserve_imb(zavo::kImbFile, kJan1).fault == ImbFault::none ? 0 : 1);
    ASSERT_EQ(exit_code(pid), 0);
    {
        std::ofstream log(zavo::kImbLog, std::ios::app | std::ios::binary);
        log << std::string(300, 'x') << "\n"
            << "not an entry\n"
            << "2027-01-01T00:00:00Z 00 040 123456 200800777\n"
            << "2027-01-01T00:00:00Z 00 040 12345";  // torn by a crash
    }
    struct Row {
        const char* file;
        ImbFault fault;
    };
    const Row rows[] = {
        {"IMB 00 040 123456 200800002\n", ImbFault::logged},  // the other process's
        {"IMB 00 040 123456 200800777\n", ImbFault::logged},  // after the odd lines
        {"IMB 00 040 123456 200800001\n", ImbFault::logged},  // this process's own
        {"IMB 00 041 123456 200800778\n", ImbFault::none},    // new, after the torn line
        {"IMB 00 040 123456 200800778\n", ImbFault::logged},  // that one, logged whole
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].file);
        put(zavo::kImbFile, rows[i].file);
        EXPECT_EQ(zavo::reserve_imb(zavo::kImbFile, kJan1 + kDay).fault, rows[i].fault);
    }
    // A process that never read the log sees the same.
    put(zavo::kImbFile, "IMB 00 040 123456 200800778\n");
    pid = ::fork();
    if (pid == 0)
        ::_exit(zavo::reserve_imb(zavo::kImbFile, kJan1).fault == ImbFault::logged ? 0 : 1);
    EXPECT_EQ(exit_code(pid), 0);
}

}  // namespace
