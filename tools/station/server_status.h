// The running server's status line in its state directory, read by
// `zavo-station --usage`: how many sessions were open, and when. The server
// replaces it every minute and removes it when it ends; no network port is
// needed to ask.
#pragma once
#include <string>

namespace station {

struct ServerStatus {
    long pid = 0;      // the server's process
    long written = 0;  // epoch seconds, by the station's clock
    int sessions = 0;  // sessions open then
};

// Where the server whose state file is `state_file` keeps its status.
std::string server_status_path(const std::string& state_file);

// Replaces the file whole (written under a new random name, synced,
// renamed); false with why.
bool write_server_status(const std::string& path, const ServerStatus& s, std::string& error);

// The status of a server that is running; false when there is none: no
// file, a file that is not a status line, or its process gone.
bool read_server_status(const std::string& path, ServerStatus& s);

}  // namespace station
