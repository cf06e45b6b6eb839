// Spool commands that misbehave: they hang, ignore SIGTERM, or exit before
// reading the envelope. Keys stay live while one runs, and none of them may
// hold the program or be reported as printed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "backends_fixture.h"

namespace {

using printtest::Backends;
using printtest::slurp;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The pid the command wrote into its file (its shell's), 0 when none came.
pid_t pid_in(const std::filesystem::path& f) {
    for (int i = 0; i < 200 && slurp(f).empty(); ++i) std::this_thread::sleep_for(10ms);
    return static_cast<pid_t>(std::atoi(slurp(f).c_str()));
}

// Whether a process of the group still runs (zombies do not count: who
// inherited them may reap them late).
bool group_runs(pid_t pgid) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc/PID/stat: pid (comm) state ppid pgrp ...
        std::string s = slurp(e.path() / "stat");
        size_t close = s.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(s.substr(close + 1));
        char state = 0;
        long ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == pgid && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// True once nothing of the group runs; waits up to 3 s.
bool group_gone(pid_t pgid) {
    for (int i = 0; i < 300; ++i) {
        if (!group_runs(pgid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class Spool : public Backends {
protected:
    host::PrinterLimits quick() const {
        host::PrinterLimits l;
        l.grace = 300ms;
        return l;
    }
};

TEST_F(Spool, EscStopsACommandThatHangsOrIgnoresTerm) {
    struct Row {
        const char* name;
        std::string script;
    };
    const Row rows[] = {
        {"sleeps", "sleep 300"},
        {"ignores SIGTERM", "trap '' TERM; sleep 300"},
        {"never reads, ignores SIGTERM", "trap '' TERM; while :; do sleep 1; done"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].name);
        const auto pidfile = dir_ / ("pid" + std::to_string(i));
        use("|echo $$ > " + pidfile.string() + "; " + rows[i].script, 1, quick());
        seen_.rows.clear();
        keys_.push_at(clock_.now_ms() + 500, pc::key::Esc);
        keys_.push_at(clock_.now_ms() + 5000, pc::key::Enter);  // the notice
        const auto t0 = Steady::now();
        EXPECT_EQ(print(), -1);
        EXPECT_LT(Steady::now() - t0, 3s) << "Esc, SIGTERM, grace and SIGKILL, no more";
        EXPECT_TRUE(seen_.saw("The envelope was not printed completely!"));
        EXPECT_TRUE(seen_.saw("given up with Esc"));
        EXPECT_EQ(keys_.left(), 0u);
        pid_t pid = pid_in(pidfile);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(group_gone(pid)) << "the command's process group is ended";
    }
}

TEST_F(Spool, CommandThatNeverEndsMeetsTheLimit) {
    const auto pidfile = dir_ / "pid";
    host::PrinterLimits l = quick();
    l.spool = 400ms;
    use("|echo $$ > " + pidfile.string() + "; trap '' TERM; cat > /dev/null; sleep 300", 1, l);
    keys_.push_at(clock_.now_ms() + 3'600'000, pc::key::Enter);
    const auto t0 = Steady::now();
    EXPECT_EQ(print(), -1);
    EXPECT_LT(Steady::now() - t0, 3s);
    EXPECT_TRUE(seen_.saw("did not finish within 0.4 s"));
    EXPECT_TRUE(group_gone(pid_in(pidfile)));
}

TEST_F(Spool, CommandThatExitsBeforeReadingItAllHasNotPrinted) {
    const std::string total = " of " + std::to_string(stream_.size()) + " bytes";
    struct Row {
        std::string command;
        std::string reason;
    };
    const Row rows[] = {
        {"|true", "took 0" + total},
        {"|exit 0", "took 0" + total},
        // one read(2) of at most 100 bytes, then it exits with status 0
        {"|dd bs=100 count=1 of=/dev/null 2>/dev/null", total},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].command);
        seen_.rows.clear();
        use(rows[i].command);
        keys_.push_at(clock_.now_ms() + 1000, pc::key::Enter);
        EXPECT_EQ(print(), -1);
        EXPECT_TRUE(seen_.saw("The envelope was not printed completely!"));
        EXPECT_TRUE(seen_.saw(rows[i].reason));
        EXPECT_FALSE(seen_.saw("took " + std::to_string(stream_.size())))
            << "a short read is not all";
    }
}

TEST_F(Spool, CommandRunsInItsOwnSessionWithoutTheTerminal) {
    const auto stat = dir_ / "stat";
    use("|cat /proc/$$/stat > " + stat.string() + "; cat > /dev/null");
    EXPECT_EQ(print(), 0);
    // /proc/PID/stat: pid (comm) state ppid pgrp session tty_nr ...
    std::string s = slurp(stat);
    ASSERT_NE(s.rfind(')'), std::string::npos) << s;
    std::istringstream rest(s.substr(s.rfind(')') + 1));
    char state;
    long ppid, pgrp, session, tty;
    rest >> state >> ppid >> pgrp >> session >> tty;
    const long pid = std::atol(s.c_str());
    EXPECT_EQ(pgrp, pid) << "a process group of its own";
    EXPECT_EQ(session, pid) << "a session of its own";
    EXPECT_EQ(tty, 0) << "no controlling terminal";
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
}

TEST_F(Spool, OtherKeysWhileTheCommandRunsAreDropped) {
    // A command that takes a while but prints: keys typed meanwhile do not
    // stop it, and do not reach what comes after.
    const auto out = dir_ / "job";
    use("|sleep 0.3; cat > " + out.string());
    keys_.push_at(clock_.now_ms() + 100, 'x');
    keys_.push_at(clock_.now_ms() + 200, pc::key::F1);
    EXPECT_EQ(print(), 0);
    EXPECT_EQ(slurp(out), stream_);
    EXPECT_EQ(keys_.left(), 0u);
}

}  // namespace
