// DOS run-time services that reach outside the program: the file search
// along PATH and the free-memory report.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// Bytes of memory the host can still give the program. Installed by the
// host layer; without one coreleft() reports 0.
using MemoryProvider = uint64_t (*)();
void set_memory_provider(MemoryProvider provider);

// The installed program's data directory, looked in after PATH so that a
// packaged support file is found without a copy on PATH. Set by the host;
// empty (the default) adds no directory.
void set_data_directory(std::string dir);
// The directories searchpath looks in, in its order: the working
// directory, each directory of PATH, then the data directory.
std::vector<std::string> search_directories();

}  // namespace pc

// Finds a regular file: the current directory first, then each directory
// of PATH in order, then the data directory. The full name found, or an
// empty string.
std::string searchpath(std::string_view name);
// Free memory in bytes, cut to 32 bits as the DOS heap report is.
uint32_t coreleft();
