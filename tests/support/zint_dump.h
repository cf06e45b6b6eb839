// The outside encoder: the bars that the zint command line encodes for an
// Intelligent Mail barcode, for tests to compare the program's bars with.
#pragma once
#include <string>

namespace testsupport {

// data is "TRACKING-ROUTING" (or the tracking code alone). The 65 bar
// states, F full, A ascender, D descender, T tracker; on failure a text
// that starts "zint said:" (or "popen failed").
std::string zint_states(const std::string& data);

}  // namespace testsupport
