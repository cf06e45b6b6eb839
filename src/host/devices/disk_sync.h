// Flushing data files to stable storage, and locking shared ones, for the
// pc file services.
#pragma once

namespace host {

// Makes pc::overwrite_start, pc::create_file and pc::append_file fsync what
// they wrote, pc::sync_directory fsync a directory, and pc::lock_file take
// an flock(2) lock.
void install_disk_sync();

}  // namespace host
