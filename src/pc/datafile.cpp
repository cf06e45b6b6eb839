#include "pc/datafile.h"

#include <filesystem>
#include <system_error>

namespace pc {
namespace {

DiskSync disk_sync = nullptr;

// Writes, flushes and syncs; the stream is closed in every case.
bool write_and_close(std::FILE* f, const std::string& data) {
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = ok && std::fflush(f) == 0;
    if (ok && disk_sync) ok = disk_sync(f);
    return std::fclose(f) == 0 && ok;
}

}  // namespace

void set_disk_sync(DiskSync sync) { disk_sync = sync; }

bool find_file(const char* name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}

bool read_file(const char* name, std::string& out) {
    out.clear();
    if (!find_file(name)) return false;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool create_file(const char* name, const std::string& data) {
    std::error_code ec;
    if (std::filesystem::exists(name, ec) && !find_file(name)) return false;
    std::FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    return write_and_close(f, data);
}

bool overwrite_start(const char* name, const std::string& data) {
    if (!find_file(name)) return false;
    // "r+b" neither creates nor truncates, so the bytes behind data stay.
    std::FILE* f = std::fopen(name, "r+b");
    if (!f) return false;
    return write_and_close(f, data);
}

bool replace_file(const char* name, const std::string& data) {
    std::error_code ec;
    if (std::filesystem::exists(name, ec) && !find_file(name)) return false;
    const std::string temp = std::string(name) + ".tmp";
    std::remove(temp.c_str());
    // "x": fails if the name exists again by now (C11, glibc).
    std::FILE* f = std::fopen(temp.c_str(), "wbx");
    if (!f) return false;
    if (!write_and_close(f, data) || std::rename(temp.c_str(), name) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace pc
