/*
 * Finds the running program's directory through the /proc/self/exe link and places the shared data
 * directory relative to it.
 */
#include "host/devices/data_dir.h"

#include <filesystem>
#include <system_error>

// The build gives the data directory relative to the program's directory.
#ifndef ZAVO_DATA_FROM_BIN
#define ZAVO_DATA_FROM_BIN "../share/vellicor-jr"
#endif

namespace host {

const std::string& program_directory() {
    static const std::string dir = [] {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec || exe.empty() ? std::string() : exe.parent_path().string();
    }();
    return dir;
}

std::string installed_data_directory() {
    const std::string& dir = program_directory();
    if (dir.empty()) return {};
    // The path is tidied as text alone, so the result is not checked against the disk and may name
    // a directory that does not exist.
    return (std::filesystem::path(dir) / ZAVO_DATA_FROM_BIN).lexically_normal().string();
}

}  // namespace host
