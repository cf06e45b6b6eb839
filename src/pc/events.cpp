/*
 * Forwards device signals to one replaceable callback; the release store pairs with the acquire
 * load.
 */
#include "pc/events.h"

#include <atomic>

namespace pc {
namespace {
std::atomic<void (*)()> listener{nullptr};
}

void signal_event() {
    if (auto fn = listener.load(std::memory_order_acquire)) fn();
}

void set_event_listener(void (*fn)()) { listener.store(fn, std::memory_order_release); }

}  // namespace pc
