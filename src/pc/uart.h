// 8250/16450 UART model (no FIFO) and the host lines behind it.
//
// The register side is the 8250's: RBR/THR/DLL at +0, IER/DLM at +1, IIR
// at +2, LCR at +3 (bit 7 DLAB), MCR at +4, LSR at +5, MSR at +6, scratch at
// +7. The line side is a Line back end; a host I/O thread per UART moves
// bytes between the two, lands received bytes in RBR no faster than the
// programmed speed (start + data + parity + stop bits per byte) and raises
// the UART's IRQ through the 8259 while OUT2 gates it onto the bus.
#pragma once
#include <cstdint>
#include <memory>

namespace pc {

// MSR status bits as a Line reports them.
inline constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;

struct LineSettings {
    uint32_t bps = 0;     // 115200 / divisor (divisor 0 counts as 65536)
    int data_bits = 8;    // 5-8
    char parity = 'N';    // 'N', 'O', 'E', 'M' (mark), 'S' (space)
    int stop_bits = 1;    // 1 or 2
    bool dtr = false;
    bool rts = false;
    bool brk = false;
    bool operator==(const LineSettings&) const = default;
};

// The far end of a UART: a tty, a TCP connection, a test script. All calls
// but wake() come from the UART's own thread. A line that fails goes
// silent (reads nothing, swallows writes); it never throws.
class Line {
public:
    virtual ~Line() = default;
    // Speed, format and the DTR/RTS outputs changed.
    virtual void apply(const LineSettings& s) = 0;
    // Non-blocking; bytes read (0 when none).
    virtual size_t read(uint8_t* buf, size_t max) = 0;
    // Non-blocking; bytes taken (the rest is offered again later).
    virtual size_t write(const uint8_t* buf, size_t n) = 0;
    // CTS, DSR, RI, DCD as the MSR bits above.
    virtual uint8_t modem_status() = 0;
    // Returns when a byte can be read (want_read), written (want_write),
    // wake() was called since the last wait, or timeout_us passed.
    virtual void wait(bool want_read, bool want_write, int64_t timeout_us) = 0;
    // Any thread: makes the current or next wait() return.
    virtual void wake() = 0;
    // False for test lines that hand over each byte as soon as RBR is free.
    virtual bool paced() const { return true; }
};

// Standard bases of COM1-COM4 and the IRQ line each is jumpered to on a PC
// (COM1/COM3 on IRQ4, COM2/COM4 on IRQ3).
uint16_t com_base(int com);
int com_default_irq(int com);

// Puts a UART at the standard base of COM com (1-4), with line behind it
// and its interrupt output wired to IRQ irq_line (-1: the default). Any
// UART already there is removed first. Returns false for a bad com or a
// null line.
bool install_uart(int com, std::unique_ptr<Line> line, int irq_line = -1);
// Takes the UART off the bus (its address then reads 0xFF again); DTR drops
// on its line before the line is closed.
void remove_uart(int com);
void remove_all_uarts();
bool uart_present(int com);

}  // namespace pc
