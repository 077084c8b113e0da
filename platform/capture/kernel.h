// The thin seam between the V4L2 and ALSA backends and the system: every file,
// ioctl, mmap, poll and ALSA call goes through here, so that tests script a
// fake kernel and fixture trees in place of hardware. Results follow the
// kernel's convention: 0 or a count on success, -errno on failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct AlsaPcm {
    std::string id;    // what pcm_open takes, e.g. "plughw:1,0"
    std::string card;  // card name
    std::string name;  // the PCM's own name
};

class Kernel {
public:
    virtual ~Kernel() = default;

    // Files and sysfs.
    virtual std::vector<std::string> list_dir(const std::string& path) = 0;
    virtual bool read_file(const std::string& path, std::string* content) = 0;
    virtual std::string real_path(const std::string& path) = 0;

    // Device nodes.
    virtual int open(const std::string& path) = 0;  // read-write, non-blocking
    virtual void close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(int fd, size_t length, int64_t offset) = 0;  // null on failure
    virtual void munmap(void* address, size_t length) = 0;
    // Waits for `fd` or a wake-up; returns the fd's poll events (0 for a
    // wake-up or time-out) or -errno.
    virtual int poll(int fd, int wake_fd, int timeout_ms) = 0;
    virtual int make_wake_fd() = 0;
    virtual void wake(int wake_fd) = 0;

    // ALSA capture.
    virtual std::vector<AlsaPcm> capture_pcms() = 0;
    virtual int pcm_open(const std::string& id, void** pcm) = 0;
    virtual void pcm_close(void* pcm) = 0;
    // 0 when the PCM takes interleaved S16_LE at this channel count and rate.
    virtual int pcm_test(void* pcm, int channels, int rate) = 0;
    virtual int pcm_setup(void* pcm, int channels, int rate, unsigned long period_frames) = 0;
    virtual int pcm_start(void* pcm) = 0;
    virtual void pcm_drop(void* pcm) = 0;
    // Frames read, or -errno; waits up to `timeout_ms` for data first.
    virtual long pcm_read(void* pcm, int16_t* buffer, unsigned long frames, int timeout_ms) = 0;
    // Frames captured and still waiting to be read (0 when unknown).
    virtual long pcm_waiting(void* pcm) = 0;
    // Recovers from an overrun or suspend and leaves the PCM capturing again.
    virtual int pcm_recover(void* pcm, int error) = 0;
};

// The real system.
Kernel& system_kernel();

}  // namespace capture
