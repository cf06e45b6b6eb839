// A directory of its own for a test's files.
#pragma once
#include <filesystem>
#include <random>
#include <string>

namespace testsupport {

// Made fresh under the system's temporary directory: prefix and a random
// name, so tests running at once never share one.
inline std::filesystem::path fresh_directory(const std::string& prefix) {
    std::random_device rd;
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (prefix + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace testsupport
