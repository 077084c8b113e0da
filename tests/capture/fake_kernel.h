// A scripted kernel: sysfs files and links, V4L2 nodes with formats, controls,
// extension units and a queue of frames, and ALSA capture PCMs.
#pragma once
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/capture/kernel.h"

namespace fake {

// Intervals are seconds per frame, as V4L2 gives them: {1, 30} is 30 frames a second and {1001,
// 30000} is 29.97.
struct Size {
    uint32_t width, height;
    std::vector<v4l2_fract> intervals;
};

struct Format {
    uint32_t pixelformat;
    std::vector<Size> sizes;
    bool stepwise = false;  // sizes[0] and sizes[1] are min and max
};

// Kept as long and narrowed to 32 bits when an ioctl answers, so values must fit an int32_t.
struct Control {
    long min, max, step, def, value;
};

// One DQBUF's outcome: a frame, or an error at DQBUF, or poll events.
struct Step {
    // A step is seen twice: poll returns the poll_events of the front step and leaves it there,
    // then DQBUF takes it off. A step with only dqbuf_error set still polls as readable, so the
    // reader gets as far as the dequeue.
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;
    timeval timestamp{};
    int dqbuf_error = 0;  // -errno
    short poll_events = POLLIN;
};

// The defaults are a free UVC camera that accepts every request. The error fields hold a negative
// errno that the matching call returns, and 0 lets the call succeed.
struct Node {
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::string card = "Camera", driver = "uvcvideo", bus_info = "usb-0000:00:14.0-2.3";
    std::vector<Format> formats;
    int open_error = 0, s_fmt_error = 0, streamon_error = 0, uvc_error = 0;
    // A test may preset bytesperline to get padded rows, as S_FMT raises it but does not lower it.
    v4l2_pix_format pix{};
    v4l2_fract timeperframe{1, 30};
    bool parm_follows_request = true;  // G_PARM answers what S_PARM asked
    std::map<uint32_t, Control> controls;
    std::vector<uvc_xu_control_query> xu_queries;
    std::vector<std::vector<uint8_t>> xu_payloads;
    std::deque<Step> script;
};

// The test thread scripts and inspects this object while the capture side calls it. mutex_ guards
// the scripts, descriptors and buffer queue, and cond_ wakes a reader waiting in poll or pcm_read.
// The plain maps of files, links and nodes are to be filled before a stream runs. The buffer
// queue, the buffers and the wake flag are shared by all nodes, so only one node can stream at a
// time.
class Kernel final : public capture::Kernel {
public:
    std::map<std::string, std::string> files;  // sysfs path -> content
    std::map<std::string, std::string> links;  // path -> resolved path
    std::map<std::string, Node> nodes;         // "/dev/videoN" -> node
    std::vector<std::pair<uint32_t, long>> set_controls;

    // Counts attempts, including those that fail, so a test can tell whether a node was touched at
    // all.
    int opens = 0;
    std::set<int> open_fds;
    int stale_ioctls = 0;  // calls on an fd that is not open
    std::vector<uint32_t> s_parm_intervals;  // numerators asked (denominator 10^7)
    // Mappings less unmappings, so 0 after a stream means that every buffer was given back.
    size_t mapped = 0;

    std::vector<capture::AlsaPcm> pcms;
    int pcm_open_error = 0;
    std::set<std::pair<int, int>> pcm_modes;  // supported (channels, rate)
    std::deque<long> pcm_script;              // results of pcm_read; frames or -errno
    // These two are atomic because they are used without mutex_ by the test and by the capture
    // calls.
    std::atomic<int> pcm_recovered{0};
    std::atomic<long> pcm_backlog{0};          // frames pcm_waiting reports
    bool pcm_is_open = false;
    std::pair<int, int> pcm_mode;

    // Adds a step and wakes a waiting poll.
    void push(const std::string& dev, Step step) {
        std::lock_guard lock(mutex_);
        // A device name that is not in nodes yet gets a default node here.
        nodes[dev].script.push_back(std::move(step));
        cond_.notify_all();
    }
    void push_pcm(long result) {
        std::lock_guard lock(mutex_);
        pcm_script.push_back(result);
        cond_.notify_all();
    }
    size_t open_fd_count() {
        std::lock_guard lock(mutex_);
        return open_fds.size();
    }
    size_t mapped_buffers() {
        std::lock_guard lock(mutex_);
        return mapped;
    }

    std::vector<std::string> list_dir(const std::string& path) override {
        std::vector<std::string> names;
        // Only /dev has entries. The keys are full paths, so substr(5) cuts "/dev/" and
        // "/dev/video0" gives "video0". The map yields them in string order, with video10 before
        // video2.
        if (path == "/dev")
            for (const auto& [dev, node] : nodes)
                names.push_back(dev.substr(5));
        return names;
    }
    bool read_file(const std::string& path, std::string* content) override {
        const auto it = files.find(path);
        if (it == files.end())
            return false;
        *content = it->second;
        return true;
    }
    std::string real_path(const std::string& path) override {
        const auto it = links.find(path);
        return it == links.end() ? "" : it->second;
    }

    int open(const std::string& path) override {
        std::lock_guard lock(mutex_);
        ++opens;
        const auto it = nodes.find(path);
        if (it == nodes.end())
            return -ENOENT;
        if (it->second.open_error)
            return it->second.open_error;
        // Numbers only go up and are not used again. A call on a closed descriptor is thus counted
        // in stale_ioctls and cannot land on a node opened later.
        const int fd = next_fd_++;
        fd_nodes_[fd] = path;
        open_fds.insert(fd);
        return fd;
    }
    void close(int fd) override {
        std::lock_guard lock(mutex_);
        open_fds.erase(fd);
    }
    void* mmap(int, size_t length, int64_t offset) override {
        std::lock_guard lock(mutex_);
        ++mapped;
        // The offset is the buffer index that QUERYBUF handed out. The storage belongs to buffers_
        // and outlives munmap, which only lowers the count.
        buffers_[size_t(offset)].assign(length, 0);
        return buffers_[size_t(offset)].data();
    }
    void munmap(void*, size_t) override {
        std::lock_guard lock(mutex_);
        --mapped;
    }
    // Only a token: wake and poll share woken_ and ignore the number.
    int make_wake_fd() override { return 1000; }
    void wake(int) override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cond_.notify_all();
    }
    int poll(int fd, int, int timeout_ms) override {
        std::unique_lock lock(mutex_);
        Node* node = node_of(fd);
        if (!node)
            return -EBADF;
        // A step counts as ready only while the reader has a buffer queued, which holds for error
        // steps too. With no buffer queued the wait runs to its time-out, however many steps are
        // scripted.
        cond_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [&] { return woken_ || (!node->script.empty() && !queued_.empty()); });
        // The flag is cleared here, so one wake ends one poll. A wake that comes before the poll
        // is kept for it, and it goes ahead of a frame that is ready. The result 0 looks the same
        // as a time-out.
        if (woken_) {
            woken_ = false;
            return 0;
        }
        return node->script.empty() || queued_.empty() ? 0 : node->script.front().poll_events;
    }

    // Failures come back as -errno, not as -1 with errno set. The lock is held throughout, so a
    // step is dequeued and copied as a whole.
    int ioctl(int fd, unsigned long request, void* arg) override {
        std::lock_guard lock(mutex_);
        Node* node = node_of(fd);
        if (!node) {
            ++stale_ioctls;
            return -EBADF;
        }
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            *cap = {};
            copy(cap->card, node->card);
            copy(cap->driver, node->driver);
            copy(cap->bus_info, node->bus_info);
            // This flag tells the reader that device_caps is filled in. That field describes the
            // single node, which is how a metadata node is told from the capture node of the same
            // camera.
            cap->capabilities = node->caps | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = node->caps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // Callers count the index up from 0 until -EINVAL ends the list.
            if (d->index >= node->formats.size())
                return -EINVAL;
            d->pixelformat = node->formats[d->index].pixelformat;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            const Format* f = format(*node, s->pixel_format);
            // A stepwise format has one answer, at index 0, while a discrete one has an answer for
            // each size.
            if (!f || (f->stepwise ? s->index > 0 : s->index >= f->sizes.size()))
                return -EINVAL;
            if (f->stepwise) {
                s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                // The order is smallest, largest and step, first for the width and then for the
                // height.
                s->stepwise = {f->sizes[0].width, f->sizes[1].width, 16, f->sizes[0].height, f->sizes[1].height, 16};
            } else {
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete = {f->sizes[s->index].width, f->sizes[s->index].height};
            }
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* i = static_cast<v4l2_frmivalenum*>(arg);
            const Format* f = format(*node, i->pixel_format);
            // Only exact sizes match, so a stepwise format has intervals just at its smallest and
            // largest size. An unknown pixel format gives an empty list and ends in -EINVAL.
            for (const Size& s : f ? f->sizes : std::vector<Size>{})
                if (s.width == i->width && s.height == i->height && i->index < s.intervals.size()) {
                    i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                    i->discrete = s.intervals[i->index];
                    return 0;
                }
            return -EINVAL;
        }
        case VIDIOC_G_FMT:
            static_cast<v4l2_format*>(arg)->fmt.pix = node->pix;
            return 0;
        case VIDIOC_S_FMT: {
            if (node->s_fmt_error)
                return node->s_fmt_error;
            const v4l2_pix_format& want = static_cast<v4l2_format*>(arg)->fmt.pix;
            // The node takes any format and size asked for. The caller's struct is left as it was,
            // so the row length in force is read with G_FMT.
            node->pix.pixelformat = want.pixelformat;
            node->pix.width = want.width;
            node->pix.height = want.height;
            // Two bytes a pixel is the least: width 640 needs 1280, and a preset 1344 stays.
            if (node->pix.bytesperline < want.width * 2)
                node->pix.bytesperline = want.width * 2;
            return 0;
        }
        case VIDIOC_G_PARM:
            static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe = node->timeperframe;
            return 0;
        case VIDIOC_S_PARM: {
            const v4l2_fract t = static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe;
            // Recorded even when the node keeps its own rate, so request and outcome can be
            // checked apart.
            s_parm_intervals.push_back(t.numerator);
            if (node->parm_follows_request)
                node->timeperframe = t;
            return 0;
        }
        case VIDIOC_REQBUFS:
            // Drops what an earlier stream left in the queue. The script stays, so steps pushed
            // before the stream starts are still delivered.
            queued_.clear();
            return 0;
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            // For 1280-byte rows and 480 lines this is 614400 + 4096 = 618496 bytes. A scripted
            // frame must fit, because DQBUF copies all of it.
            b->length = node->pix.bytesperline * node->pix.height + 4096;
            // mmap uses this offset as its key into buffers_, and DQBUF uses the index, so the two
            // must be equal.
            b->m.offset = b->index;
            return 0;
        }
        case VIDIOC_QBUF:
            queued_.push_back(static_cast<v4l2_buffer*>(arg)->index);
            return 0;
        case VIDIOC_DQBUF: {
            if (node->script.empty() || queued_.empty())
                return -EAGAIN;
            Step step = std::move(node->script.front());
            // The step is used up even when it fails. Its buffer is not: an error returns before
            // queued_ is touched.
            node->script.pop_front();
            if (step.dqbuf_error)
                return step.dqbuf_error;
            auto* b = static_cast<v4l2_buffer*>(arg);
            // Buffers are filled in the order they were queued, and the index tells the reader
            // which mapping holds the frame.
            b->index = queued_.front();
            queued_.pop_front();
            std::copy(step.bytes.begin(), step.bytes.end(), buffers_[b->index].begin());
            b->bytesused = uint32_t(step.bytes.size());
            b->flags = step.flags;
            b->timestamp = step.timestamp;
            return 0;
        }
        case VIDIOC_STREAMON:
            return node->streamon_error;
        case VIDIOC_STREAMOFF:
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            const auto it = node->controls.find(q->id);
            if (it == node->controls.end())
                return -EINVAL;
            q->minimum = int32_t(it->second.min);
            q->maximum = int32_t(it->second.max);
            q->step = int32_t(it->second.step);
            q->default_value = int32_t(it->second.def);
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            const auto it = node->controls.find(c->id);
            if (it == node->controls.end())
                return -EINVAL;
            c->value = int32_t(it->second.value);
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            const auto it = node->controls.find(c->id);
            if (it == node->controls.end())
                return -EINVAL;
            // Stored and logged with no range check, so a test sees the very value that the device
            // sent.
            it->second.value = c->value;
            set_controls.emplace_back(c->id, c->value);
            return 0;
        }
        case UVCIOC_CTRL_QUERY: {
            if (node->uvc_error)
                return node->uvc_error;
            auto* q = static_cast<uvc_xu_control_query*>(arg);
            node->xu_queries.push_back(*q);
            // The query just recorded points into the caller's memory, so the bytes are copied
            // while that is valid. For UVC_GET_CUR they are what the caller's buffer held, as
            // nothing is written back.
            node->xu_payloads.emplace_back(q->data, q->data + q->size);
            return 0;
        }
        default:
            // The errno Linux gives for a request that a device does not know.
            return -ENOTTY;
        }
    }

    std::vector<capture::AlsaPcm> capture_pcms() override { return pcms; }
    // Any name opens, and the handle is this object, which the other PCM calls ignore. pcms only
    // feeds the list.
    int pcm_open(const std::string&, void** pcm) override {
        if (pcm_open_error)
            return pcm_open_error;
        pcm_is_open = true;
        *pcm = this;
        return 0;
    }
    void pcm_close(void*) override { pcm_is_open = false; }
    int pcm_test(void*, int channels, int rate) override {
        return pcm_modes.count({channels, rate}) ? 0 : -EINVAL;
    }
    int pcm_setup(void*, int channels, int rate, unsigned long) override {
        pcm_mode = {channels, rate};
        return 0;
    }
    int pcm_start(void*) override { return 0; }
    void pcm_drop(void*) override {}
    long pcm_read(void*, int16_t* buffer, unsigned long frames, int timeout_ms) override {
        std::unique_lock lock(mutex_);
        // Only push_pcm ends this wait early. wake() has no effect on it, so a stop may take up to
        // timeout_ms to be noticed here.
        if (!cond_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !pcm_script.empty(); }))
            return 0;
        const long r = pcm_script.front();
        pcm_script.pop_front();
        // A negative result skips the loop and is returned as the error.
        for (long i = 0; i < r && i < long(frames); ++i)
            buffer[i] = int16_t(i);
        return r;
    }
    long pcm_waiting(void*) override { return pcm_backlog; }
    int pcm_recover(void*, int) override {
        ++pcm_recovered;
        return 0;
    }

private:
    template <size_t N>
    static void copy(uint8_t (&to)[N], const std::string& from) {
        // Cuts the text to N - 1 bytes and writes no terminator. QUERYCAP clears the struct
        // beforehand, and that leaves the zero at the end.
        from.copy(reinterpret_cast<char*>(to), N - 1);
    }
    static const Format* format(const Node& node, uint32_t pixelformat) {
        for (const Format& f : node.formats)
            if (f.pixelformat == pixelformat)
                return &f;
        return nullptr;
    }
    // Call with mutex_ held. fd_nodes_ remembers closed descriptors, so open_fds decides whether
    // the number still counts. The pointer stays good while nodes are added, as a std::map does
    // not move its elements.
    Node* node_of(int fd) {
        const auto it = fd_nodes_.find(fd);
        return it == fd_nodes_.end() || !open_fds.count(fd) ? nullptr : &nodes[it->second];
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    int next_fd_ = 10;
    std::map<int, std::string> fd_nodes_;
    std::map<size_t, std::vector<uint8_t>> buffers_;
    std::deque<uint32_t> queued_;
    bool woken_ = false;
};

}  // namespace fake
