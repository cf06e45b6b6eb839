// The station's side of the lookup line: a pty master, one accepted TCP
// connection or a real serial device. Bytes received are appended to the
// shared byte log.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace station {

// Set by SIGTERM / SIGINT / SIGHUP, read by every session's thread: a
// lock-free atomic is both signal-safe and free of data races.
extern std::atomic<bool> stopping;

struct Dropped {};   // the line went away (pty peer closed, socket closed)
struct Escaped {};   // "+++" with guard times: back to command mode
struct Reopened {};  // a direct-line opener in the middle of a multiple exchange
struct Stop {};      // SIGTERM / SIGINT

using Clock = std::chrono::steady_clock;
long ms_since(Clock::time_point t);
void sleep_ms(int ms);

// Every byte any line receives, and the station's notes (reasons it gave),
// in one file shared by all sessions.
class ByteLog {
public:
    // Exits with a message when the file cannot be opened.
    explicit ByteLog(const std::string& path);
    ~ByteLog();
    ByteLog(const ByteLog&) = delete;
    ByteLog& operator=(const ByteLog&) = delete;
    void received(unsigned char b);
    void note(const std::string& text);

private:
    std::mutex mu_;
    FILE* f_ = nullptr;
};

class Line {
public:
    enum class Kind { pty, tcp, tty };
    // A new pty, linked as `link` when that is not empty.
    Line(const std::string& link, ByteLog& log);
    // An accepted connection or an opened serial device; the Line owns fd.
    Line(int fd, Kind kind, ByteLog& log);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // One byte, or -1 when none came within timeout_ms (negative: no limit).
    int read_byte(int timeout_ms);
    void write(const std::string& s);
    // Pulls the plug: the peer sees the line go away.
    void drop();
    // Silence before the byte read last.
    long gap_ms() const { return gap_ms_; }
    Kind kind() const { return kind_; }

private:
    void lost();
    void make_pty();

    Kind kind_;
    std::string link_;
    ByteLog& log_;
    int fd_ = -1;
    bool peer_ = false;
    Clock::time_point last_rx_ = Clock::now();
    long gap_ms_ = 0;
};

// Opens a serial device raw, 8N1, at `speed` bits per second, ignoring the
// modem lines (CLOCAL); -1 with a message in `error` on failure.
int open_serial(const std::string& device, int speed, std::string& error);

}  // namespace station
