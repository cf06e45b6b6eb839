// The device back-end: a printer behind the Linux lp driver or the USB
// printer class (/dev/lp0, /dev/usb/lp0), its status lines read through
// LPGETSTATUS.
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/devices/fd.h"
#include "host/devices/printer_waits.h"
#include "host/devices/printers.h"
#include "pc/keyboard.h"

namespace host {
namespace {

using namespace printing;
namespace lpt = pc::lpt;

// The status lines in words.
namespace says {
constexpr std::string_view kPaperOut = "paper out";
constexpr std::string_view kFault = "the printer reports a fault";
constexpr std::string_view kOffLine = "the printer is off line";
constexpr std::string_view kBusy = "the printer is busy";
constexpr std::string_view kReady = "ready";
}  // namespace says

class DevicePrinter : public pc::PrinterBackend {
public:
    DevicePrinter(std::string path, const PrinterLimits& limits)
        : path_(std::move(path)), limits_(limits) {}

    uint8_t status() override {
        // The lp driver lets a non-blocking open through to a printer that is
        // off line or out of paper, so that its status can still be read.
        if (!open_dev()) {
            why_ = failure(path_, errno);
            return lpt::kIoError;
        }
        int st = 0;
        if (::ioctl(fd_.get(), LPGETSTATUS, &st) == 0) {
            uint8_t b = bios_status_from_lp(st, usb_);
            why_ = failure(path_, words(b));
            return b;
        }
        if (errno == ENOTTY || errno == EINVAL) return lpt::kReady;  // no status lines
        why_ = failure(path_, errno);
        fd_.reset();
        return lpt::kIoError;
    }

    std::string write(uint8_t byte) override {
        if (!open_dev()) return failure(path_, errno);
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
                Woke woke = Woke::event;
                if (Clock::now() >= deadline)
                    woke = Woke::timeout;
                else if (pc::bios_waitkey(1) && pc::key::is_esc(pc::bios_readkey()))
                    woke = Woke::esc;
                if (woke == Woke::event) continue;
                if (woke == Woke::esc) fd_.reset();
                return failure(woke, path_, reason::kPrinterStalled);
            }
            std::string why = failure(path_, errno);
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
    static std::string_view words(uint8_t b) {
        if (b & lpt::kPaperOut) return says::kPaperOut;
        if (b & lpt::kIoError) return says::kFault;
        if (!(b & lpt::kSelected)) return says::kOffLine;
        if (!(b & lpt::kNotBusy)) return says::kBusy;
        return says::kReady;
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

}  // namespace

// The lines of the port's status register stand at the bits the BIOS
// reports them at.
static_assert(LP_PERRORP == lpt::kIoError && LP_PSELECD == lpt::kSelected &&
              LP_POUTPA == lpt::kPaperOut && LP_PACK == lpt::kAck && LP_PBUSY == lpt::kNotBusy);

uint8_t bios_status_from_lp(int lp_status, bool usb) {
    constexpr int kLines = LP_PBUSY | LP_PACK | LP_POUTPA | LP_PSELECD | LP_PERRORP;  // 0xF8
    constexpr int kInverted = LP_PACK | LP_PERRORP;  // active low on the cable
    if (usb) {
        // USB printer class GET_PORT_STATUS reports only paper empty (0x20),
        // select (0x10) and not-error (0x08); the busy and acknowledge lines
        // are read as idle while the printer is selected without a fault.
        lp_status |= LP_PACK;
        if ((lp_status & (LP_POUTPA | LP_PSELECD | LP_PERRORP)) == (LP_PSELECD | LP_PERRORP))
            lp_status |= LP_PBUSY;
    }
    return static_cast<uint8_t>((lp_status & kLines) ^ kInverted);
}

std::unique_ptr<pc::PrinterBackend> device_printer(const std::string& path,
                                                   const PrinterLimits& limits) {
    return std::make_unique<DevicePrinter>(path, limits);
}

}  // namespace host
