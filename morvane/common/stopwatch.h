// Times decoding, encoding and callbacks for the trace lines.
#pragma once
#include <cstdint>

#include "platform/win/clock.h"

class CStopwatch {
public:
    void start() {
        frequency_ = 1000000000;  // the monotonic clock counts nanoseconds
        start_ = platform::monotonic_ns();
    }
    void reset() { start_ = platform::monotonic_ns(); }
    int64_t elapsed_ms() const { return frequency_ ? (platform::monotonic_ns() - start_) * 1000 / frequency_ : 0; }

private:
    int64_t start_ = 0;
    int64_t frequency_ = 0;
};
