/*
 * Picks one figure out of the text of /proc/meminfo and converts it to bytes. The parser works on
 * text alone; the reader supplies it with the live file, read afresh on every call.
 */
#include "host/devices/memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace host {

uint64_t mem_available(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    size_t at = 0;
    while (at < meminfo.size()) {
        size_t end = meminfo.find('\n', at);
        std::string_view line = meminfo.substr(at, end == std::string_view::npos ? end : end - at);
        // Advanced before the key is tested, so that skipping a line still moves on; a last line
        // without a newline ends the scan.
        at = end == std::string_view::npos ? meminfo.size() : end + 1;
        if (line.substr(0, kKey.size()) != kKey) continue;
        uint64_t kb = 0;
        size_t i = kKey.size();
        while (i < line.size() && line[i] == ' ') ++i;
        bool digits = false;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            if (kb > (UINT64_MAX - 9) / 10 / 1024) return UINT64_MAX;
            kb = kb * 10 + static_cast<uint64_t>(line[i] - '0');
            digits = true;
        }
        // A key without a number gives 0, just like a missing key.
        if (!digits) return 0;
        return kb * 1024;  // the kernel reports kibibytes ("kB")
    }
    return 0;
}

uint64_t available_memory() {
    std::ifstream in("/proc/meminfo");
    if (!in) return 0;
    std::ostringstream text;
    text << in.rdbuf();
    return mem_available(text.str());
}

}  // namespace host
