/*
 * Runs one V4L2 camera: opens its node, negotiates the mode, streams through memory-mapped buffers
 * and maps camera properties to V4L2 controls or UVC extension units. begin_stream prepares and
 * queues the buffers, run_stream passes each filled one to the sink and queues it again, and
 * end_stream takes everything down. The mutex guards fd_, which becomes -1 once the camera is
 * released; later control calls then fail with ENODEV. Kernel calls return negative errors, while
 * the operations here return positive ones.
 */
#include "platform/capture/v4l2_camera.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <cstring>

#include "platform/capture/uvc_descriptors.h"
#include "platform/win/clock.h"

namespace capture::v4l2 {
namespace {

// Bounds one wait in poll. A timeout is no error: the loop just checks for a stop and waits again.
constexpr int kPollMs = 1000;
constexpr int kErrorPauseMs = 10;

int positive(int result) { return result < 0 ? -result : result; }

uint32_t pixel_format(int format) { return format == kMjpg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV; }

// The driver's time of capture when it keeps it on the monotonic clock, as
// UVC cameras do. A buffer stamped on another clock, or not at all, or with a
// time still to come has only its delivery time.
int64_t capture_time_ms(const v4l2_buffer& buf, int64_t delivered_ms) {
    if ((buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
        return delivered_ms;
    // The seconds are widened before the multiplication so that it cannot overflow a 32-bit time
    // type.
    const int64_t ms = int64_t(buf.timestamp.tv_sec) * 1000 + buf.timestamp.tv_usec / 1000;
    return ms > 0 && ms <= delivered_ms ? ms : delivered_ms;
}

}  // namespace

int V4l2Camera::open(Kernel& kernel, const Node& node, std::shared_ptr<Device>* device) {
    const int fd = kernel.open(node.dev);
    if (fd < 0)
        return positive(fd);
    const int wake_fd = kernel.make_wake_fd();
    if (wake_fd < 0) {
        // No camera object owns the node yet, so it has to be closed here. On success the camera
        // takes over both descriptors.
        kernel.close(fd);
        return positive(wake_fd);
    }
    *device = std::make_shared<V4l2Camera>(kernel, node, fd, wake_fd);
    return 0;
}

V4l2Camera::V4l2Camera(Kernel& kernel, const Node& node, int fd, int wake_fd)
    : kernel_(kernel), node_(node), fd_(fd), wake_fd_(wake_fd) {}

V4l2Camera::~V4l2Camera() {
    shutdown();
    // Does nothing if a lost camera was closed already. The wake descriptor stays open until here,
    // because wake_stream can still write to it after the node is gone.
    release_device();
    kernel_.close(wake_fd_);
}

// Without the lock a stream that finds the camera gone could close the node
// between the read of fd_ and the call, which would then reach whatever file
// took the number.
int V4l2Camera::node_ioctl(unsigned long request, void* arg) {
    std::lock_guard lock(mutex_);
    return fd_ < 0 ? -ENODEV : kernel_.ioctl(fd_, request, arg);
}

int V4l2Camera::get_video_mode(VideoMode* mode) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int r = node_ioctl(VIDIOC_G_FMT, &fmt))
        return positive(r);
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int r = node_ioctl(VIDIOC_G_PARM, &parm))
        return positive(r);
    const v4l2_fract& t = parm.parm.capture.timeperframe;
    mode->format = fmt.fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG ? kMjpg : kYuy2;
    mode->width = int(fmt.fmt.pix.width);
    mode->height = int(fmt.fmt.pix.height);
    // Intervals count units of 100 ns: 1/30 s becomes 333333. A driver that gives no denominator
    // yields 0.
    mode->interval = t.denominator ? int64_t(t.numerator) * 10000000 / t.denominator : 0;
    // packed() relies on the row length and mode stored here, so the mode has to be read back
    // after it is set and before streaming.
    bytes_per_line_ = fmt.fmt.pix.bytesperline;
    mode_ = *mode;
    return 0;
}

// EBUSY from S_FMT means another program streams from the camera.
int V4l2Camera::set_video_mode(const VideoMode& mode) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.pixelformat = pixel_format(mode.format);
    fmt.fmt.pix.width = uint32_t(mode.width);
    fmt.fmt.pix.height = uint32_t(mode.height);
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may change the size or format to one it supports and still succeed. The result is
    // not copied back to the caller; get_video_mode tells what was chosen.
    if (const int r = node_ioctl(VIDIOC_S_FMT, &fmt))
        return positive(r);
    if (mode.interval > 0) {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // An interval of 333333 asks for 333333/10000000 s, about 30 frames per second. With an
        // interval of 0 this step is skipped and the driver keeps its rate.
        parm.parm.capture.timeperframe = {uint32_t(mode.interval), 10000000};
        if (const int r = node_ioctl(VIDIOC_S_PARM, &parm))
            return positive(r);
    }
    return 0;
}

int V4l2Camera::begin_stream() {
    // Held for the whole setup, so the ioctls go straight to kernel_ and not through node_ioctl,
    // which takes the same lock.
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return ENODEV;
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (const int r = kernel_.ioctl(fd_, VIDIOC_REQBUFS, &req))
        return positive(r);
    // The driver may grant another number of buffers than requested, so the loop follows the count
    // it wrote back. None at all is treated as out of memory.
    int result = req.count ? 0 : ENOMEM;
    for (uint32_t i = 0; !result && i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if ((result = positive(kernel_.ioctl(fd_, VIDIOC_QUERYBUF, &buf))))
            break;
        void* start = kernel_.mmap(fd_, buf.length, buf.m.offset);
        if (!start) {
            result = ENOMEM;
            break;
        }
        // Recorded before it is queued, so a failing QBUF still leaves the mapping where
        // unmap_buffers finds it.
        buffers_.push_back({start, buf.length});
        result = positive(kernel_.ioctl(fd_, VIDIOC_QBUF, &buf));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!result)
        result = positive(kernel_.ioctl(fd_, VIDIOC_STREAMON, &type));
    // Undoes a partial setup, so a failed start leaves no mappings and a later attempt begins
    // afresh.
    if (result)
        unmap_buffers();
    return result;
}

void V4l2Camera::run_stream(const StopSignal& signal, FrameSink& sink) {
    while (!signal.stopping()) {
        const int events = kernel_.poll(fd_, wake_fd_, kPollMs);
        // A wake-up returns from poll without camera events, so a stop is checked before the
        // events are looked at.
        if (signal.stopping())
            return;
        if (events < 0 || (events & (POLLERR | POLLHUP))) {
            return mark_lost();
        }
        if (!(events & POLLIN))
            continue;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        const int r = kernel_.ioctl(fd_, VIDIOC_DQBUF, &buf);
        if (r == -ENODEV) {
            return mark_lost();
        }
        // The index comes from the driver and is checked before it selects a mapping. EAGAIN needs
        // no pause, as poll does the waiting.
        if (r < 0 || buf.index >= buffers_.size()) {
            if (r != -EAGAIN)
                signal.sleep_ms(kErrorPauseMs);  // a failing node must not spin
            continue;
        }
        // A buffer flagged as damaged is not delivered, but it is still queued again below;
        // otherwise the driver would run out of buffers.
        if (!(buf.flags & V4L2_BUF_FLAG_ERROR)) {
            size_t length = 0;
            const uint8_t* frame = packed(buffers_[buf.index], buf.bytesused, &length);
            sink.on_frame(frame, length, capture_time_ms(buf, platform::monotonic_ms()));
            // The sink may have stopped or even deleted this camera.
            if (signal.stopping())
                return;
        }
        // Only now may the driver refill the buffer. The sink was given a pointer that can lead
        // straight into the mapping, so queueing earlier could overwrite the frame while it is
        // read.
        if (kernel_.ioctl(fd_, VIDIOC_QBUF, &buf) == -ENODEV) {
            return mark_lost();
        }
    }
}

// YUY2 frames go out with rows of exactly 2 x width bytes.
const uint8_t* V4l2Camera::packed(const Buffer& buffer, size_t used, size_t* length) {
    const auto* data = static_cast<const uint8_t*>(buffer.start);
    const size_t row = size_t(mode_.width) * 2;
    *length = std::min(used, buffer.length);
    // Other formats and rows without padding go out in place, without a copy. A row of 640 pixels
    // needs 1280 bytes; if the driver uses 1344, the 64 bytes of padding are cut from each row.
    if (mode_.format != kYuy2 || bytes_per_line_ <= row)
        return data;
    repacked_.resize(row * size_t(mode_.height));
    // Stops before a row that would end past the mapping.
    for (int y = 0; y < mode_.height && (size_t(y) + 1) * bytes_per_line_ <= buffer.length; ++y)
        std::memcpy(&repacked_[row * size_t(y)], data + size_t(y) * bytes_per_line_, row);
    *length = repacked_.size();
    return repacked_.data();
}

void V4l2Camera::end_stream() {
    std::lock_guard lock(mutex_);
    stream_off();
}

// The caller holds mutex_. Streaming is switched off first, which takes the buffers back from the
// driver before their memory is unmapped.
void V4l2Camera::stream_off() {
    if (fd_ < 0)
        return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    kernel_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
    unmap_buffers();
}

void V4l2Camera::unmap_buffers() {
    for (const Buffer& b : buffers_)
        kernel_.munmap(b.start, b.length);
    buffers_.clear();
    // A request for zero buffers frees them in the driver. While they are allocated, a change of
    // format is refused as busy, so this follows the unmapping on every path.
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    kernel_.ioctl(fd_, VIDIOC_REQBUFS, &req);
}

// A camera that is gone is closed at once; queueing its buffers again would
// only fail for ever.
void V4l2Camera::release_device() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return;
    stream_off();
    kernel_.close(fd_);
    fd_ = -1;
}

// The node is closed before the flag is set, so the loss is reported only after the descriptor is
// gone.
void V4l2Camera::mark_lost() {
    release_device();
    lost_ = true;
}

// With an eventfd behind it, a wake sent before the stream reaches poll is kept and ends that wait
// at once.
void V4l2Camera::wake_stream() { kernel_.wake(wake_fd_); }

// The property number is the index into the table of its set. Each entry pairs the control for the
// value with the one that switches automatic mode; 0 marks one that does not exist. Numbers
// outside the table give the same empty pair as the gaps within it.
V4l2Camera::ControlIds V4l2Camera::control_ids(ControlSet set, int property) {
    static const ControlIds camera[7] = {{V4L2_CID_PAN_ABSOLUTE, 0},      {V4L2_CID_TILT_ABSOLUTE, 0},
                                         {0, 0},                          {V4L2_CID_ZOOM_ABSOLUTE, 0},
                                         {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
                                         {V4L2_CID_IRIS_ABSOLUTE, 0},     {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO}};
    static const ControlIds amp[10] = {{V4L2_CID_BRIGHTNESS, 0},
                                       {V4L2_CID_CONTRAST, 0},
                                       {V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
                                       {V4L2_CID_SATURATION, 0},
                                       {V4L2_CID_SHARPNESS, 0},
                                       {V4L2_CID_GAMMA, 0},
                                       {0, 0},
                                       {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
                                       {V4L2_CID_BACKLIGHT_COMPENSATION, 0},
                                       {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN}};
    if (set == ControlSet::camera)
        return property >= 0 && property < 7 ? camera[property] : ControlIds{0, 0};
    return property >= 0 && property < 10 ? amp[property] : ControlIds{0, 0};
}

int V4l2Camera::query(uint32_t id, long* min, long* max, long* step, long* def) {
    if (!id)
        return EINVAL;
    v4l2_queryctrl q{};
    q.id = id;
    if (const int r = node_ioctl(VIDIOC_QUERYCTRL, &q))
        return positive(r);
    // A disabled control is still listed by the driver but cannot be used, so it is treated as
    // missing.
    if (q.flags & V4L2_CTRL_FLAG_DISABLED)
        return EINVAL;
    *min = q.minimum;
    *max = q.maximum;
    *step = q.step;
    *def = q.default_value;
    return 0;
}

int V4l2Camera::get(uint32_t id, long* value) {
    v4l2_control c{id, 0};
    const int r = node_ioctl(VIDIOC_G_CTRL, &c);
    *value = c.value;
    return positive(r);
}

int V4l2Camera::set(uint32_t id, long value) {
    v4l2_control c{id, int32_t(value)};
    return positive(node_ioctl(VIDIOC_S_CTRL, &c));
}

bool V4l2Camera::is_auto(uint32_t auto_id, long value) const {
    // Exposure is an enumeration in which 0 is fully automatic and 1 is manual, so the plain test
    // for non-zero would get it the wrong way round.
    return auto_id == V4L2_CID_EXPOSURE_AUTO ? value != V4L2_EXPOSURE_MANUAL : value != 0;
}

int V4l2Camera::control_range(ControlSet set, int property, ControlRange* range) {
    const ControlIds ids = control_ids(set, property);
    if (const int r = query(ids.value, &range->min, &range->max, &range->step, &range->default_value))
        return r;
    long unused;
    range->caps = kControlManual;
    // The second query only finds out whether the switch exists; its range is discarded.
    if (ids.automatic && query(ids.automatic, &unused, &unused, &unused, &unused) == 0)
        range->caps |= kControlAuto;
    return 0;
}

int V4l2Camera::control_get(ControlSet set, int property, long* value, long* flags) {
    const ControlIds ids = control_ids(set, property);
    if (!ids.value)
        return EINVAL;
    if (const int r = get(ids.value, value))
        return r;
    long automatic = 0;
    *flags = ids.automatic && get(ids.automatic, &automatic) == 0 && is_auto(ids.automatic, automatic)
                 ? kControlAuto
                 : kControlManual;
    return 0;
}

// Exposure is in the camera's own units. Automatic exposure prefers aperture
// priority, the automatic mode UVC cameras offer most.
int V4l2Camera::control_set(ControlSet set, int property, long value, long flags) {
    const ControlIds ids = control_ids(set, property);
    if (!ids.value)
        return EINVAL;
    const bool exposure = ids.automatic == V4L2_CID_EXPOSURE_AUTO;
    // In automatic mode `value` is ignored.
    if (flags & kControlAuto) {
        if (!exposure)
            return this->set(ids.automatic, 1);
        // Cameras without aperture priority reject it, and full automatic is tried next; its error
        // is the one returned.
        return this->set(ids.automatic, V4L2_EXPOSURE_APERTURE_PRIORITY) == 0 ? 0
                                                                               : this->set(ids.automatic, V4L2_EXPOSURE_AUTO);
    }
    if (ids.automatic) {
        long current = 0;
        // Drivers may refuse a value while automatic mode is on, so that is switched off first. A
        // control already in manual mode skips the extra write, and a failure here leaves the
        // value untouched.
        if (get(ids.automatic, &current) == 0 && is_auto(ids.automatic, current))
            if (const int r = this->set(ids.automatic, exposure ? V4L2_EXPOSURE_MANUAL : 0))
                return r;
    }
    return this->set(ids.value, value);
}

// Extension units: the unit whose GUID is the property set, on this node's
// VideoControl interface; the property id is the control selector.
int V4l2Camera::node_property(const NodeProperty& request, void* data, int length) {
    std::string descriptors;
    // The descriptors are read again for each request. A node without a USB directory or a
    // readable descriptor file has no extension units to offer and gives ENOTTY, while a missing
    // GUID gives ENOENT.
    if (node_.usb_dir.empty() || !kernel_.read_file(node_.usb_dir + "/descriptors", &descriptors))
        return ENOTTY;
    const int unit = uvc::find_unit(uvc::extension_units(descriptors), node_.interface, request.set);
    if (unit < 0)
        return ENOENT;
    uvc_xu_control_query query{};
    query.unit = uint8_t(unit);
    query.selector = uint8_t(request.id);
    // The same `data` buffer carries the value in either direction: SET_CUR sends `length` bytes
    // from it, GET_CUR fills it.
    query.query = request.flags == kNodePropertySet ? UVC_SET_CUR : UVC_GET_CUR;
    query.size = uint16_t(length);
    query.data = static_cast<uint8_t*>(data);
    return positive(node_ioctl(UVCIOC_CTRL_QUERY, &query));
}

}  // namespace capture::v4l2
