#include "pc/ports.h"

#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace pc {
namespace {

struct Mapping {
    uint16_t base;
    uint16_t count;
    IoDevice* dev;
};

// Mappings change only when devices are installed or removed; every port
// access takes the shared side.
struct Bus {
    std::shared_mutex mu;
    std::vector<Mapping> maps;
    std::atomic<BusObserver*> observer{nullptr};
};

Bus& bus() {
    static Bus b;
    return b;
}

std::array<std::atomic<isr_t>, 256> vectors{};

// The interrupt flag. A thread that holds it may take it again (a handler
// calls disable() while the delivery already holds it for it).
std::mutex if_mutex;
thread_local int if_depth = 0;

}  // namespace

void map_ports(uint16_t base, uint16_t count, IoDevice* d) {
    Bus& b = bus();
    std::unique_lock lk(b.mu);
    std::erase_if(
        b.maps, [&](const Mapping& m) { return m.base < base + count && base < m.base + m.count; });
    b.maps.push_back({base, count, d});
}

void unmap_ports(IoDevice* d) {
    Bus& b = bus();
    std::unique_lock lk(b.mu);
    std::erase_if(b.maps, [&](const Mapping& m) { return m.dev == d; });
}

void set_bus_observer(BusObserver* o) { bus().observer.store(o); }

bool interrupts_disabled() { return if_depth > 0; }

}  // namespace pc

uint8_t inportb(uint16_t port) {
    pc::Bus& b = pc::bus();
    uint8_t v = 0xFF;  // nothing drives the bus
    {
        std::shared_lock lk(b.mu);
        for (const pc::Mapping& m : b.maps) {
            if (port >= m.base && port < m.base + m.count) {
                v = m.dev->in(static_cast<uint16_t>(port - m.base));
                break;
            }
        }
    }
    if (pc::BusObserver* o = b.observer.load()) o->on_in(port, v);
    return v;
}

void outportb(uint16_t port, uint8_t value) {
    pc::Bus& b = pc::bus();
    if (pc::BusObserver* o = b.observer.load()) o->on_out(port, value);
    std::shared_lock lk(b.mu);
    for (const pc::Mapping& m : b.maps) {
        if (port >= m.base && port < m.base + m.count) {
            m.dev->out(static_cast<uint16_t>(port - m.base), value);
            return;
        }
    }
}

pc::isr_t getvect(int vector) { return pc::vectors[static_cast<uint8_t>(vector)].load(); }

void setvect(int vector, pc::isr_t handler) {
    pc::vectors[static_cast<uint8_t>(vector)].store(handler);
}

void disable() {
    if (pc::if_depth++ == 0) pc::if_mutex.lock();
}

void enable() {
    if (pc::if_depth == 0) return;
    if (--pc::if_depth == 0) pc::if_mutex.unlock();
}
