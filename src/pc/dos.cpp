#include "pc/dos.h"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

namespace pc {
namespace {
MemoryProvider memory_provider = nullptr;
}

void set_memory_provider(MemoryProvider provider) { memory_provider = provider; }

}  // namespace pc

namespace {

namespace fs = std::filesystem;

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string full_name(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal().string();
}

}  // namespace

std::string searchpath(std::string_view name) {
    if (name.empty()) return {};
    const fs::path file{std::string(name)};
    if (regular_file(file)) return full_name(file);
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty PATH entry names the current directory, searched already.
        if (!dir.empty()) {
            fs::path candidate = fs::path(std::string(dir)) / file;
            if (regular_file(candidate)) return full_name(candidate);
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

uint32_t coreleft() {
    if (!pc::memory_provider) return 0;
    uint64_t bytes = pc::memory_provider();
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(bytes > kMax ? kMax : bytes);
}
