#include "quenlo/sample_grabber_cb.h"

#include "quenlo/watch_clock.h"

void CSampleGrabberCB::set_target(int32_t format, device_callback callback, void* userdata) {
    format_ = format;
    callback_ = callback;
    userdata_ = userdata;
    stamp();
}

void CSampleGrabberCB::stamp() {
    std::lock_guard lock(lock_);
    last_frame_ms_ = watch_clock().now_ms();
}

int64_t CSampleGrabberCB::last_frame_time() {
    std::lock_guard lock(lock_);
    return last_frame_ms_;
}

void CSampleGrabberCB::on_frame(const uint8_t* data, size_t length, int64_t time_ms) {
    stamp();
    if (delivering_)
        callback_(format_, time_ms, data, int32_t(length), userdata_);
}
