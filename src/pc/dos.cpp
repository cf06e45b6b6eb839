/*
 * Finds files by testing candidate paths on disk, and reports host memory through an installed
 * callback. searchpath tries the name as given, then joins it to the list search_directories
 * builds afresh on each call, so a changed PATH or data directory counts at the next search. The
 * callback and directory are plain globals without a lock.
 */
#include "pc/dos.h"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace pc {
namespace {
MemoryProvider memory_provider = nullptr;
std::string data_dir;
}  // namespace

void set_memory_provider(MemoryProvider provider) { memory_provider = provider; }

void set_data_directory(std::string dir) { data_dir = std::move(dir); }
const std::string& data_directory() { return data_dir; }

}  // namespace pc

namespace {

namespace fs = std::filesystem;

bool regular_file(const fs::path& p) {
    // The error_code overload reports failure without throwing, so a missing path simply counts as
    // no match.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string full_name(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal().string();
}

}  // namespace

std::vector<std::string> pc::search_directories() {
    std::vector<std::string> dirs;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    dirs.push_back(ec ? std::string(".") : cwd.string());
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            size_t colon = rest.find(':');
            // Without a colon, npos takes the whole remainder: "/bin:/usr" gives "/bin", then
            // "/usr".
            std::string_view dir = rest.substr(0, colon);
            // An empty PATH entry names the current directory, searched already.
            if (!dir.empty()) dirs.emplace_back(dir);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (!pc::data_directory().empty()) dirs.push_back(pc::data_directory());
    return dirs;
}

std::string searchpath(std::string_view name) {
    if (name.empty()) return {};
    const fs::path file{std::string(name)};
    if (regular_file(file)) return full_name(file);
    std::vector<std::string> dirs = pc::search_directories();
    // Entry 0 is the working directory, which the test of the bare name has covered.
    for (size_t i = 1; i < dirs.size(); ++i) {
        fs::path candidate = fs::path(dirs[i]) / file;
        if (regular_file(candidate)) return full_name(candidate);
    }
    return {};
}

uint32_t coreleft() {
    if (!pc::memory_provider) return 0;
    uint64_t bytes = pc::memory_provider();
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // Clamped, since a plain cast would turn 4 GiB into 0.
    return static_cast<uint32_t>(bytes > kMax ? kMax : bytes);
}
