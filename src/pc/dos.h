// DOS run-time services that reach outside the program: the file search
// along PATH and the free-memory report.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Bytes of memory the host can still give the program. Installed by the
// host layer; without one coreleft() reports 0.
using MemoryProvider = uint64_t (*)();
void set_memory_provider(MemoryProvider provider);

}  // namespace pc

// Finds a regular file: the current directory first, then each directory
// of PATH in order. The full name found, or an empty string.
std::string searchpath(std::string_view name);
// Free memory in bytes, cut to 32 bits as the DOS heap report is.
uint32_t coreleft();
