#include "server_status.h"

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "pc/datafile.h"

namespace station {

std::string server_status_path(const std::string& state_file) { return state_file + ".status"; }

bool write_server_status(const std::string& path, const ServerStatus& s, std::string& error) {
    pc::ReplacementFile f;
    int err = f.open(path.c_str());
    if (err == 0) {
        std::fprintf(f.stream(), "zavo-station pid %ld sessions %d at %ld\n", s.pid, s.sessions,
                     s.written);
        err = f.commit();
    }
    if (err != 0) error = path + ": " + pc::file_error_text(err);
    return err == 0;
}

bool read_server_status(const std::string& path, ServerStatus& s) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line.size() > 200) return false;
    ServerStatus got;
    char end = 0;
    if (std::sscanf(line.c_str(), "zavo-station pid %ld sessions %d at %ld%c", &got.pid,
                    &got.sessions, &got.written, &end) != 3 ||
        got.pid <= 0 || got.sessions < 0)
        return false;
    // A server that was killed leaves its file behind.
    if (kill(static_cast<pid_t>(got.pid), 0) != 0 && errno != EPERM) return false;
    s = got;
    return true;
}

}  // namespace station
