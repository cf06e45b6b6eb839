// DOS-style services for the small data files kept in the working
// directory: find a normal file, read it whole, create it, write over its
// start without truncating it, or replace it whole.
#pragma once
#include <cstdio>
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

// Pushes a flushed stream's data to stable storage; true on success. The
// host installs the real one; without it only the C library's buffers are
// flushed.
using DiskSync = bool (*)(std::FILE*);
void set_disk_sync(DiskSync sync);

}  // namespace pc
