// What the serial benches share: the clocks they read and the numbered
// stream their peer sends.
#pragma once
#include <sys/resource.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace benchserial {

// The peer sends at 97% of the line's capacity: at exactly 100% any pause
// of the peer itself leaves a backlog that the line can never work off,
// and that queueing would count as the program's delay.
inline constexpr double kLoad = 0.97;

inline double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// CPU seconds of the whole process, every thread.
inline double cpu_s() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec * 1e-6;
}

// Byte i is 0..254 by turn, so 0xFF (the empty ring) never appears.
inline uint8_t value_of(size_t i) { return static_cast<uint8_t>(i % 255); }

}  // namespace benchserial
