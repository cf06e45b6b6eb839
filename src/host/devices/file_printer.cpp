// The file back-end: each job appended to a file, or written to a FIFO
// while a reader has it open.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host/devices/fd.h"
#include "host/devices/printer_waits.h"
#include "host/devices/printers.h"

namespace host {
namespace {

using namespace printing;
using namespace std::chrono_literals;
namespace lpt = pc::lpt;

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
        if (fd_.reset() != 0 && errno != EINTR && why.empty()) why = failure(path_, errno);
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
        why_ = fifo_ && errno == ENXIO ? "no reader on the FIFO " + path_ : failure(path_, errno);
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

}  // namespace

std::unique_ptr<pc::PrinterBackend> file_printer(const std::string& path,
                                                 const PrinterLimits& limits) {
    return std::make_unique<FilePrinter>(path, limits);
}

}  // namespace host
