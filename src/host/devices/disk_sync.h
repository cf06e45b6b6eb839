// Flushing data files to stable storage for the pc file services.
#pragma once

namespace host {

// Makes pc::overwrite_start and pc::create_file fsync what they wrote.
void install_disk_sync();

}  // namespace host
