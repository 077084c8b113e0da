#include "quenlo/sample_grabber_cb.h"

#include "quenlo/watch_clock.h"

void CSampleGrabberCB::set_target(int32_t format, device_callback callback, void* userdata) {
    std::lock_guard lock(lock_);
    target_ = {format, callback, userdata};
    last_frame_ms_ = watch_clock().now_ms();
}

void CSampleGrabberCB::stamp() {
    std::lock_guard lock(lock_);
    last_frame_ms_ = watch_clock().now_ms();
}

int64_t CSampleGrabberCB::last_frame_time() {
    std::lock_guard lock(lock_);
    return last_frame_ms_;
}

// The callback runs on a copy of the target with no lock held: it may close
// or open this device again, which writes the target, while a stream that
// was closed from another thread may still be handing over its last frame.
void CSampleGrabberCB::on_frame(const uint8_t* data, size_t length, int64_t time_ms) {
    Target target;
    {
        std::lock_guard lock(lock_);
        last_frame_ms_ = watch_clock().now_ms();
        target = target_;
    }
    if (delivering_)
        target.callback(target.format, time_ms, data, int32_t(length), target.userdata);
}
