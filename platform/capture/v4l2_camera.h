// One open V4L2 camera: format and rate, mmap streaming on a thread that polls
// the node and a wake-up fd, controls, and UVC extension units.
#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/capture/backend.h"
#include "platform/capture/kernel.h"
#include "platform/capture/v4l2_devices.h"

namespace capture::v4l2 {

class V4l2Camera final : public Device {
public:
    static constexpr int kBufferCount = 4;

    static int open(Kernel& kernel, const Node& node, std::shared_ptr<Device>* device);
    V4l2Camera(Kernel& kernel, const Node& node, int fd, int wake_fd);
    ~V4l2Camera() override;

    int get_video_mode(VideoMode* mode) override;
    int set_video_mode(const VideoMode& mode) override;

    bool has_controls() const override { return true; }
    int control_range(ControlSet set, int property, ControlRange* range) override;
    int control_get(ControlSet set, int property, long* value, long* flags) override;
    int control_set(ControlSet set, int property, long value, long flags) override;
    int node_property(const NodeProperty& request, void* data, int length) override;

    bool lost() override { return lost_; }

protected:
    int begin_stream() override;
    void run_stream(const StopSignal& signal, FrameSink& sink) override;
    void end_stream() override;
    void wake_stream() override;

private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };
    struct ControlIds {
        uint32_t value;
        uint32_t automatic;
    };
    static ControlIds control_ids(ControlSet set, int property);
    // An ioctl from the owner's threads, kept apart from a lost stream closing the node.
    int node_ioctl(unsigned long request, void* arg);
    int query(uint32_t id, long* min, long* max, long* step, long* def);
    int get(uint32_t id, long* value);
    int set(uint32_t id, long value);
    bool is_auto(uint32_t auto_id, long value) const;

    void unmap_buffers();
    void stream_off();
    void release_device();
    void mark_lost();
    const uint8_t* packed(const Buffer& buffer, size_t used, size_t* length);

    Kernel& kernel_;
    const Node node_;
    std::mutex mutex_;  // fd_ and the buffers against a lost stream closing them
    std::atomic<int> fd_;
    const int wake_fd_;
    std::vector<Buffer> buffers_;
    std::vector<uint8_t> repacked_;
    uint32_t bytes_per_line_ = 0;
    VideoMode mode_;
    std::atomic<bool> lost_{false};
};

}  // namespace capture::v4l2
