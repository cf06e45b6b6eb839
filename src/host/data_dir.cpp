#include "host/data_dir.h"

#include <filesystem>
#include <system_error>

// The build gives the data directory relative to the program's directory.
#ifndef ZAVO_DATA_FROM_BIN
#define ZAVO_DATA_FROM_BIN "../share/vellicor-jr"
#endif

namespace host {

std::string installed_data_directory() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return (exe.parent_path() / ZAVO_DATA_FROM_BIN).lexically_normal().string();
}

}  // namespace host
