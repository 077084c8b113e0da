// The capture platform as the capture library sees it: device lists, one open
// device with its format, a streaming thread that hands frames to a sink, the
// camera-control and proc-amp properties, the extension-unit node property and
// device-loss notice. The virtual rig, V4L2 and ALSA sit behind it.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/worker_thread.h"

namespace capture {

// Same numbers as the library's media formats.
enum FrameFormat : int { kMjpg = 1, kYuy2 = 2, kPcm = 3 };

// One capability of a video device, in the order the device reports them.
// Intervals are in 100 ns units; min/max are 0 when the device gives no range.
struct VideoCaps {
    int format = 0;
    int width = 0;
    int height = 0;
    int64_t interval = 0;
    int64_t min_interval = 0;
    int64_t max_interval = 0;
};

struct VideoDeviceInfo {
    std::u16string name;
    std::u16string path;
    std::vector<VideoCaps> caps;
};

struct AudioDeviceInfo {
    std::u16string name;
    std::string id;  // what the backend opens it by
};

struct VideoMode {
    int format = 0;
    int width = 0;
    int height = 0;
    int64_t interval = 0;
};

struct AudioMode {
    int channels = 0;
    int bits = 0;
    int rate = 0;
};

enum class ControlSet { camera, amp };
enum ControlFlags : long { kControlAuto = 1, kControlManual = 2 };

struct ControlRange {
    long min = 0;
    long max = 0;
    long step = 0;
    long default_value = 0;
    long caps = 0;
};

// The 32-byte node property request of an extension-unit exchange.
struct NodeProperty {
    uint8_t set[16];
    uint32_t id;
    uint32_t flags;
    uint32_t node;
    uint32_t reserved;
};
static_assert(sizeof(NodeProperty) == 32);
constexpr uint32_t kNodePropertyGet = 0x10000001;
constexpr uint32_t kNodePropertySet = 0x10000002;

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // `time_ms`: when the device captured the frame (for sound, the end of
    // the block), in milliseconds of the monotonic clock, so that a frame
    // handed on late keeps its place in time.
    virtual void on_frame(const uint8_t* data, size_t length, int64_t time_ms) = 0;
};

// Results are 0 or an errno value. EBUSY, ENOSPC and ENOMEM from open or start
// mean the device is busy; ENOTTY means the device has no such interface.
class Device {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Derived destructors call shutdown() first.
    virtual ~Device() = default;

    virtual int get_video_mode(VideoMode*) { return ENOTTY; }
    virtual int set_video_mode(const VideoMode&) { return ENOTTY; }
    virtual int get_audio_mode(AudioMode*) { return ENOTTY; }

    virtual bool has_controls() const { return false; }
    virtual int control_range(ControlSet, int, ControlRange*) { return ENOTTY; }
    virtual int control_get(ControlSet, int, long* /*value*/, long* /*flags*/) { return ENOTTY; }
    virtual int control_set(ControlSet, int, long /*value*/, long /*flags*/) { return ENOTTY; }
    virtual int node_property(const NodeProperty&, void* /*data*/, int /*length*/) { return ENOTTY; }

    // True once the device is gone (unplugged, or failing as if it were).
    virtual bool lost() = 0;

    // Starts streaming into `sink` on a thread of its own; the caller makes
    // sure that no earlier stream is pending.
    int start(FrameSink* sink);
    // Asks the streaming thread to end without waiting (safe under any lock).
    void request_stop();
    // Ends streaming and waits for the thread. Called from the streaming
    // thread itself (a frame callback) it only asks, and the stream ends when
    // the callback returns; a later stop() from another thread finishes it.
    void stop();
    // A stream was started and has not been stopped fully.
    bool stream_pending() const;
    // The calling thread is this device's streaming thread.
    bool on_stream_thread() const;

protected:
    // begin_stream/end_stream bracket one stream. run_stream must return
    // without touching the device once `signal` is stopping after it handed a
    // frame to the sink, which may have stopped or deleted the device.
    virtual int begin_stream() = 0;
    virtual void run_stream(const StopSignal& signal, FrameSink& sink) = 0;
    virtual void end_stream() = 0;
    // Wakes a streaming thread that waits on the device, after a stop request.
    virtual void wake_stream() {}

    // Stops for good, also from the streaming thread (which is then left to
    // end on its own); for destructors.
    void shutdown();

private:
    void end_if_streaming();

    mutable std::mutex mutex_;  // streaming_ and the begin/end calls
    std::mutex stop_mutex_;     // one stopper at a time
    bool streaming_ = false;
    WorkerThread worker_;
};

// The devices of the machine: the rig named by QUENLO_RIG, else the real
// devices, else the default rig when no real camera is present. Each call looks
// again, so plugging and unplugging shows at the next call.
std::vector<VideoDeviceInfo> video_devices();
std::vector<AudioDeviceInfo> audio_devices();
// Opens a device of the latest list; 0 or an errno value.
int open_video(const VideoDeviceInfo& info, std::shared_ptr<Device>* device);
int open_audio(const AudioDeviceInfo& info, std::shared_ptr<Device>* device);

class Kernel;
// Routes the real devices through `kernel` (null: the system); for tests.
void set_kernel(Kernel* kernel);

}  // namespace capture
