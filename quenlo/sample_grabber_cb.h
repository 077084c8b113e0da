// The frame bridge between a device's streaming thread and the caller's
// device_callback: stamps the last-frame time the watchdog reads (on the watch
// clock) and passes each frame on with its capture time in milliseconds of
// the shared monotonic clock. Its mutex guards the time and the target.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/capture/backend.h"
#include "quenlo.h"

class CSampleGrabberCB final : public capture::FrameSink {
public:
    void set_target(int32_t format, device_callback callback, void* userdata);
    // Frames reach the callback only while delivery is on (between run and stop).
    void set_delivering(bool on) { delivering_ = on; }
    void stamp();
    int64_t last_frame_time();

    void on_frame(const uint8_t* data, size_t length, int64_t time_ms) override;

private:
    struct Target {
        int32_t format = FORMAT_NONE;
        device_callback callback = nullptr;
        void* userdata = nullptr;
    };

    std::mutex lock_;
    int64_t last_frame_ms_ = 0;
    Target target_;
    std::atomic<bool> delivering_{false};
};
