// The spool back-end (|COMMAND): each job on the standard input of one run
// of a command through /bin/sh, in a session and process group of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "host/devices/fd.h"
#include "host/devices/printer_waits.h"
#include "host/devices/printers.h"

extern char** environ;

namespace host {
namespace {

using namespace printing;
using namespace std::chrono_literals;

constexpr std::string_view kWho = "the spool command";

// A run of the command: its process, a descriptor readable once it ends,
// and this side's ends of its pipes. The read end of the job's pipe stays
// open here too, so that what the command left unread can be counted.
struct Child {
    pid_t pid = -1;
    Fd pidfd;
    Fd in_r, in_w, out_r, err_r;
};

// What came of feeding the job to a run and waiting for its end.
struct Pumped {
    Woke woke = Woke::event;  // how the last wait ended
    bool broken = false;      // the job's pipe failed before the job was written
    size_t written = 0;       // bytes of the job in the pipe
    size_t taken = 0;         // bytes of the job the command read
    int wstatus = 0;
    std::string output, errout;
};

// The whole job goes to one run of the command; a command that does not
// read all of it, fails, or is stopped has not printed it.
class PipePrinter : public pc::PrinterBackend {
public:
    PipePrinter(std::string command, const PrinterLimits& limits)
        : command_(std::move(command)), limits_(limits) {}
    ~PipePrinter() override { reap_stragglers(); }
    uint8_t status() override { return pc::lpt::kReady; }
    void begin_job() override {
        job_.clear();
        spooled_ = false;
    }
    std::string write(uint8_t byte) override {
        job_.push_back(static_cast<char>(byte));
        return {};
    }
    std::string end_job() override {
        spooled_ = false;
        reached_ = false;
        std::string why = job_.empty() ? std::string() : run();
        spooled_ = !job_.empty() && why.empty();
        job_.clear();
        return why;
    }
    // A command that read none of the job (or never started) printed none of it.
    bool took_nothing() override { return !reached_; }
    void release() override { job_.clear(); }
    bool spooled(std::string* said) override {
        if (said) *said = said_;
        return spooled_;
    }

private:
    std::string run();
    std::string spawn(Child& child);
    Pumped pump(Child& child);
    std::string verdict(const Pumped& pumped) const;
    bool wait_exit(int pidfd, pid_t pid, int& wstatus, Clock::time_point deadline);
    void stop(int pidfd, pid_t pid, int& wstatus);
    void reap_stragglers();

    std::string command_;
    PrinterLimits limits_;
    std::string job_;
    bool reached_ = false;           // the command read some of the job
    std::vector<pid_t> stragglers_;  // stopped but not yet reaped
    bool spooled_ = false;           // the last job went to the command whole
    std::string said_;               // the first line the command printed
};

// Reaps pid once its pidfd shows it has ended, waiting up to the deadline.
bool PipePrinter::wait_exit(int pidfd, pid_t pid, int& wstatus, Clock::time_point deadline) {
    for (;;) {
        pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // not ours to wait for any more
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    }
}

// Ends the command's whole process group: SIGTERM, and SIGKILL when it is
// still there after the grace period. One that even then does not go is
// left to be reaped later, never waited for without a limit.
void PipePrinter::stop(int pidfd, pid_t pid, int& wstatus) {
    ::kill(-pid, SIGTERM);
    if (wait_exit(pidfd, pid, wstatus, Clock::now() + limits_.grace)) {
        ::kill(-pid, SIGKILL);  // what the shell left behind in its group
        return;
    }
    ::kill(-pid, SIGKILL);
    if (!wait_exit(pidfd, pid, wstatus, Clock::now() + 1s)) stragglers_.push_back(pid);
}

void PipePrinter::reap_stragglers() {
    std::erase_if(stragglers_, [](pid_t pid) {
        int st;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        return r == pid || r < 0;
    });
}

// Reads what fd has now into text, up to 4 KiB (the rest is read and
// dropped, so the writer is not held up), 32 KiB a call at most; resets fd
// at its end.
void take_output(Fd& fd, std::string& text) {
    char buf[512];
    ssize_t k = -1;
    for (int n = 0; n < 64 && (k = ::read(fd.get(), buf, sizeof buf)) > 0; ++n)
        if (text.size() < 4096) text.append(buf, static_cast<size_t>(k));
    if (k == 0 || (k < 0 && errno != EINTR && errno != EAGAIN)) fd.reset();
}

// The first line of a command's output, without its CR.
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Runs the command with the job on its standard input. Its output is kept,
// never shown as it comes (it must not reach the screen): its first line is
// what it said of the job (lp's request id), and its first line of error
// output goes into the reason when it fails.
std::string PipePrinter::run() {
    reap_stragglers();
    said_.clear();
    Child child;
    if (std::string why = spawn(child); !why.empty()) return why;
    const Pumped pumped = pump(child);
    said_ = first_line(pumped.output);
    reached_ = pumped.taken > 0;
    return verdict(pumped);
}

// Starts /bin/sh -c COMMAND on three pipes; this side's ends are left
// non-blocking.
std::string PipePrinter::spawn(Child& child) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return failure(kWho, errno);
    child.in_r.reset(in[0]);
    child.in_w.reset(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return failure(kWho, errno);
    child.out_r.reset(out[0]);
    Fd out_w(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return failure(kWho, errno);
    child.err_r.reset(err[0]);
    Fd err_w(err[1]);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, child.in_r.get(), 0);
    posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&fa, err_w.get(), 2);
    // A session of its own: no controlling terminal, and one process group
    // to stop. Signals as a fresh process has them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
    int sr =
        ::posix_spawn(&child.pid, "/bin/sh", &fa, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (sr != 0) return failure(kWho, sr);
    child.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));

    ::fcntl(child.in_w.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(child.out_r.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(child.err_r.get(), F_SETFL, O_NONBLOCK);
    return {};
}

// Writes the job to the command and gathers its output until it exits,
// Esc is typed or the spool limit passes; a command that has not exited
// then is stopped. What it left unread in the pipe is counted at the end.
Pumped PipePrinter::pump(Child& child) {
    SigpipeHeld held;
    Pumped p;
    bool exited = false;
    const auto deadline = Clock::now() + limits_.spool;
    while (!exited) {
        pc::Watch w[4];
        int n = 0;
        if (child.in_w) w[n++] = {child.in_w.get(), POLLOUT, 0};
        if (child.out_r) w[n++] = {child.out_r.get(), POLLIN, 0};
        if (child.err_r) w[n++] = {child.err_r.get(), POLLIN, 0};
        if (child.pidfd) w[n++] = {child.pidfd.get(), POLLIN, 0};
        // Without a pidfd the end of the command is looked for every 10 ms.
        const auto until = child.pidfd ? deadline : std::min(deadline, Clock::now() + 10ms);
        p.woke = wait_or_esc(w, n, until);
        if (p.woke == Woke::timeout && Clock::now() < deadline) p.woke = Woke::event;
        if (p.woke != Woke::event) break;
        if (child.in_w) {
            ssize_t k = ::write(child.in_w.get(), job_.data() + p.written, job_.size() - p.written);
            if (k > 0) p.written += static_cast<size_t>(k);
            if (k < 0 && errno != EAGAIN && errno != EINTR) p.broken = true;
            // End of the job for the reader.
            if (p.broken || p.written == job_.size()) child.in_w.reset();
        }
        if (child.out_r) take_output(child.out_r, p.output);
        if (child.err_r) take_output(child.err_r, p.errout);
        pid_t r = ::waitpid(child.pid, &p.wstatus, WNOHANG);
        exited = r == child.pid || (r < 0 && errno != EINTR);
    }
    if (!exited) stop(child.pidfd.get(), child.pid, p.wstatus);
    if (child.out_r) take_output(child.out_r, p.output);
    if (child.err_r) take_output(child.err_r, p.errout);
    int unread = 0;
    if (::ioctl(child.in_r.get(), FIONREAD, &unread) != 0) unread = 0;
    p.taken = p.written - std::min(p.written, static_cast<size_t>(unread));
    return p;
}

// Whether the command printed the job: it exited 0 and read all of it.
std::string PipePrinter::verdict(const Pumped& p) const {
    const std::string who(kWho);
    std::string detail = first_line(p.errout);
    if (!detail.empty()) detail = ": " + detail;
    if (p.woke == Woke::esc) return std::string(reason::kGivenUp) + "; " + who + " was stopped";
    if (p.woke == Woke::timeout) return who + " did not finish within " + seconds(limits_.spool);
    if (WIFSIGNALED(p.wstatus))
        return who + " was stopped by signal " + std::to_string(WTERMSIG(p.wstatus)) + detail;
    if (WIFEXITED(p.wstatus) && WEXITSTATUS(p.wstatus) != 0)
        return who + " failed with exit status " + std::to_string(WEXITSTATUS(p.wstatus)) + detail;
    if (p.broken || p.taken < job_.size())
        return who + " took " + std::to_string(p.taken) + " of " + std::to_string(job_.size()) +
               " bytes" + detail;
    return {};
}

}  // namespace

std::unique_ptr<pc::PrinterBackend> spool_printer(const std::string& command,
                                                  const PrinterLimits& limits) {
    return std::make_unique<PipePrinter>(command, limits);
}

}  // namespace host
