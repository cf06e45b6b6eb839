// libzint's USPS Intelligent Mail encoder, as the bar letters the envelope
// job draws. The tools link it; zavo loads it with the renderer module.
#pragma once
#include <string>

namespace zavo {

// "TRACKING" or "TRACKING-ROUTING" (USPS-B-3200's 20 digits, then 0, 5, 9
// or 11) to 65 letters, left to right: F full, A ascender, D descender,
// T tracker. Empty, with *why set, when libzint refuses the code.
std::string zint_imb_bars(const std::string& data, std::string* why);

}  // namespace zavo
