/*
 * Runs a device's stream on a worker thread: start() calls begin_stream(), the worker then runs
 * run_stream(), and shutdown() stops the worker before end_stream() frees what the stream used.
 */
#include <cerrno>

#include "platform/capture/backend.h"

namespace capture {
namespace {

thread_local const Device* t_streaming_device = nullptr;

}  // namespace

int Device::start(FrameSink* sink) {
    std::lock_guard lock(mutex_);
    if (const int result = begin_stream())
        return result;
    streaming_ = true;
    worker_.start([this, sink](const StopSignal& signal) {
        t_streaming_device = this;
        run_stream(signal, *sink);
    });
    return 0;
}

void Device::request_stop() {
    worker_.request_stop();
    wake_stream();
}

void Device::stop() {
    // A sink that calls stop() on the stream's own thread cannot wait for that thread to finish,
    // so it only asks; streaming_ stays true until a later shutdown().
    if (on_stream_thread())
        return request_stop();
    shutdown();
}

void Device::shutdown() {
    std::lock_guard stopper(stop_mutex_);
    worker_.request_stop();
    wake_stream();
    worker_.stop();
    end_if_streaming();
}

void Device::end_if_streaming() {
    std::lock_guard lock(mutex_);
    if (streaming_) {
        streaming_ = false;
        end_stream();
    }
}

bool Device::stream_pending() const {
    std::lock_guard lock(mutex_);
    return streaming_ || worker_.running();
}

bool Device::on_stream_thread() const { return t_streaming_device == this; }

}  // namespace capture
