// The raw socket back-end (tcp:HOST:PORT, port 9100): one connection an
// envelope, the job confirmed only by the server's close.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <utility>

#include "host/devices/fd.h"
#include "host/devices/printer_waits.h"
#include "host/devices/printers.h"
#include "host/devices/tcp.h"

namespace host {
namespace {

using namespace printing;
using namespace std::chrono_literals;
namespace lpt = pc::lpt;

constexpr std::string_view kNoAnswer = "no answer";
constexpr std::string_view kServerStalled = "the server stopped taking data";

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
            why_ = refused(err);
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
    // The server as the value names it (tcp:HOST:PORT), and the heads of
    // the reasons a job fails with.
    std::string value() const { return "tcp:" + where(); }
    std::string cannot_connect() const { return "cannot connect to " + value(); }
    std::string connection() const { return "connection to " + value(); }
    std::string lost() const { return connection() + " lost"; }
    std::string refused(int err) const {
        if (err == ECONNREFUSED) return "connection refused by " + where();
        return failure(where(), err);
    }

    bool start_connect() {
        Connecting c = host::start_connect(host_, port_, /*no_delay=*/false);
        if (c.fd < 0) {
            why_ = c.err ? refused(c.err) : failure(host_, c.why);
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
            error_ = failure(cannot_connect(), why_);
            return;
        }
        pc::Watch w{fd_.get(), POLLOUT, 0};
        Woke woke = wait_or_esc(&w, 1, Clock::now() + 5s);
        if (woke != Woke::event) {
            drop();
            error_ = failure(woke, cannot_connect(), kNoAnswer);
            return;
        }
        if (int err = connect_result(fd_.get())) {
            drop();
            error_ = failure(cannot_connect(), err);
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
                error_ = failure(woke, connection(), kServerStalled);
            } else {
                const int err = n < 0 ? errno : EPIPE;
                error_ = failure(lost(), err);
            }
            drop();
            break;
        }
        out_.clear();
    }

    void confirm() {
        if (::shutdown(fd_.get(), SHUT_WR) != 0) {
            const int err = errno;
            error_ = failure(lost(), err);
            return;
        }
        const auto deadline = Clock::now() + limits_.confirm;
        const std::string late =
            value() + " did not confirm the envelope within " + seconds(limits_.confirm);
        for (;;) {
            char buf[512];
            ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return;  // closed by the server: the job is in
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                const int err = errno;
                error_ = failure(value() + " did not take the envelope", err);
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
                error_ = reason::kGivenUp;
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

}  // namespace

std::unique_ptr<pc::PrinterBackend> tcp_printer(const std::string& host, const std::string& port,
                                                const PrinterLimits& limits) {
    return std::make_unique<TcpPrinter>(host, port, limits);
}

}  // namespace host
