// The master 8259 interrupt controller at ports 0x20 (command) and 0x21
// (mask register), wired as on a PC: IRQ n arrives on vector 8 + n.
//
// Requests are edge-triggered, as the PC programs the 8259: a device calls
// raise() on a rising edge of its interrupt output. A request is delivered
// when its mask bit is clear and no request of equal or higher priority
// (lower number) is in service; the handler runs under the interrupt lock
// and ends it with a non-specific EOI (0x20 to port 0x20).
#pragma once
#include <cstdint>

namespace pc {

// Maps the controller at 0x20/0x21 (done on first use of raise as well).
void install_pic();
// Records a request on line 0-7 and delivers it when allowed, on the
// calling thread (a host I/O thread) or on the controller's own thread.
void raise_irq(int line);
// Mask register and in-service register as they stand; for tests.
uint8_t pic_mask();
uint8_t pic_in_service();
// Back to the power-on state: IRQ 3, 4, 5 and 7 masked (as DOS leaves a PC
// with no serial driver loaded), nothing requested or in service.
void reset_pic();

}  // namespace pc
