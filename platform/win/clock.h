// The monotonic clock that frame and sample time stamps share.
#pragma once
#include <cstdint>
#include <ctime>

namespace platform {

inline int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline int64_t monotonic_ms() { return monotonic_ns() / 1000000; }

}  // namespace platform
