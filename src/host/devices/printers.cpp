#include "host/devices/printers.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/devices/envelope_printer.h"
#include "host/devices/fd.h"
#include "host/devices/mapping.h"
#include "host/devices/render_module.h"
#include "host/devices/tcp.h"
#include "pc/keyboard.h"

extern char** environ;

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace lpt = pc::lpt;

static_assert(pc::kWatchIn == POLLIN && pc::kWatchOut == POLLOUT);

std::string errtext(int err) { return std::strerror(err); }

std::string seconds(std::chrono::milliseconds ms) {
    char buf[32];
    if (ms.count() % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(ms.count() / 1000));
    else
        std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms.count()) / 1000);
    return buf;
}

// SIGPIPE held back while a pipe or FIFO is written whose reader may be
// gone (the write then fails with EPIPE); one raised meanwhile is dropped.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeHeld() {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_, old_;
};

enum class Woke { event, timeout, esc };

// Waits until one of the watched descriptors shows an event or the deadline
// passes. Keys are read meanwhile, as the job's wait loop reads them: Esc
// gives up, any other key is dropped. The descriptors are looked at first,
// so a key source that cannot watch them (a batch run's) costs no time
// while they are ready.
Woke wait_or_esc(pc::Watch* w, int n, Clock::time_point deadline) {
    std::vector<pollfd> p(static_cast<size_t>(n));
    auto look = [&](int ms) {
        for (int i = 0; i < n; ++i) p[static_cast<size_t>(i)] = {w[i].fd, w[i].events, 0};
        if (::poll(p.data(), static_cast<nfds_t>(n), ms) <= 0) return false;
        for (int i = 0; i < n; ++i) w[i].revents = p[static_cast<size_t>(i)].revents;
        return true;
    };
    for (;;) {
        for (int i = 0; i < n; ++i) w[i].revents = 0;
        const bool ready = look(0);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int slice = ready ? 0 : static_cast<int>(std::clamp<long long>(left, 0, 100));
        if (pc::bios_waitkey_with(slice, w, n)) {
            if ((pc::bios_readkey() & 0xFF) == 27) return Woke::esc;
            continue;
        }
        if (ready) return Woke::event;
        for (int i = 0; i < n; ++i)
            if (w[i].revents) return Woke::event;
        // A key source that waits on the keyboard alone has not looked at
        // the descriptors: look again, briefly.
        if (look(2)) return Woke::event;
        if (Clock::now() >= deadline) return Woke::timeout;
    }
}

// Writes all of data to a non-blocking descriptor, waiting for room up to
// the limit each time the far side stops taking bytes. Returns an empty
// text or why not (the name heads the reason).
std::string write_all(int fd, std::string_view data, const std::string& name,
                      std::chrono::milliseconds limit) {
    SigpipeHeld held;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pc::Watch w{fd, POLLOUT, 0};
            Woke why = wait_or_esc(&w, 1, Clock::now() + limit);
            if (why == Woke::esc) return "the job was given up with Esc";
            if (why == Woke::timeout) return name + ": the printer stopped taking data";
            continue;
        }
        return name + ": " + errtext(n < 0 ? errno : EIO);
    }
    return {};
}

// ---------------------------------------------------------------- file

class FilePrinter : public pc::PrinterBackend {
public:
    FilePrinter(std::string path, const PrinterLimits& limits)
        : path_(std::move(path)), limits_(limits) {}

    // A regular file is always ready. A FIFO is ready while a reader has it
    // open; without one, opening it would block, so it is tried without
    // waiting and reads as not ready until a reader comes. A reader that is
    // itself blocked in its open shows nowhere until a writer opens, so the
    // open is tried again every kRetry: often enough to follow the reader at
    // once, seldom enough to cost nothing.
    uint8_t status() override {
        if (fd_ && fifo_) {
            pollfd p{fd_.get(), POLLOUT, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & POLLERR)) fd_.reset();  // the reader left
        }
        if (fd_) return lpt::kReady;
        const bool waiting = !why_.empty() && fifo_;
        if (waiting && Clock::now() < retry_at_) return lpt::kIoError;
        if (!waiting && !is_fifo()) return lpt::kReady;
        if (open_file()) return lpt::kReady;
        retry_at_ = Clock::now() + kRetry;
        return lpt::kIoError;
    }

    std::string write(uint8_t byte) override {
        if (!fd_ && !open_file()) return why_;
        char c = static_cast<char>(byte);
        if (!fifo_) {
            // A regular file takes the bytes in blocks: one write a byte
            // made a batch of envelopes cost a system call per byte. A
            // block that cannot be written stops the job there, as a byte did.
            pending_.push_back(c);
            return pending_.size() < kBlock ? std::string() : flush();
        }
        std::string why = write_all(fd_.get(), std::string_view(&c, 1), path_, limits_.write);
        if (!why.empty()) fd_.reset();
        reached_ = reached_ || why.empty();
        return why;
    }

    void begin_job() override { reached_ = false; }

    // Each envelope is appended; the file is closed between envelopes so
    // that it can be moved away or read at any time.
    std::string end_job() override {
        std::string why = fd_ ? flush() : std::string();
        pending_.clear();
        if (fd_.reset() != 0 && errno != EINTR && why.empty()) why = path_ + ": " + errtext(errno);
        return why;
    }
    void release() override { fd_.reset(); }
    // The file grew: some of the job is in it.
    bool took_nothing() override { return !reached_; }
    std::string not_ready_reason() override { return why_; }
    std::string destination() override {
        std::error_code ec;
        auto abs = std::filesystem::absolute(path_, ec);
        return ec ? path_ : abs.lexically_normal().string();
    }

private:
    bool is_fifo() {
        struct stat st;
        fifo_ = ::stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        return fifo_;
    }

    bool open_file() {
        is_fifo();
        int flags = O_WRONLY | O_CLOEXEC | (fifo_ ? O_NONBLOCK : O_CREAT | O_APPEND);
        fd_.reset(::open(path_.c_str(), flags, 0666));
        if (fd_) {
            why_.clear();
            struct stat st;
            start_size_ = ::fstat(fd_.get(), &st) == 0 ? st.st_size : -1;
            return true;
        }
        why_ = fifo_ && errno == ENXIO ? "no reader on the FIFO " + path_
                                       : path_ + ": " + errtext(errno);
        return false;
    }

    std::string flush() {
        if (pending_.empty()) return {};
        std::string why = write_all(fd_.get(), pending_, path_, limits_.write);
        pending_.clear();
        // A block that failed may have left part of itself in the file.
        struct stat st;
        if (why.empty() || ::fstat(fd_.get(), &st) != 0 || st.st_size != start_size_)
            reached_ = true;
        return why;
    }

    static constexpr auto kRetry = 20ms;
    static constexpr size_t kBlock = 4096;
    std::string path_;
    PrinterLimits limits_;
    Fd fd_;
    std::string pending_;   // bytes of a regular file's job not written yet
    off_t start_size_ = 0;  // the regular file's size when the job opened it
    bool reached_ = false;  // some byte of the job went into the file or FIFO
    bool fifo_ = false;
    std::string why_;  // why the last open failed
    Clock::time_point retry_at_{};
};

// ---------------------------------------------------------------- device

class DevicePrinter : public pc::PrinterBackend {
public:
    DevicePrinter(std::string path, const PrinterLimits& limits)
        : path_(std::move(path)), limits_(limits) {}

    uint8_t status() override {
        // The lp driver lets a non-blocking open through to a printer that is
        // off line or out of paper, so that its status can still be read.
        if (!open_dev()) {
            why_ = path_ + ": " + errtext(errno);
            return lpt::kIoError;
        }
        int st = 0;
        if (::ioctl(fd_.get(), LPGETSTATUS, &st) == 0) {
            uint8_t b = bios_status_from_lp(st, usb_);
            why_ = path_ + ": " + words(b);
            return b;
        }
        if (errno == ENOTTY || errno == EINVAL) return lpt::kReady;  // no status lines
        why_ = path_ + ": " + errtext(errno);
        fd_.reset();
        return lpt::kIoError;
    }

    std::string write(uint8_t byte) override {
        if (!open_dev()) return path_ + ": " + errtext(errno);
        auto deadline = Clock::now() + limits_.write;
        for (;;) {
            ssize_t n = ::write(fd_.get(), &byte, 1);
            if (n == 1) {
                reached_ = true;
                return {};
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EAGAIN) {
                // The lp driver cannot be polled for room: look again in a
                // millisecond, on the keyboard, so Esc gives a stalled job up.
                if (Clock::now() >= deadline) return path_ + ": the printer stopped taking data";
                if (pc::bios_waitkey(1) && (pc::bios_readkey() & 0xFF) == 27) {
                    fd_.reset();
                    return "the job was given up with Esc";
                }
                continue;
            }
            std::string why = path_ + ": " + errtext(errno);
            fd_.reset();
            return why;
        }
    }

    // Closed between envelopes, so that other programs can use the printer
    // and a replugged USB printer is opened afresh.
    std::string end_job() override {
        fd_.reset();
        return {};
    }
    void begin_job() override { reached_ = false; }
    bool took_nothing() override { return !reached_; }
    void release() override { fd_.reset(); }
    std::string not_ready_reason() override { return why_; }

private:
    static constexpr unsigned kUsbPrinterMajor = 180;

    // The status lines in words, the first that explains a wait.
    static const char* words(uint8_t b) {
        if (b & lpt::kPaperOut) return "paper out";
        if (b & lpt::kIoError) return "the printer reports a fault";
        if (!(b & lpt::kSelected)) return "the printer is off line";
        if (!(b & lpt::kNotBusy)) return "the printer is busy";
        return "ready";
    }

    bool open_dev() {
        if (fd_) return true;
        fd_.reset(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd_) return false;
        struct stat st;
        usb_ = path_.find("/usb/") != std::string::npos ||
               (::fstat(fd_.get(), &st) == 0 && major(st.st_rdev) == kUsbPrinterMajor);
        return true;
    }

    std::string path_;
    PrinterLimits limits_;
    Fd fd_;
    bool usb_ = false;
    bool reached_ = false;  // a byte of the job went to the device
    std::string why_;
};

// ---------------------------------------------------------------- tcp

class TcpPrinter : public pc::PrinterBackend {
public:
    TcpPrinter(std::string host, std::string port, const PrinterLimits& limits)
        : host_(std::move(host)), port_(std::move(port)), limits_(limits) {}

    // Ready while a connection to the server stands; the connection made to
    // find that out carries the next envelope. A connection in progress is
    // busy, and the wait for the printer watches it.
    uint8_t status() override {
        if (state_ == State::Connected) {
            if (peer_alive()) return lpt::kReady;
            drop();
        }
        if (state_ == State::Idle) {
            if (Clock::now() < retry_at_) return lpt::kIoError;
            if (!start_connect()) {
                fail_connect();
                return lpt::kIoError;
            }
        }
        pollfd p{fd_.get(), POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0) {
            int err = connect_result(fd_.get());
            if (err == 0) {
                state_ = State::Connected;
                why_.clear();
                return lpt::kReady;
            }
            why_ = failure(err);
            fail_connect();
            return lpt::kIoError;
        }
        if (Clock::now() - started_ > kConnectPatience) {
            why_ = "no answer from " + where();
            drop();  // and try afresh on the next reading
        }
        return lpt::kSelected;  // on line, busy: the server has not answered yet
    }

    pc::Watch readiness() override {
        if (state_ == State::Connecting) return {fd_.get(), POLLOUT, 0};
        return {};
    }
    std::string not_ready_reason() override {
        if (state_ == State::Connecting && why_.empty()) return "connecting to " + where();
        return why_;
    }

    void begin_job() override {
        error_.clear();
        out_.clear();
        sent_ = false;
        connect_now();
    }

    std::string write(uint8_t byte) override {
        if (!error_.empty()) return error_;
        if (state_ != State::Connected) connect_now();
        if (!error_.empty()) return error_;
        out_.push_back(static_cast<char>(byte));
        if (out_.size() >= 4096) flush();
        return error_;
    }

    // The server has the job only when it closes the connection after the
    // last byte: the sending side is shut down and the connection read
    // until the server closes it. A reset, an error or no close within the
    // limit means the job did not arrive whole (a server that never read it
    // took nothing but the kernel's buffers).
    std::string end_job() override {
        if (error_.empty() && state_ == State::Connected) flush();
        if (error_.empty() && state_ == State::Connected) confirm();
        drop();
        return std::exchange(error_, std::string());
    }
    // A server that never got a byte (no connection) has nothing to print.
    bool took_nothing() override { return !sent_; }

    void release() override { drop(); }

private:
    enum class State { Idle, Connecting, Connected };
    static constexpr auto kConnectPatience = 3s;

    std::string where() const {
        return (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" + port_;
    }
    std::string failure(int err) const {
        if (err == ECONNREFUSED) return "connection refused by " + where();
        return where() + ": " + errtext(err);
    }

    bool start_connect() {
        Connecting c = host::start_connect(host_, port_, /*no_delay=*/false);
        if (c.fd < 0) {
            why_ = c.err ? failure(c.err) : host_ + ": " + c.why;
            return false;
        }
        fd_.reset(c.fd);
        state_ = State::Connecting;
        started_ = Clock::now();
        return true;
    }

    // A refused or unreachable server is tried again once a second, not on
    // every reading.
    void fail_connect() {
        drop();
        retry_at_ = Clock::now() + 1s;
    }

    void connect_now() {
        if (state_ == State::Connected && peer_alive()) return;
        drop();
        if (!start_connect()) {
            error_ = "cannot connect to tcp:" + where() + ": " + why_;
            return;
        }
        pc::Watch w{fd_.get(), POLLOUT, 0};
        Woke woke = wait_or_esc(&w, 1, Clock::now() + 5s);
        if (woke != Woke::event) {
            drop();
            error_ = woke == Woke::esc ? "the job was given up with Esc"
                                       : "cannot connect to tcp:" + where() + ": no answer";
            return;
        }
        if (int err = connect_result(fd_.get())) {
            drop();
            error_ = "cannot connect to tcp:" + where() + ": " + errtext(err);
            return;
        }
        state_ = State::Connected;
    }

    bool peer_alive() {
        char c;
        ssize_t n = ::recv(fd_.get(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return true;  // the server talks back; still there
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }

    void flush() {
        size_t done = 0;
        auto deadline = Clock::now() + limits_.write;
        while (done < out_.size()) {
            ssize_t n = ::send(fd_.get(), out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                sent_ = true;
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pc::Watch w{fd_.get(), POLLOUT, 0};
                Woke woke = wait_or_esc(&w, 1, deadline);
                if (woke == Woke::event) continue;
                error_ = woke == Woke::esc
                             ? "the job was given up with Esc"
                             : "connection to tcp:" + where() + ": the server stopped taking data";
            } else {
                error_ =
                    "connection to tcp:" + where() + " lost: " + errtext(n < 0 ? errno : EPIPE);
            }
            drop();
            break;
        }
        out_.clear();
    }

    void confirm() {
        if (::shutdown(fd_.get(), SHUT_WR) != 0) {
            error_ = "connection to tcp:" + where() + " lost: " + errtext(errno);
            return;
        }
        const auto deadline = Clock::now() + limits_.confirm;
        const std::string late =
            "tcp:" + where() + " did not confirm the envelope within " + seconds(limits_.confirm);
        for (;;) {
            char buf[512];
            ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return;  // closed by the server: the job is in
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                error_ = "tcp:" + where() + " did not take the envelope: " + errtext(errno);
                return;
            }
            // What a printer says back is not needed; only its close counts.
            if (Clock::now() >= deadline) {
                error_ = late;
                return;
            }
            if (n > 0) continue;
            pc::Watch w{fd_.get(), POLLIN, 0};
            Woke woke = wait_or_esc(&w, 1, deadline);
            if (woke == Woke::esc) {
                error_ = "the job was given up with Esc";
                return;
            }
        }
    }

    void drop() {
        fd_.reset();
        state_ = State::Idle;
    }

    std::string host_, port_;
    PrinterLimits limits_;
    Fd fd_;
    State state_ = State::Idle;
    Clock::time_point started_{}, retry_at_{};
    std::string why_;    // why the printer is not ready
    std::string error_;  // why the job in progress failed
    std::string out_;
    bool sent_ = false;  // a byte of the job went into the connection
};

// ---------------------------------------------------------------- spool pipe

// The whole job goes to one run of the command; a command that does not
// read all of it, fails, or is stopped has not printed it.
class PipePrinter : public pc::PrinterBackend {
public:
    PipePrinter(std::string command, const PrinterLimits& limits)
        : command_(std::move(command)), limits_(limits) {}
    ~PipePrinter() override { reap_stragglers(); }
    uint8_t status() override { return lpt::kReady; }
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
// output goes into the reason when it fails. The read end of the job's pipe
// stays open here too, so that what the command left unread can be counted.
std::string PipePrinter::run() {
    const std::string who = "the spool command";
    reap_stragglers();
    said_.clear();
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return who + ": " + errtext(errno);
    Fd in_r(in[0]), in_w(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return who + ": " + errtext(errno);
    Fd out_r(out[0]), out_w(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return who + ": " + errtext(errno);
    Fd err_r(err[0]), err_w(err[1]);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_r.get(), 0);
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
    pid_t pid = -1;
    int sr = ::posix_spawn(&pid, "/bin/sh", &fa, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    out_w.reset();
    err_w.reset();
    if (sr != 0) return who + ": " + errtext(sr);
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));  // readable once it ends

    ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_r.get(), F_SETFL, O_NONBLOCK);
    SigpipeHeld held;
    size_t done = 0;
    std::string output, errout;
    bool exited = false, broken = false;
    int wstatus = 0;
    const auto deadline = Clock::now() + limits_.spool;
    Woke woke = Woke::event;
    while (!exited) {
        pc::Watch w[4];
        int n = 0;
        if (in_w) w[n++] = {in_w.get(), POLLOUT, 0};
        if (out_r) w[n++] = {out_r.get(), POLLIN, 0};
        if (err_r) w[n++] = {err_r.get(), POLLIN, 0};
        if (pidfd) w[n++] = {pidfd.get(), POLLIN, 0};
        // Without a pidfd the end of the command is looked for every 10 ms.
        const auto until = pidfd ? deadline : std::min(deadline, Clock::now() + 10ms);
        woke = wait_or_esc(w, n, until);
        if (woke == Woke::timeout && Clock::now() < deadline) woke = Woke::event;
        if (woke != Woke::event) break;
        if (in_w) {
            ssize_t k = ::write(in_w.get(), job_.data() + done, job_.size() - done);
            if (k > 0) done += static_cast<size_t>(k);
            if (k < 0 && errno != EAGAIN && errno != EINTR) broken = true;
            if (broken || done == job_.size()) in_w.reset();  // end of the job for the reader
        }
        if (out_r) take_output(out_r, output);
        if (err_r) take_output(err_r, errout);
        pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
        exited = r == pid || (r < 0 && errno != EINTR);
    }
    if (!exited) stop(pidfd.get(), pid, wstatus);
    if (out_r) take_output(out_r, output);
    if (err_r) take_output(err_r, errout);
    said_ = first_line(output);
    int unread = 0;
    if (::ioctl(in_r.get(), FIONREAD, &unread) != 0) unread = 0;
    const size_t taken = done - std::min(done, static_cast<size_t>(unread));
    reached_ = taken > 0;

    std::string detail = first_line(errout);
    if (!detail.empty()) detail = ": " + detail;
    if (woke == Woke::esc) return "the job was given up with Esc; " + who + " was stopped";
    if (woke == Woke::timeout) return who + " did not finish within " + seconds(limits_.spool);
    if (WIFSIGNALED(wstatus))
        return who + " was stopped by signal " + std::to_string(WTERMSIG(wstatus)) + detail;
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0)
        return who + " failed with exit status " + std::to_string(WEXITSTATUS(wstatus)) + detail;
    if (broken || taken < job_.size())
        return who + " took " + std::to_string(taken) + " of " + std::to_string(job_.size()) +
               " bytes" + detail;
    return {};
}

// ---------------------------------------------------------------- misconfigured

// A value that names no usable printer: the first byte reports why.
class BadSetting : public pc::PrinterBackend {
public:
    explicit BadSetting(std::string why) : why_(std::move(why)) {}
    uint8_t status() override { return lpt::kReady; }
    std::string write(uint8_t) override { return why_; }
    bool took_nothing() override { return true; }

private:
    std::string why_;
};

bool is_char_device(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

uint8_t bios_status_from_lp(int lp_status, bool usb) {
    if (usb) {
        // USB printer class GET_PORT_STATUS reports only paper empty (0x20),
        // select (0x10) and not-error (0x08); the busy and acknowledge lines
        // are read as idle while the printer is selected without a fault.
        lp_status |= 0x40;
        if ((lp_status & 0x38) == 0x18) lp_status |= 0x80;
    }
    return static_cast<uint8_t>((lp_status & 0xF8) ^ 0x48);
}

std::unique_ptr<pc::PrinterBackend> file_printer(const std::string& path,
                                                 const PrinterLimits& limits) {
    return std::make_unique<FilePrinter>(path, limits);
}

std::unique_ptr<pc::PrinterBackend> spool_printer(const std::string& command,
                                                  const PrinterLimits& limits) {
    return std::make_unique<PipePrinter>(command, limits);
}

std::unique_ptr<pc::PrinterBackend> make_printer(int lpt, const char* env_value,
                                                 const PrinterLimits& limits,
                                                 const DrawerMaker& drawer) {
    std::string v = env_value ? env_value : "";
    const std::string var = "ZAVO_LPT" + std::to_string(lpt);
    if (v.empty()) return file_printer("LPT" + std::to_string(lpt) + ".PCL", limits);
    if (is_none(env_value)) return nullptr;
    if (is_envelope_value(v)) {
        EnvelopeTarget t;
        std::string why;
        if (!parse_envelope_value(v, &t, &why))
            return std::make_unique<BadSetting>(var + "=" + v + ": " + why);
        auto inner = t.command ? spool_printer(t.target, limits) : make_new_file_printer(t.target);
        return make_envelope_printer(
            drawer ? drawer(t.format, t.options) : module_drawer(t.format, t.options),
            std::move(inner));
    }
    if (v.rfind("tcp:", 0) == 0) {
        auto addr = tcp_address(v);
        if (!addr) return std::make_unique<BadSetting>(var + "=" + v + ": expected tcp:HOST:PORT");
        return std::make_unique<TcpPrinter>(addr->host, addr->port, limits);
    }
    if (v[0] == '|') {
        size_t start = v.find_first_not_of(' ', 1);
        if (start == std::string::npos)
            return std::make_unique<BadSetting>(var + "=" + v + ": no command after |");
        return spool_printer(v.substr(start), limits);
    }
    if (v.rfind("/dev/", 0) == 0 || is_char_device(v))
        return std::make_unique<DevicePrinter>(v, limits);
    return file_printer(v, limits);
}

}  // namespace host
