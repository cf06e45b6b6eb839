#include "pc/datafile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace pc {
namespace {

DiskSync disk_sync = nullptr;
DirectorySync directory_sync = nullptr;
FileLocker file_locker = nullptr;
NewFileMaker new_file_maker = nullptr;

std::FILE* make_new_file(const char* name, unsigned mode, int* err) {
    if (new_file_maker) return new_file_maker(name, mode, err);
    errno = 0;
    std::FILE* f = std::fopen(name, "wbx");
    *err = f ? 0 : errno ? errno : EIO;
    return f;
}

// Writes, flushes and syncs; the stream is closed in every case.
bool write_and_close(File f, const std::string& data) {
    bool ok = std::fwrite(data.data(), 1, data.size(), f.get()) == data.size();
    ok = ok && std::fflush(f.get()) == 0;
    if (ok && disk_sync) ok = disk_sync(f.get());
    return close_file(f) && ok;
}

}  // namespace

void set_disk_sync(DiskSync sync) { disk_sync = sync; }
void set_new_file_maker(NewFileMaker make) { new_file_maker = make; }

bool find_file(const char* name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}

bool read_file(const char* name, std::string& out) {
    out.clear();
    if (!find_file(name)) return false;
    File f = open_file(name, "rb");
    if (!f) return false;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
    return !std::ferror(f.get());
}

size_t read_text_piece(std::FILE* f, char* buf, size_t max, bool ctrl_z_ends) {
    size_t n = 0;
    while (n < max) {
        int c = std::fgetc(f);
        if (c == EOF) break;
        if (ctrl_z_ends && c == 0x1A) {
            std::ungetc(c, f);  // and every later read ends there too
            break;
        }
        if (c == '\r') {
            int next = std::fgetc(f);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, f);
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

bool create_file(const char* name, const std::string& data) {
    std::error_code ec;
    if (std::filesystem::exists(name, ec) && !find_file(name)) return false;
    File f = open_file(name, "wb");
    if (!f) return false;
    return write_and_close(std::move(f), data);
}

bool overwrite_start(const char* name, const std::string& data) {
    if (!find_file(name)) return false;
    // "r+b" neither creates nor truncates, so the bytes behind data stay.
    File f = open_file(name, "r+b");
    if (!f) return false;
    return write_and_close(std::move(f), data);
}

ReplacementFile::~ReplacementFile() {
    file_.reset();
    if (!temp_.empty()) std::remove(temp_.c_str());
}

int ReplacementFile::open(const char* name, const Replace& how) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string target = name;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (fs::is_directory(st)) return EISDIR;
    if (fs::exists(st) && !fs::is_regular_file(st) && !fs::is_symlink(st)) return kNotRegular;
    // The new file is made or the call fails: an existing entry of the
    // temporary name (a symlink planted there included) is never opened.
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(rd()));
        std::string temp = target + suffix;
        errno = 0;
        int err = 0;
        file_.reset(how.make ? how.make(temp.c_str(), how.mode, &err)
                             : make_new_file(temp.c_str(), how.mode, &err));
        errno = err;
        if (file_) {
            name_ = std::move(target);
            temp_ = std::move(temp);
            how_ = how;
            if (how.keep_mode && fs::is_regular_file(st))
                fs::permissions(temp_, st.permissions(), ec);
            return 0;
        }
        if (errno != EEXIST) return errno ? errno : EIO;
    }
    return EEXIST;
}

int ReplacementFile::commit() {
    if (temp_.empty()) return EBADF;
    int err = 0;
    errno = 0;
    if (std::fflush(file_.get()) != 0 || (disk_sync && !disk_sync(file_.get())))
        err = errno ? errno : EIO;
    if (!close_file(file_) && !err) err = errno ? errno : EIO;
    if (std::rename(temp_.c_str(), name_.c_str()) != 0) {
        if (!err) err = errno ? errno : EIO;
        std::remove(temp_.c_str());
    } else if (how_.sync_directory) {
        const std::string dir = std::filesystem::path(name_).parent_path().string();
        const int synced = sync_directory(dir.empty() ? "." : dir);
        if (!err) err = synced;
    }
    temp_.clear();
    return err;
}

void set_directory_sync(DirectorySync sync) { directory_sync = sync; }

int sync_directory(const std::string& directory) {
    return directory_sync ? directory_sync(directory) : 0;
}

int append_file(const std::string& name, const std::string& data) {
    errno = 0;
    File f = open_file(name.c_str(), "ab");
    if (!f) return errno ? errno : EIO;
    // One fwrite of less than a buffer: one write(2) on an O_APPEND file.
    std::setvbuf(f.get(), nullptr, _IOFBF, data.size() + 1);
    int err = 0;
    if (std::fwrite(data.data(), 1, data.size(), f.get()) != data.size() ||
        std::fflush(f.get()) != 0 || (disk_sync && !disk_sync(f.get())))
        err = errno ? errno : EIO;
    if (!close_file(f) && !err) err = errno ? errno : EIO;
    return err;
}

void set_file_locker(FileLocker locker) { file_locker = locker; }

std::unique_ptr<FileLock> lock_file(const std::string& name, int wait_ms, int* err) {
    if (!file_locker) {
        *err = ENOSYS;
        return nullptr;
    }
    return file_locker(name, wait_ms, err);
}

const char* file_error_text(int err) {
    return err == kNotRegular ? "It is not a regular file." : std::strerror(err);
}

bool replace_file(const char* name, const std::string& data) {
    std::error_code ec;
    if (std::filesystem::exists(name, ec) && !find_file(name)) return false;
    const std::string temp = std::string(name) + ".tmp";
    std::remove(temp.c_str());
    // "x": fails if the name exists again by now (C11, glibc).
    File f = open_file(temp.c_str(), "wbx");
    if (!f) return false;
    if (!write_and_close(std::move(f), data) || std::rename(temp.c_str(), name) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace pc
