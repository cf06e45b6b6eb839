// The program's own decimal conversion: the run-time's atol cut to 16 bits.
#pragma once
#include <cstdint>

namespace zavo {

int16_t atoi(const char* s);

}  // namespace zavo
