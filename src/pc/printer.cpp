#include "pc/printer.h"

#include <array>
#include <utility>

#include "pc/clock.h"

namespace pc {
namespace {

struct Slot {
    std::unique_ptr<PrinterBackend> backend;
    std::string error;
};

std::array<Slot, kPrinters> slots;

// What a port without a printer reads: time-out and I/O error.
constexpr uint8_t kAbsent = lpt::kTimeout | lpt::kIoError;

Slot* slot(int n) {
    if (n < 0 || n >= kPrinters) return nullptr;
    return &slots[static_cast<size_t>(n)];
}

}  // namespace

void set_printer(int n, std::unique_ptr<PrinterBackend> backend) {
    if (Slot* s = slot(n)) {
        s->backend = std::move(backend);
        s->error.clear();
    }
}

PrinterBackend* printer(int n) {
    Slot* s = slot(n);
    return s ? s->backend.get() : nullptr;
}

uint8_t bios_print(int n, uint8_t byte) {
    Slot* s = slot(n);
    if (!s || !s->backend) {
        if (s) s->error = "no printer on this port";
        return kAbsent;
    }
    s->error = s->backend->write(byte);
    if (!s->error.empty()) return kAbsent;
    // Taken: reported as ready without another status reading, which
    // would cost a pause per byte on a printer that is busy printing.
    return lpt::kReady;
}

uint8_t bios_printer_init(int n) { return bios_printer_status(n); }

uint8_t bios_printer_status(int n) {
    Slot* s = slot(n);
    if (!s || !s->backend) {
        // Nothing answers here, so nothing would pause a polling loop: give
        // the CPU away as a back-end does for a printer that is not ready,
        // 1 ms every second reading (the job's wait loop reads twice a poll).
        static unsigned absent_reads = 0;
        if (++absent_reads % 2 == 0) clock().sleep_ms(1);
        return kAbsent;
    }
    return s->backend->status();
}

void printer_begin_job(int n) {
    Slot* s = slot(n);
    if (!s) return;
    s->error.clear();
    if (s->backend) s->backend->begin_job();
}

std::string printer_end_job(int n) {
    Slot* s = slot(n);
    if (!s || !s->backend) return "no printer on this port";
    return s->backend->end_job();
}

void printer_release(int n) {
    if (PrinterBackend* b = printer(n)) b->release();
}

std::string printer_error(int n) {
    Slot* s = slot(n);
    return s ? s->error : std::string("no printer on this port");
}

}  // namespace pc
