/*
 * Registers an fsync callback with the pc file services.
 */
#include "host/devices/disk_sync.h"

#include <unistd.h>

#include <cstdio>

#include "pc/datafile.h"

namespace host {
namespace {

// fsync covers only what has left the stdio buffer, so f must be flushed beforehand.
bool sync_file(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

}  // namespace

void install_disk_sync() { pc::set_disk_sync(sync_file); }

}  // namespace host
