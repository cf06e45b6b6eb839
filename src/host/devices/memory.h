// The host's free memory, for the DOS free-heap report.
#pragma once
#include <cstdint>
#include <string_view>

namespace host {

// MemAvailable of a /proc/meminfo text, in bytes; 0 when it has none.
uint64_t mem_available(std::string_view meminfo);
// MemAvailable of this machine now, in bytes (0 when unreadable).
uint64_t available_memory();

}  // namespace host
