// DOS-style services for the small data files kept in the working
// directory: find a normal file, read it whole, create it, write over its
// start without truncating it, or replace it whole; read a text file piece by
// piece as DOS text mode gives it; and a stream that closes itself.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace pc {

// Is there a normal (regular) file of this name? Directories and devices are not.
bool find_file(const char* name);
// Reads the whole file into out; false when it cannot be opened or read.
bool read_file(const char* name, std::string& out);
// Creates the file (emptying one that exists) holding data, flushed to disk.
// Refuses a name that exists but is not a normal file.
bool create_file(const char* name, const std::string& data);
// Writes data over the start of an existing normal file, keeping whatever
// lies behind it, in one write, then flushes it to disk.
bool overwrite_start(const char* name, const std::string& data);
// Replaces the file whole, so that a crash leaves either the old or the new
// contents: data goes to name + ".tmp" in the same directory, is flushed to
// disk, and that file is renamed over name. The temporary name is removed
// first and then created exclusively, so a link planted there is never
// written through. On failure name is as it was.
bool replace_file(const char* name, const std::string& data);

// A stream closed when it goes out of scope. Where the outcome of the close
// matters, close it with close_file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
inline File open_file(const char* name, const char* mode) { return File(std::fopen(name, mode)); }
// Closes f; false when the close failed (errno tells why).
inline bool close_file(File& f) { return std::fclose(f.release()) == 0; }

// Reads the next piece of a line as a DOS text-mode read gives it: CR LF
// reads as LF, and the piece ends after the LF or at max characters. With
// ctrl_z_ends a Ctrl-Z (0x1A) ends the file, as for a DOS text file. buf
// holds max + 1 bytes and ends with a NUL. Returns the length read, 0 at
// the end of the file.
size_t read_text_piece(std::FILE* f, char* buf, size_t max, bool ctrl_z_ends);

// How a ReplacementFile treats the name and what commit() makes durable.
struct Replace {
    // The new file gets the old one's permission bits, not the umask's.
    bool keep_mode = false;
    // commit() also syncs the directory, so that the rename itself survives
    // a power cut.
    bool sync_directory = false;
    // The new file's permission bits as it is created (the umask applies):
    // a file that will hold a secret is never readable by others, not even
    // for a moment.
    unsigned mode = 0666;
    // Makes the new file; null: the one installed (set_new_file_maker).
    std::FILE* (*make)(const char* name, unsigned mode, int* err) = nullptr;
};

// A file written whole and then put in place at once: the bytes go to a new
// file beside it, which commit() renames over the name. A reader never finds
// it half written, and a symlink of that name is replaced, never followed
// (a caller that means to replace a link's target names the target).
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Removes the new file unless it was committed.
    ~ReplacementFile();
    // Starts the new file. 0, or why not: an errno value, or kNotRegular when
    // the name exists as something other than a regular file or a symlink
    // (a FIFO would hold the opener, a device would take the bytes).
    int open(const char* name, const Replace& how = {});
    // The new file's stream while it is open.
    std::FILE* stream() const { return file_.get(); }
    // Flushes and syncs the new file and renames it over the name, also
    // after a failed write (what was written replaces the old file). 0, or
    // the errno value of the first step that failed.
    int commit();

private:
    std::string name_, temp_;
    Replace how_;
    File file_;
};
// ReplacementFile::open's answer for a name that is not a regular file.
inline constexpr int kNotRegular = -1;
// Text of an errno value or kNotRegular, for the user.
const char* file_error_text(int err);

// Pushes a flushed stream's data to stable storage; true on success. The
// host installs the real one; without it only the C library's buffers are
// flushed.
using DiskSync = bool (*)(std::FILE*);
void set_disk_sync(DiskSync sync);
// Pushes a directory's entries (a rename, a new file) to stable storage.
// 0 or an errno value; without one installed, 0.
using DirectorySync = int (*)(const std::string& directory);
void set_directory_sync(DirectorySync sync);
int sync_directory(const std::string& directory);

// Appends data to the file (made when missing) in one write, then syncs it.
// 0 or an errno value.
int append_file(const std::string& name, const std::string& data);

// Makes a file that is not there yet, open for writing, with `mode` (less
// the umask) from its first moment; an entry of that name, a symlink
// included, is never opened. Null with *err an errno value. The host
// installs the real one; without it the C library's "wbx" makes the file
// with the mode the umask gives.
using NewFileMaker = std::FILE* (*)(const char* name, unsigned mode, int* err);
void set_new_file_maker(NewFileMaker make);

// An exclusive lock that other processes respect, held while it lives.
class FileLock {
public:
    virtual ~FileLock() = default;
};
// Takes the lock on the file name (made when missing, a symlink there not
// followed), waiting up to wait_ms while another process holds it. Null,
// with *err an errno value (EWOULDBLOCK: it stayed held), when it cannot be
// had. The host installs the real one; without it every lock fails with
// ENOSYS, so nothing that needs one goes ahead unlocked.
using FileLocker = std::unique_ptr<FileLock> (*)(const std::string& name, int wait_ms, int* err);
void set_file_locker(FileLocker locker);
std::unique_ptr<FileLock> lock_file(const std::string& name, int wait_ms, int* err);

}  // namespace pc
