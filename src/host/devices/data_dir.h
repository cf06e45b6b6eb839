// Where an installed zavo keeps its shared files (the support file, the
// demo data): found from the program's own location, so that an install
// into any prefix, or a staged one under DESTDIR, finds its own files.
#pragma once
#include <string>

namespace host {

// The directory of the running program (from /proc/self/exe), read once;
// empty when it cannot be read.
const std::string& program_directory();

// <the program's directory>/<ZAVO_DATA_FROM_BIN>, normally
// /usr/share/vellicor-jr for /usr/bin/zavo. Empty when the program's own
// path cannot be read.
std::string installed_data_directory();

}  // namespace host
