#include "host/devices/printers.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/devices/mapping.h"
#include "host/devices/tcp.h"

extern char** environ;

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace lpt = pc::lpt;

// A status reading that is not ready costs this much, so that the print
// job's wait loop (two readings a poll) keeps about a PC's 1 ms a poll.
constexpr auto kNotReadyPause = 500us;
// How long a printer may refuse bytes before the job gives up on it.
constexpr auto kWriteTimeout = 30s;

void pause_not_ready() { std::this_thread::sleep_for(kNotReadyPause); }

uint8_t paced(uint8_t status) {
    if (!(status & lpt::kNotBusy)) pause_not_ready();
    return status;
}

std::string errtext(int err) { return std::strerror(err); }

// Waits until fd can take bytes, for at most the time left before deadline.
bool wait_writable(int fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // let the write report it
    }
}

// ---------------------------------------------------------------- file

class FilePrinter : public pc::PrinterBackend {
public:
    explicit FilePrinter(std::string path) : path_(std::move(path)) {}
    ~FilePrinter() override { close_file(); }
    uint8_t status() override { return lpt::kReady; }
    std::string write(uint8_t byte) override {
        if (fd_ < 0) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            if (fd_ < 0) return path_ + ": " + errtext(errno);
        }
        for (;;) {
            ssize_t n = ::write(fd_, &byte, 1);
            if (n == 1) return {};
            if (n < 0 && errno == EINTR) continue;
            return path_ + ": " + errtext(n < 0 ? errno : EIO);
        }
    }
    // Each envelope is appended; the file is closed between envelopes so
    // that it can be moved away or read at any time.
    std::string end_job() override { return close_file(); }
    void release() override { close_file(); }

private:
    std::string close_file() {
        if (fd_ < 0) return {};
        int r = ::close(fd_);
        fd_ = -1;
        if (r != 0 && errno != EINTR) return path_ + ": " + errtext(errno);
        return {};
    }
    std::string path_;
    int fd_ = -1;
};

// ---------------------------------------------------------------- device

class DevicePrinter : public pc::PrinterBackend {
public:
    explicit DevicePrinter(std::string path) : path_(std::move(path)) {}
    ~DevicePrinter() override { close_dev(); }

    uint8_t status() override {
        // The lp driver lets a non-blocking open through to a printer that is
        // off line or out of paper, so that its status can still be read.
        if (!open_dev()) return paced(lpt::kIoError);
        int st = 0;
        if (::ioctl(fd_, LPGETSTATUS, &st) == 0) return paced(bios_status_from_lp(st, usb_));
        if (errno == ENOTTY || errno == EINVAL) return lpt::kReady;  // no status lines
        close_dev();
        return paced(lpt::kIoError);
    }

    std::string write(uint8_t byte) override {
        if (!open_dev()) return path_ + ": " + errtext(errno);
        auto deadline = Clock::now() + kWriteTimeout;
        for (;;) {
            ssize_t n = ::write(fd_, &byte, 1);
            if (n == 1) return {};
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EAGAIN) {
                if (Clock::now() >= deadline) return path_ + ": the printer stopped taking data";
                std::this_thread::sleep_for(1ms);
                continue;
            }
            std::string why = path_ + ": " + errtext(errno);
            close_dev();
            return why;
        }
    }

    // Closed between envelopes, so that other programs can use the printer
    // and a replugged USB printer is opened afresh.
    std::string end_job() override {
        close_dev();
        return {};
    }
    void release() override { close_dev(); }

private:
    bool open_dev() {
        if (fd_ >= 0) return true;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return false;
        struct stat st;
        usb_ = path_.find("/usb/") != std::string::npos ||
               (::fstat(fd_, &st) == 0 && major(st.st_rdev) == kUsbPrinterMajor);
        return true;
    }
    static constexpr unsigned kUsbPrinterMajor = 180;
    bool usb_ = false;
    void close_dev() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string path_;
    int fd_ = -1;
};

// ---------------------------------------------------------------- tcp

class TcpPrinter : public pc::PrinterBackend {
public:
    TcpPrinter(std::string host, std::string port)
        : host_(std::move(host)), port_(std::move(port)) {}
    ~TcpPrinter() override { drop(); }

    // Ready while a connection to the server stands; the connection made to
    // find that out carries the next envelope.
    uint8_t status() override {
        if (state_ == State::Connected) {
            if (peer_alive()) return lpt::kReady;
            drop();
        }
        if (state_ == State::Idle) {
            if (Clock::now() < retry_at_) return paced(last_);
            if (!start_connect()) {
                fail_connect();
                return paced(last_);
            }
        }
        // Connecting: give the server half a millisecond to answer.
        pollfd p{fd_, POLLOUT, 0};
        int r = ::ppoll(&p, 1, &kHalfMs, nullptr);
        if (r > 0) {
            int err = connect_result(fd_);
            if (err == 0) {
                state_ = State::Connected;
                return lpt::kReady;
            }
            why_ = errtext(err);
            fail_connect();
            return last_;
        }
        if (Clock::now() - started_ > kConnectPatience) {
            why_ = "no answer";
            drop();  // and try afresh on the next reading
        }
        return lpt::kSelected;  // on line, busy: the server has not answered yet
    }

    void begin_job() override {
        error_.clear();
        out_.clear();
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

    std::string end_job() override {
        if (error_.empty() && state_ == State::Connected) flush();
        if (error_.empty() && state_ == State::Connected) ::shutdown(fd_, SHUT_WR);
        drop();
        std::string why = error_;
        error_.clear();
        return why;
    }

    void release() override { drop(); }

private:
    enum class State { Idle, Connecting, Connected };
    static constexpr timespec kHalfMs{0, 500'000};
    static constexpr auto kConnectPatience = 3s;

    std::string name() const { return "tcp:" + host_ + ":" + port_; }

    bool start_connect() {
        Connecting c = host::start_connect(host_, port_, /*no_delay=*/false);
        if (c.fd < 0) {
            why_ = c.why;
            return false;
        }
        fd_ = c.fd;
        state_ = State::Connecting;
        started_ = Clock::now();
        return true;
    }

    // A refused or unreachable server is tried again once a second, not on
    // every reading.
    void fail_connect() {
        drop();
        last_ = lpt::kIoError;
        retry_at_ = Clock::now() + 1s;
    }

    void connect_now() {
        if (state_ == State::Connected && peer_alive()) return;
        drop();
        if (!start_connect()) {
            error_ = "cannot connect to " + name() + ": " + why_;
            return;
        }
        auto deadline = Clock::now() + 5s;
        if (!wait_writable(fd_, deadline)) {
            drop();
            error_ = "cannot connect to " + name() + ": no answer";
            return;
        }
        int err = connect_result(fd_);
        if (err != 0) {
            drop();
            error_ = "cannot connect to " + name() + ": " + errtext(err);
            return;
        }
        state_ = State::Connected;
    }

    bool peer_alive() {
        char c;
        ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return true;  // the server talks back; still there
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }

    void flush() {
        size_t done = 0;
        auto deadline = Clock::now() + kWriteTimeout;
        while (done < out_.size()) {
            ssize_t n = ::send(fd_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (wait_writable(fd_, deadline)) continue;
                error_ = "connection to " + name() + ": the server stopped taking data";
            } else {
                error_ = "connection to " + name() + " lost: " + errtext(n < 0 ? errno : EPIPE);
            }
            drop();
            break;
        }
        out_.clear();
    }

    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        state_ = State::Idle;
    }

    std::string host_, port_;
    int fd_ = -1;
    State state_ = State::Idle;
    Clock::time_point started_{}, retry_at_{};
    uint8_t last_ = lpt::kIoError;
    std::string why_;    // why the last connection attempt failed
    std::string error_;  // why the job in progress failed
    std::string out_;
};

// ---------------------------------------------------------------- spool pipe

class PipePrinter : public pc::PrinterBackend {
public:
    explicit PipePrinter(std::string command) : command_(std::move(command)) {}
    uint8_t status() override { return lpt::kReady; }
    void begin_job() override { job_.clear(); }
    std::string write(uint8_t byte) override {
        job_.push_back(static_cast<char>(byte));
        return {};
    }
    // The spooler gets the envelope whole, or not at all.
    std::string end_job() override {
        std::string why = job_.empty() ? std::string() : run();
        job_.clear();
        return why;
    }
    void release() override { job_.clear(); }

private:
    std::string run();
    std::string command_;
    std::string job_;
};

// Runs the command with the job on its standard input and its output
// discarded (it must not reach the screen); its first line of error output
// goes into the reason when it fails.
std::string PipePrinter::run() {
    const std::string who = "the spool command";
    int in[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return who + ": " + errtext(errno);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        return who + ": " + errtext(e);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
    pid_t pid = -1;
    int sr = ::posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(err[1]);
    if (sr != 0) {
        ::close(in[1]);
        ::close(err[0]);
        return who + ": " + errtext(sr);
    }

    // A command that exits early must not kill the program with SIGPIPE.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);

    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t done = 0;
    bool broken = false, timed_out = false;
    std::string errout;
    auto deadline = Clock::now() + 60s;
    int in_fd = in[1], err_fd = err[0];
    while (in_fd >= 0 || err_fd >= 0) {
        if (Clock::now() > deadline) {
            timed_out = true;
            break;
        }
        pollfd p[2] = {{in_fd, POLLOUT, 0}, {err_fd, POLLIN, 0}};
        int r = ::poll(p, 2, 200);
        if (r < 0 && errno != EINTR) break;
        if (in_fd >= 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in_fd, job_.data() + done, job_.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) broken = true;
            if (broken || done == job_.size()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
        if (err_fd >= 0 && (p[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            char buf[512];
            ssize_t n = ::read(err_fd, buf, sizeof buf);
            if (n > 0 && errout.size() < 4096) errout.append(buf, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                ::close(err_fd);
                err_fd = -1;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    if (err_fd >= 0) ::close(err_fd);
    if (timed_out) ::kill(pid, SIGTERM);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);

    std::string detail = errout.substr(0, errout.find('\n'));
    if (!detail.empty()) detail = ": " + detail;
    if (timed_out) return who + " did not finish";
    if (WIFSIGNALED(wstatus))
        return who + " was stopped by signal " + std::to_string(WTERMSIG(wstatus)) + detail;
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0)
        return who + " failed with exit status " + std::to_string(WEXITSTATUS(wstatus)) + detail;
    if (broken || done < job_.size())
        return who + " took " + std::to_string(done) + " of " + std::to_string(job_.size()) +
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

std::unique_ptr<pc::PrinterBackend> make_printer(int lpt, const char* env_value) {
    std::string v = env_value ? env_value : "";
    const std::string var = "ZAVO_LPT" + std::to_string(lpt);
    if (v.empty()) return std::make_unique<FilePrinter>("LPT" + std::to_string(lpt) + ".PCL");
    if (is_none(env_value)) return nullptr;
    if (v.rfind("tcp:", 0) == 0) {
        auto addr = tcp_address(v);
        if (!addr)
            return std::make_unique<BadSetting>(var + "=" + v + ": expected tcp:HOST:PORT");
        return std::make_unique<TcpPrinter>(addr->host, addr->port);
    }
    if (v[0] == '|') {
        size_t start = v.find_first_not_of(' ', 1);
        if (start == std::string::npos)
            return std::make_unique<BadSetting>(var + "=" + v + ": no command after |");
        return std::make_unique<PipePrinter>(v.substr(start));
    }
    if (v.rfind("/dev/", 0) == 0 || is_char_device(v)) return std::make_unique<DevicePrinter>(v);
    return std::make_unique<FilePrinter>(v);
}

}  // namespace host
