// 8250/16450 UART model (no FIFO) and the host lines behind it.
//
// The register side is the 8250's (pc/uart_registers.h). The line side is
// a Line back end; a host I/O thread per UART moves bytes between the two
// on the wire's time, read from pc::clock(): one character is start, data,
// parity and stop bits at 115200 / divisor bit/s. A byte written to THR
// moves to the shift register when that is free and leaves for the line
// then, so THR stays full while the character before it is on the wire; a
// received byte lands in RBR no earlier than one character time after the
// one before it, nor before its own character time has passed since it
// reached the host. Each landing and each change of the modem inputs
// raises pc::signal_event(), after the handler ran.
//
// What the serial driver uses is modelled, nothing more: the received-data
// interrupt (IER's other bits read back but raise nothing), MSR's inputs
// (its change bits read 0) and MCR's outputs; loop mode (MCR bit 4) reads
// back but leaves the line connected. The IRQ reaches the 8259 while OUT2
// gates it onto the bus.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pc/uart_registers.h"

namespace pc {

// MSR status bits as a Line reports them.
inline constexpr uint8_t kCts = uart::kMsrCts, kDsr = uart::kMsrDsr, kRi = uart::kMsrRi,
                         kDcd = uart::kMsrDcd;

struct LineSettings {
    uint32_t bps = 0;   // 115200 / divisor (divisor 0 counts as 65536)
    int data_bits = 8;  // 5-8
    char parity = 'N';  // 'N', 'O', 'E', 'M' (mark), 'S' (space)
    int stop_bits = 1;  // 1 or 2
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
    // Makes the host side ready. The UART calls it once, before any other
    // call, when its I/O thread starts (at its first register access or
    // start_uart_threads()), not when it is installed. A line that cannot
    // be had says why: the UART then answers nothing on the bus, as a dead
    // card, and line_trouble() gives the reason.
    virtual std::string open() { return {}; }
    // Speed, format and the DTR/RTS outputs changed.
    virtual void apply(const LineSettings& s) = 0;
    // Non-blocking; bytes read (0 when none).
    virtual size_t read(uint8_t* buf, size_t max) = 0;
    // Non-blocking; bytes taken (the rest is offered again later).
    virtual size_t write(const uint8_t* buf, size_t n) = 0;
    // CTS, DSR, RI, DCD as the MSR bits above.
    virtual uint8_t modem_status() = 0;
    // Returns when a byte can be read (want_read), written (want_write),
    // the modem inputs may have changed, wake() was called since the last
    // wait, or timeout_us passed (negative: no limit).
    virtual void wait(bool want_read, bool want_write, int64_t timeout_us) = 0;
    // Any thread: makes the current or next wait() return.
    virtual void wake() = 0;
    // How often modem_status() must be read to see its inputs change
    // (a device's lines while DTR is up); negative: they change only where
    // wait() returns, and reading after each wait is enough.
    virtual int64_t status_poll_us() const { return -1; }
    // False for a line whose modem inputs stay as modem_status() first gave
    // them until the next apply() (a pty has no modem lines): the UART then
    // reads them once after each apply() rather than after every wait.
    virtual bool modem_status_moves() const { return true; }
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
// Starts the I/O threads of the UARTs whose registers were not touched yet
// (each starts at its first register access otherwise). The program's first
// key test calls it, once its first screen is out.
void start_uart_threads();

// Room in the buffer the receive handler fills, asked before each byte
// lands on the UART at base: while it says there is none, the byte waits on
// the host side (the line holds the rest, as flow control would), up to
// 100 ms, rather than reach a handler with nowhere to keep it. Null: bytes
// land when due.
void set_receive_room(uint16_t base, bool (*room)());

// Why the host line asked for behind COM com (1-4) could not be had
// ("ZAVO_COM1=/dev/ttyUSB0: No such file or directory"); empty when it
// opened or none was asked for. The host sets it at start-up for a mapping
// it could not read; a line that does not open tells its UART, which is
// started here to find out.
void set_line_trouble(int com, std::string why);
std::string line_trouble(int com);

}  // namespace pc
