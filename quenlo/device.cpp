// CDevice's life: start-up, open, run/pause/stop, close, status and the
// one-second watchdog that reports a lost or silent device.
#include "quenlo/device.h"

#include "common/auto_lock.h"
#include "common/trace.h"
#include "quenlo/func_call.h"
#include "quenlo/names.h"
#include "quenlo/watch_clock.h"

namespace {

const char* const kDeviceNames[] = {"CDevice", nullptr};

constexpr int kWatchdogPeriodMs = 1000;

// Errors that run() reports as JDL_ERR_DEVICE_BUSY; other start errors become JDL_ERR_RUN.
bool is_busy_error(int error) { return error == EBUSY || error == ENOSPC || error == ENOMEM; }

}  // namespace

bool is_device_handle(const void* handle) { return CDevice::accepts(handle, kDeviceNames); }

CDevice::CDevice(JUL_LOG log) : log_(log), self_(this) {
    InitializeCriticalSection(&lock_);
}

// Deleting a handle closes its device first, so no streaming or watchdog
// thread outlives the object.
CDevice::~CDevice() {
    close_device();
    DeleteCriticalSection(&lock_);
}

int CDevice::initialize() {
    int result = 0;
    CFTrace<int> trace(self_, log_, "CDevice::initialize", &result, LOG_LEVEL_TRACE);
    trace.start();
    // The exchange goes from 0 to 1 in one step, so of two threads calling at once only one gets 0
    // back and succeeds.
    if (InterlockedCompareExchange(&started_, 1, 0) != 0)
        result = JDL_ERR_ALREADY_STARTED;
    return result;
}

void CDevice::deinitialize() {
    CFuncCall trace(self_, "CDevice::deinitialize", log_, LOG_LEVEL_TRACE);
    trace.start("bInitialize: %d", int(InterlockedRead(&started_)));
    // Only the flag is cleared. A device still open stays open until the destructor, whose
    // close_device() does not ask for the flag.
    InterlockedCompareExchange(&started_, 0, 1);
}

int CDevice::open(device_format* format, device_callback callback, void* userdata, unsigned secTimeout) {
    int result = 0;
    CFuncCall trace(self_, "CDevice::open", log_, LOG_LEVEL_TRACE);
    // The caller's name may fill all 128 units without a terminator.
    char16_t key[128];
    JUL_Wcscopy(key, 128, format->name);
    if (format->kind == DEVICE_VIDEO)
        trace.start_result_w(&result,
                             u"format: {Video, %s, %d, {%d, %d, %d, {%s, %d}}}, callback: 0x%p, "
                             u"userdata: 0x%p, secTimeout: %u",
                             key, format->format, format->video.fps, format->video.width,
                             format->video.height, format->video.still ? u"true" : u"false",
                             format->video.still_buffer_size, callback, userdata, secTimeout);
    else if (format->kind == DEVICE_AUDIO)
        trace.start_result_w(&result,
                             u"format: {Audio, %s, %d, {%d, %d, %d}}, callback: 0x%p, userdata: 0x%p, "
                             u"secTimeout: %u",
                             key, format->format, int(format->audio.channels),
                             int(format->audio.bits), format->audio.samplerate, callback, userdata,
                             secTimeout);
    else
        trace.start_result_w(&result, u"callback: 0x%p, userdata: 0x%p, secTimeout: %u", callback, userdata,
                             secTimeout);

    // The trace holds the address of result, so the early returns below assign it before they
    // leave. The format is checked first, so a bad one is reported even on a handle that was not
    // started.
    if ((result = check_format(format)))
        return result;
    if (!started())
        return result = JDL_ERR_NOT_STARTED;
    // Held to the end of the function, so two threads opening the same handle cannot both find it
    // closed.
    CAutoLock lock(&lock_);
    if (status_ != STATUS_CLOSE)
        return result = JDL_ERR_ALREADY_OPEN;
    if ((result = get_device_filter(format->kind, key)))
        return result;
    if (format->kind == DEVICE_VIDEO) {
        if (!(result = check_resolution(format->format, format->video.width, format->video.height)))
            result = set_video_format(format, key);
        // No still-image pin here: the still chain cannot be built.
        if (!result && format->video.still) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "<0x%p> %s::FindPin(%s): 0x%0x", self_,
                           "CDevice::create_filter_graph", "Still", unsigned(ENOTTY));
            result = JDL_ERR_FIND_PIN;
        }
    } else {
        result = read_audio_format(format, key);
    }
    // status_ is still STATUS_CLOSE here, so dropping the filter is enough to let a later open()
    // begin afresh.
    if (result) {
        capture_filter_.reset();
        return result;
    }
    // The settings are stored only once every step that can fail has passed. Watchdog ticks that
    // come before run() do nothing, as they act only in STATUS_RUN.
    sec_timeout_ = secTimeout;
    callback_ = callback;
    userdata_ = userdata;
    JUL_Wcscopy(device_name_, 128, key);
    grabber_cb_.set_target(format->format, callback, userdata);
    start_watchdog();
    status_ = STATUS_OPEN;
    return result;
}

int CDevice::get_format_failed(int error) {
    JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "<0x%p> %s::GetFormat(): 0x%0x", self_, "CDevice::get_media_type",
                   unsigned(error));
    return JDL_ERR_GET_FORMAT;
}

// Reads the current mode, changes only what the caller asked for, writes it and reads it back. The
// device may settle on another rate, and the caller's format receives the rate it really took.
int CDevice::set_video_format(device_format* format, const char16_t* key) {
    capture::VideoMode mode;
    if (const int error = capture_filter_->get_video_mode(&mode))
        return get_format_failed(error);
    // Every format other than FORMAT_MJPG is requested as YUY2.
    mode.format = format->format == FORMAT_MJPG ? capture::kMjpg : capture::kYuy2;
    mode.width = format->video.width;
    mode.height = format->video.height;
    // The interval is the inverse of the rate: 30 frames give 333333, and the division after the
    // read-back turns that into 30 again. A rate of zero or less keeps the interval the device
    // already had.
    if (format->video.fps > 0)
        mode.interval = 10000000 / format->video.fps;
    if (const int error = capture_filter_->set_video_mode(mode)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "<0x%p> %s::SetFormat(): 0x%0x", self_, "CDevice::set_media_type",
                       unsigned(error));
        // A camera that another program streams from refuses a new format.
        return error == EBUSY ? JDL_ERR_DEVICE_BUSY : JDL_ERR_SET_FORMAT;
    }
    if (const int error = capture_filter_->get_video_mode(&mode))
        return get_format_failed(error);
    // A device that gives no interval is reported as 0 frames per second, which also avoids a
    // division by zero.
    format->video.fps = mode.interval > 0 ? int32_t(10000000 / mode.interval) : 0;
    JUL_Log_PrintW(log_, LOG_LEVEL_INFO, u"<0x%p> Name: %s, Format: %s, Resolution: %dx%d, FPS: %d", self_,
                   key, media_format_name_w(format->format), mode.width, mode.height,
                   format->video.fps);
    return 0;
}

// Unlike video, nothing is set on the device: the channels, bits and sample rate it has now
// overwrite those in the caller's format.
int CDevice::read_audio_format(device_format* format, const char16_t* key) {
    capture::AudioMode mode;
    if (const int error = capture_filter_->get_audio_mode(&mode))
        return get_format_failed(error);
    format->audio.channels = uint16_t(mode.channels);
    format->audio.bits = uint16_t(mode.bits);
    format->audio.samplerate = mode.rate;
    JUL_Log_PrintW(log_, LOG_LEVEL_INFO, u"<0x%p> Name: %s, Channels: %d, Bits: %d, Samplerate: %d", self_,
                   key, mode.channels, mode.bits, mode.rate);
    return 0;
}

void CDevice::start_watchdog() {
    timer_ = std::make_unique<capture::WorkerThread>();
    // The beat comes from the same clock that watchdog_proc() measures silence with. The loop, and
    // with it the thread, ends when wait() returns false.
    timer_->start([this, beat = watch_clock().beat(kWatchdogPeriodMs)](const capture::StopSignal& signal) {
        while (beat->wait(signal))
            watchdog_proc();
    });
}

// The stream and the watchdog are ended outside the lock: a frame or loss
// callback that calls back into this handle must never wait for a thread that
// is waiting for it.
int CDevice::close() {
    int result = 0;
    CFuncCall trace(self_, "CDevice::close", log_, LOG_LEVEL_TRACE);
    trace.start_result(&result);
    if (!started())
        return result = JDL_ERR_NOT_STARTED;
    close_device();
    return result;
}

// Shared by close() and the destructor. Under the lock it marks the device closed and takes both
// the device and the watchdog into locals, so a second call finds STATUS_CLOSE and returns without
// touching either.
void CDevice::close_device() {
    std::shared_ptr<capture::Device> device;
    std::unique_ptr<capture::WorkerThread> timer;
    {
        CAutoLock lock(&lock_);
        if (status_ == STATUS_CLOSE)
            return;
        status_ = STATUS_CLOSE;
        grabber_cb_.set_delivering(false);
        device = std::move(capture_filter_);
        timer = std::move(timer_);
        // Only asks the stream to end; the waiting is done below, once the lock is free.
        device->request_stop();
    }
    // A tick that gets the lock from here on sees STATUS_CLOSE and returns before it would use
    // capture_filter_, which is already empty.
    timer.reset();
    device->stop();
}

int CDevice::run() {
    int result = 0;
    CFuncCall trace(self_, "CDevice::run", log_, LOG_LEVEL_TRACE);
    trace.start_result(&result);
    if (!started())
        return result = JDL_ERR_NOT_STARTED;
    // A stream that was told to stop may still be winding down, for example after the watchdog
    // stopped it without waiting. The loop then waits for it outside the lock and starts over,
    // since another thread may have run or closed the device meanwhile.
    for (;;) {
        // A shared reference keeps the device alive during the wait, even if close_device() takes
        // it out of the member.
        std::shared_ptr<capture::Device> pending;
        {
            CAutoLock lock(&lock_);
            if (status_ == STATUS_RUN)
                return result;
            if (status_ == STATUS_CLOSE)
                return result = JDL_ERR_NOT_OPEN;
            if (capture_filter_->stream_pending()) {
                // A stream of this device cannot be restarted from its own callback.
                if (capture_filter_->on_stream_thread()) {
                    trace.error("Run", "0x%0x", unsigned(EDEADLK));
                    return result = JDL_ERR_RUN;
                }
                pending = capture_filter_;
            } else {
                // Delivery is switched on before the start, as frames may arrive before start()
                // returns; a failed start switches it off again.
                grabber_cb_.set_delivering(true);
                if (const int error = capture_filter_->start(&grabber_cb_)) {
                    grabber_cb_.set_delivering(false);
                    trace.error("Run", "0x%0x", unsigned(error));
                    return result = is_busy_error(error) ? JDL_ERR_DEVICE_BUSY : JDL_ERR_RUN;
                }
                status_ = STATUS_RUN;
                // The silence measured by the watchdog counts from this start, not from a frame
                // before a pause. The lock is still held, so no tick can see STATUS_RUN with the
                // old time.
                grabber_cb_.stamp();
                return result;
            }
        }
        pending->stop();
    }
}

int CDevice::pause(int pause) {
    int result = 0;
    CFuncCall trace(self_, "CDevice::pause", log_, LOG_LEVEL_TRACE);
    trace.start_result(&result, "pause: %d", pause);
    if (!started())
        return result = JDL_ERR_NOT_STARTED;
    // Zero means resume and is the same as run(), so it also starts a device that is open but has
    // not run yet.
    if (!pause)
        return result = run();
    return result = halt(STATUS_PAUSE);
}

int CDevice::stop() {
    int result = 0;
    CFuncCall trace(self_, "CDevice::stop", log_, LOG_LEVEL_TRACE);
    trace.start_result(&result);
    if (!started())
        return result = JDL_ERR_NOT_STARTED;
    // Differs from pausing only in the status left behind. A paused device is not in STATUS_RUN,
    // so halt() answers JDL_ERR_STATUS for it.
    return result = halt(STATUS_OPEN);
}

// Ends a running stream, leaving the device open in status `to`.
int CDevice::halt(device_status to) {
    std::shared_ptr<capture::Device> device;
    {
        CAutoLock lock(&lock_);
        if (status_ == STATUS_CLOSE)
            return JDL_ERR_NOT_OPEN;
        if (status_ != STATUS_RUN)
            return JDL_ERR_STATUS;
        // Delivery is cut and the new status set while the lock is held, so other calls see the
        // stream as ended even though its thread may still be finishing.
        grabber_cb_.set_delivering(false);
        capture_filter_->request_stop();
        status_ = to;
        // The copy keeps the device alive for the wait below, should another thread close the
        // handle once the lock is free.
        device = capture_filter_;
    }
    device->stop();
    return 0;
}

device_status CDevice::get_device_status() {
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "<0x%p> %s() Start", self_, "CDevice::get_device_status");
    device_status status;
    {
        // One copy is taken under the lock, so the status logged and the status returned are the
        // same even if another thread changes it in between.
        CAutoLock lock(&lock_);
        status = status_;
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "<0x%p> %s() End, status: %s", self_, "CDevice::get_device_status",
                   device_status_name(status));
    return status;
}

// Once a second: a device that the platform reports gone, or that has sent no
// frame for the time-out, is stopped without waiting for its stream (whose
// callback may be waiting for this lock) and reported once through the
// all-zero callback. The callback is the last thing a tick does, as it may
// close or delete this object.
void CDevice::watchdog_proc() {
    // When another thread holds the lock this tick is skipped, and the next one, a second later,
    // looks again.
    if (!TryEnterCriticalSection(&lock_))
        return;
    if (status_ != STATUS_RUN) {
        LeaveCriticalSection(&lock_);
        return;
    }
    bool lost = capture_filter_->lost();
    if (lost) {
        JUL_Log_PrintW(log_, LOG_LEVEL_INFO, u"<0x%p> Event Code: %s", self_, u"EC_DEVICE_LOST");
    } else if (sec_timeout_ > 0) {
        // Widened before the multiplication so that a large number of seconds does not overflow 32
        // bits. A time-out of 5 gives 5000 ms, and the first tick that finds at least that much
        // silence reports it, so the report can come about a second late.
        const int64_t timeout = int64_t(sec_timeout_) * 1000;
        const int64_t silence = watch_clock().now_ms() - grabber_cb_.last_frame_time();
        if (silence >= timeout) {
            JUL_Log_PrintW(log_, LOG_LEVEL_WARNING, u"<0x%p> [%s] Connection Is Abnormal(%I64d >= %I64d)", self_,
                           device_name_, (long long)silence, (long long)timeout);
            lost = true;
        }
    }
    if (!lost) {
        LeaveCriticalSection(&lock_);
        return;
    }
    {
        int result = 0;
        CFuncCall trace(self_, "CDevice::stop", log_, LOG_LEVEL_TRACE);
        trace.start_result(&result);
        grabber_cb_.set_delivering(false);
        capture_filter_->request_stop();
        // With the status back at STATUS_OPEN, later ticks return early, which keeps the report to
        // one, and the owner may call run() again.
        status_ = STATUS_OPEN;
    }
    // Copied while the lock is held: once it is released another thread may close and reopen the
    // handle with a different callback.
    const device_callback callback = callback_;
    void* const userdata = userdata_;
    LeaveCriticalSection(&lock_);
    callback(FORMAT_NONE, 0, nullptr, 0, userdata);
}
