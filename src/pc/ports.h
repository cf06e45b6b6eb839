// The PC's I/O bus, interrupt vector table and interrupt flag.
//
// Devices (the UART models, the 8259) map themselves onto port ranges; an
// address with no device reads 0xFF and ignores writes, as on an ISA bus.
// The interrupt flag is a lock: disable() takes it, enable() gives it back,
// and every interrupt handler runs while its thread holds it, so a
// foreground sequence between disable() and enable() is never split by a
// handler.
#pragma once
#include <cstdint>

namespace pc {

using isr_t = void (*)();

class IoDevice {
public:
    virtual ~IoDevice() = default;
    // offset is the port number minus the base the device was mapped at.
    virtual uint8_t in(uint16_t offset) = 0;
    virtual void out(uint16_t offset, uint8_t value) = 0;
};

// Maps ports base..base+count-1 onto d (replacing any earlier mapping).
void map_ports(uint16_t base, uint16_t count, IoDevice* d);
// Removes every mapping onto d.
void unmap_ports(IoDevice* d);

// Sees every inportb/outportb as it happens, from whichever thread makes it
// (handlers run on host I/O threads); for tests that record the bus.
class BusObserver {
public:
    virtual ~BusObserver() = default;
    virtual void on_in(uint16_t port, uint8_t value) = 0;
    virtual void on_out(uint16_t port, uint8_t value) = 0;
};
void set_bus_observer(BusObserver* o);

// True while the calling thread holds the interrupt lock.
bool interrupts_disabled();

}  // namespace pc

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// Interrupt vector table, 256 entries; nullptr stands for the default
// handler, which only acknowledges the controller.
pc::isr_t getvect(int vector);
void setvect(int vector, pc::isr_t handler);
// CLI / STI. enable() without a matching disable() does nothing.
void disable();
void enable();
