/*
 * Finds the V4L2 nodes that can stream video capture and turns a stored device path back into an
 * open camera. A listing collects the video names under /dev in numeric order, derives an identity
 * for each from sysfs, and probes the node unless the cached probe still matches that identity.
 * Paths are then built from the USB position or the driver and bus, so they do not depend on the
 * /dev number. Opening runs a fresh listing and compares paths. The cache is shared between calls
 * and is used under the enumerator's mutex.
 */
#include "platform/capture/v4l2_devices.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "platform/capture/text.h"
#include "platform/capture/v4l2_camera.h"

namespace capture::v4l2 {
namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string parent_dir(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Skips the five letters of "video"; the caller has already checked that a digit follows.
int node_number(const std::string& name) { return std::atoi(name.c_str() + 5); }

// Turns a frame interval in seconds into 100 ns units: 1/30 becomes 10000000 / 30 = 333333. The
// product is taken in 64 bits, as a 32-bit one would overflow for large numerators. A zero
// denominator gives 0, which formats() treats as no interval.
int64_t interval_of(const v4l2_fract& f) { return f.denominator ? int64_t(f.numerator) * 10000000 / f.denominator : 0; }

int frame_format(uint32_t pixelformat) {
    return pixelformat == V4L2_PIX_FMT_MJPEG ? kMjpg : pixelformat == V4L2_PIX_FMT_YUYV ? kYuy2 : 0;
}

}  // namespace

std::vector<VideoCaps> Enumerator::formats(int fd) {
    std::vector<VideoCaps> caps;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // V4L2 enumerations are walked by raising the index until the ioctl fails; this loop and the
    // two inside it end that way.
    for (desc.index = 0; kernel_.ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const int format = frame_format(desc.pixelformat);
        if (!format)
            continue;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; kernel_.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
            } else {
                // A stepwise or continuous range is described by a single entry, so its smallest
                // and largest sizes stand for it and the walk stops.
                sizes.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
                sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
                break;
            }
        }
        for (auto [width, height] : sizes) {
            VideoCaps cap{format, int(width), int(height), 0, 0, 0};
            v4l2_frmivalenum ival{};
            ival.pixel_format = desc.pixelformat;
            ival.width = width;
            ival.height = height;
            for (ival.index = 0; kernel_.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
                if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
                    // The smallest interval is the highest frame rate, and a range takes it as its
                    // default.
                    cap.min_interval = interval_of(ival.stepwise.min);
                    cap.max_interval = interval_of(ival.stepwise.max);
                    cap.interval = cap.min_interval;
                    break;
                }
                const int64_t interval = interval_of(ival.discrete);
                // The first interval the driver lists becomes the default, whatever its size.
                if (ival.index == 0)
                    cap.interval = interval;
                if (interval > 0) {
                    // Zero means no minimum yet, so the first valid interval must replace it
                    // rather than be compared with it. Intervals 1/30 and 1/15 give a minimum of
                    // 333333 and a maximum of 666666.
                    cap.min_interval = cap.min_interval ? std::min(cap.min_interval, interval) : interval;
                    cap.max_interval = std::max(cap.max_interval, interval);
                }
            }
            caps.push_back(cap);
        }
    }
    return caps;
}

Enumerator::Probe Enumerator::probe(const std::string& dev) {
    Probe p;
    const int fd = kernel_.open(dev);
    if (fd < 0)
        return p;
    // Set before the capability query, so a node that opens but fails the query is cached as a
    // non-capture node and not probed at every listing.
    p.opened = true;
    v4l2_capability cap{};
    if (kernel_.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // The capabilities field covers the whole physical device, while device_caps covers this
        // node. Without the distinction, a camera's metadata node would pass for a capture node.
        const uint32_t caps = cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
        p.capture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
        p.card = reinterpret_cast<const char*>(cap.card);
        p.driver = reinterpret_cast<const char*>(cap.driver);
        p.bus_info = reinterpret_cast<const char*>(cap.bus_info);
        if (p.capture)
            p.caps = formats(fd);
    }
    kernel_.close(fd);
    return p;
}

std::vector<Node> Enumerator::nodes() {
    std::vector<std::string> names;
    for (const std::string& name : kernel_.list_dir("/dev"))
        if (name.rfind("video", 0) == 0 && name.size() > 5 && std::isdigit(static_cast<unsigned char>(name[5])))
            names.push_back(name);
    // Compares numbers, since as text video10 would come before video2. The order also decides
    // which node gets which ordinal below.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return node_number(a) < node_number(b); });

    // Held through the probes as well, so two concurrent listings cannot probe and replace the
    // same cache entry at once.
    std::lock_guard lock(mutex_);
    std::vector<Node> nodes;
    std::map<std::string, int> ordinals;
    for (const std::string& name : names) {
        Node node;
        node.dev = "/dev/" + name;
        const std::string sys_dir = kernel_.real_path("/sys/class/video4linux/" + name + "/device");
        std::string text;
        if (!sys_dir.empty() && kernel_.read_file(sys_dir + "/bInterfaceNumber", &text)) {
            // sysfs writes the interface number in hexadecimal; strtol stops at the trailing
            // newline.
            node.interface = int(std::strtol(text.c_str(), nullptr, 16));
            node.usb_dir = parent_dir(sys_dir);
        }
        std::string identity = sys_dir;
        // The device number tells apart two cameras plugged one after the other into the same
        // port, whose sysfs folder is the same.
        if (!node.usb_dir.empty() && kernel_.read_file(node.usb_dir + "/devnum", &text))
            identity += "#" + trimmed(text);
        auto cached = cache_.find(name);
        // Probes again when the node is new, its identity changed, it has no identity to compare,
        // or it could not be opened last time.
        if (cached == cache_.end() || cached->second.first != identity || identity.empty() ||
            !cached->second.second.opened)
            cached = cache_.insert_or_assign(name, std::make_pair(identity, probe(node.dev))).first;
        Probe& p = cached->second.second;
        // Skipped before an ordinal is taken, so non-capture nodes on the same interface do not
        // shift the numbering.
        if (!p.capture)
            continue;
        char path[256];
        if (!node.usb_dir.empty()) {
            if (kernel_.read_file(node.usb_dir + "/idVendor", &text))
                p.vendor = int(std::strtol(text.c_str(), nullptr, 16));
            if (kernel_.read_file(node.usb_dir + "/idProduct", &text))
                p.product = int(std::strtol(text.c_str(), nullptr, 16));
            // Counts capture nodes sharing one interface folder, starting at 0 in every listing.
            // Vendor 1234, product 5678, interface 0 in folder 1-2 gives
            // "usb#vid_1234&pid_5678&mi_00#1-2&0#v4l2" for the first.
            const int n = ordinals[sys_dir]++;
            std::snprintf(path, sizeof path, "usb#vid_%04x&pid_%04x&mi_%02x#%s&%d#v4l2", p.vendor, p.product,
                          node.interface, base_name(node.usb_dir).c_str(), n);
        } else {
            const int n = ordinals[p.driver + "#" + p.bus_info]++;
            std::snprintf(path, sizeof path, "v4l2#%s#%s&%d#v4l2", p.driver.c_str(), p.bus_info.c_str(), n);
        }
        node.info = {utf16(p.card), utf16(path), p.caps};
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The path is matched against a new listing, so a camera that came back under another /dev number
// is still found if its path is unchanged.
int open_camera(Enumerator& enumerator, const std::u16string& path, std::shared_ptr<Device>* device) {
    for (const Node& node : enumerator.nodes())
        if (node.info.path == path)
            return V4l2Camera::open(enumerator.kernel(), node, device);
    return ENODEV;
}

}  // namespace capture::v4l2
