/*
 * Carries bytes between the station and its peer over a pty, a TCP socket or a serial device, and
 * logs what is received. read_byte() is where a session learns of trouble: it throws Stop on
 * shutdown and Dropped when the line is gone, while write() just returns. lost() decides whether a
 * hang-up counts as a drop, using peer_, which is set once a byte has arrived. drop() hangs up
 * from this side and, for a pty, makes a new one in its place.
 */
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/devices/serial_lines.h"

namespace station {

std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free);

long ms_since(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ByteLog::ByteLog(const std::string& path) {
    if (path.empty()) return;
    f_ = std::fopen(path.c_str(), "ab");
    if (!f_) {
        std::perror(path.c_str());
        std::exit(2);
    }
}
ByteLog::~ByteLog() {
    if (f_) std::fclose(f_);
}
void ByteLog::received(unsigned char b) {
    if (!f_) return;
    std::lock_guard<std::mutex> g(mu_);
    std::fwrite(&b, 1, 1, f_);
    // Flushed byte by byte, so the log is current even if the process ends abruptly.
    std::fflush(f_);
}
void ByteLog::note(const std::string& text) {
    if (!f_) return;
    std::lock_guard<std::mutex> g(mu_);
    std::fprintf(f_, "\n[zavo-station] %s\n", text.c_str());
    std::fflush(f_);
}

Line::Line(const std::string& link, ByteLog& log) : kind_(Kind::pty), link_(link), log_(log) {
    make_pty();
}
Line::Line(int fd, Kind kind, ByteLog& log) : kind_(kind), log_(log), fd_(fd) {}
Line::~Line() {
    if (!link_.empty()) unlink(link_.c_str());
    if (fd_ >= 0) close(fd_);
}

// Waits in slices of 200 ms so that the stopping flag is noticed even with no time limit. The
// limit is checked between slices, so a wait of 900 ms may last about 1000.
int Line::read_byte(int timeout_ms) {
    auto start = Clock::now();
    for (;;) {
        if (stopping) throw Stop{};
        // A TCP line that was closed stays closed; further reads report it again.
        if (fd_ < 0) throw Dropped{};
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r > 0 && (p.revents & POLLIN)) {
            unsigned char b;
            ssize_t n = ::read(fd_, &b, 1);
            if (n == 1) {
                peer_ = true;
                log_.received(b);
                // Measured before last_rx_ is overwritten, or the gap would come out as zero.
                gap_ms_ = ms_since(last_rx_);
                last_rx_ = Clock::now();
                return b;
            }
            // End of file and real errors go to lost(); an interrupted or empty read is tried
            // again. When lost() returns without throwing, the wait goes on.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) lost();
        } else if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
            lost();
        }
        if (timeout_ms >= 0 && ms_since(start) >= timeout_ms) return -1;
    }
}

void Line::write(const std::string& s) {
    if (fd_ < 0) return;
    size_t off = 0;
    // The system may accept just part of the text, so the rest is offered again from off.
    while (off < s.size()) {
        ssize_t n = ::write(fd_, s.data() + off, s.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A non-blocking device with a full output buffer: wait briefly for it to drain.
            if (errno == EAGAIN) {
                sleep_ms(5);
                continue;
            }
            return;  // peer gone: the next read reports it
        }
        off += static_cast<size_t>(n);
    }
}

void Line::drop() {
    switch (kind_) {
    case Kind::tcp:
        close(fd_);
        fd_ = -1;
        break;
    case Kind::pty:
        close(fd_);
        fd_ = -1;
        // The new pty may have another name, so make_pty() also moves the link to it.
        make_pty();
        break;
    case Kind::tty: {
        // Speed 0 drops DTR (POSIX termios); the old speed raises it again.
        termios t{}, hang{};
        if (tcgetattr(fd_, &t) == 0) {
            hang = t;
            cfsetospeed(&hang, B0);
            tcsetattr(fd_, TCSANOW, &hang);
            // Holds the line down long enough for the other end to notice.
            sleep_ms(500);
            tcsetattr(fd_, TCSANOW, &t);
        }
        tcflush(fd_, TCIOFLUSH);
        break;
    }
    }
    // The next hang-up belongs to this drop and must not be reported as another one.
    peer_ = false;
}

// A pty master reports a hang-up while no slave is open; a client that
// closes its end between lookups is a dropped line only when it had
// talked to us since the last drop. A TCP connection that closes is gone.
void Line::lost() {
    if (kind_ == Kind::tcp) {
        close(fd_);
        fd_ = -1;
        throw Dropped{};
    }
    tcflush(fd_, TCIOFLUSH);
    // With no slave open, poll() returns at once with a hang-up; the pause keeps read_byte() from
    // spinning.
    sleep_ms(50);
    if (peer_) {
        // Cleared before throwing, since the hang-up persists until a client opens its end and
        // would otherwise be thrown again.
        peer_ = false;
        throw Dropped{};
    }
}

void Line::make_pty() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        std::perror("posix_openpt");
        std::exit(2);
    }
    const char* slave = ptsname(fd_);
    // Raw from the start, so that nothing is echoed or translated before
    // the program opens its end.
    int s = open(slave, O_RDWR | O_NOCTTY);
    if (s >= 0) {
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        close(s);
    }
    if (!link_.empty()) {
        std::string tmp = link_ + ".new";
        unlink(tmp.c_str());
        // symlink() cannot replace an existing name, but rename() can, so the link switches from
        // the old slave to the new in one step.
        if (symlink(slave, tmp.c_str()) != 0 || rename(tmp.c_str(), link_.c_str()) != 0) {
            std::perror(link_.c_str());
            std::exit(2);
        }
    }
    std::printf("zavo-station: line %s%s%s\n", slave, link_.empty() ? "" : " linked as ",
                link_.c_str());
    // Output to a pipe or file is buffered; flushing lets a waiting program read the name now.
    std::fflush(stdout);
}

int open_serial(const std::string& device, int speed, std::string& error) {
    // B0 means hang up, not a usable speed, so it doubles as the mark for an unsupported one.
    speed_t b = speed > 0 ? host::termios_code(static_cast<uint32_t>(speed)) : B0;
    if (b == B0) {
        error = "unsupported speed " + std::to_string(speed) +
                " (300, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200)";
        return -1;
    }
    // O_NONBLOCK keeps open() from waiting for a carrier. It stays set, which is why read_byte()
    // and write() handle EAGAIN. O_NOCTTY keeps the device from becoming the controlling terminal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = device + ": " + std::strerror(errno);
        return -1;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = device + ": not a serial device (" + std::strerror(errno) + ")";
        close(fd);
        return -1;
    }
    cfmakeraw(&t);
    // One stop bit, no parity and no hardware flow control.
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    cfsetispeed(&t, b);
    cfsetospeed(&t, b);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = device + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Discards bytes that arrived before the new settings, possibly at another speed.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace station
