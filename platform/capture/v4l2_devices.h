// V4L2 cameras: the capture nodes under /dev with their formats, named and
// given stable paths from sysfs, and opened behind the backend interface.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/backend.h"
#include "platform/capture/kernel.h"

namespace capture::v4l2 {

struct Node {
    std::string dev;      // "/dev/video0"
    std::string usb_dir;  // the USB device's sysfs folder; empty for other devices
    int interface = -1;   // the USB interface the node belongs to
    VideoDeviceInfo info;
};

// Lists the capture nodes. Each node's probe is kept while its sysfs identity
// (and for USB the device number, new at every plug) stays the same, as the
// main program lists devices every second.
class Enumerator {
public:
    explicit Enumerator(Kernel& kernel) : kernel_(kernel) {}
    std::vector<Node> nodes();
    Kernel& kernel() { return kernel_; }

private:
    struct Probe {
        bool opened = false;  // a node that could not be opened is probed again next time
        bool capture = false;
        std::string card, driver, bus_info;
        std::vector<VideoCaps> caps;
        int vendor = 0, product = 0;
    };
    Probe probe(const std::string& dev);
    std::vector<VideoCaps> formats(int fd);

    Kernel& kernel_;
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, Probe>> cache_;  // node -> (identity, probe)
};

// Opens the node of the listed device with this path; 0 or an errno value.
int open_camera(Enumerator& enumerator, const std::u16string& path, std::shared_ptr<Device>* device);

}  // namespace capture::v4l2
