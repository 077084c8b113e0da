/*
 * Implements the Kernel interface with the real system: directory and file reads, device nodes, an
 * eventfd for wake-ups, and ALSA capture. File descriptor calls that can fail report a negative
 * errno, matching the negative codes ALSA returns, so callers test both the same way. A PCM is
 * opened, tested or set up, started and then read; pcm_recover brings it back after a read error.
 * PCM handles travel as void pointers and are cast back here.
 */
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/capture/kernel.h"

namespace capture {
namespace {

// Must wrap the system call directly, because another call in between could overwrite errno.
int errno_result(int r) { return r < 0 ? -errno : r; }

// Narrows `hw` to interleaved S16_LE with `channels` channels.
int interleaved_s16(snd_pcm_t* p, snd_pcm_hw_params_t* hw, int channels) {
    // Starts again from everything the device supports, so `hw` may hold anything before. The
    // first step that fails skips the rest and its code is returned.
    int r = snd_pcm_hw_params_any(p, hw);
    if (r >= 0)
        r = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (r >= 0)
        r = snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_S16_LE);
    if (r >= 0)
        r = snd_pcm_hw_params_set_channels(p, hw, unsigned(channels));
    return r;
}

class SystemKernel final : public Kernel {
public:
    // Names starting with a dot are left out, which covers "." and "..". A directory that cannot
    // be opened gives an empty list, and the order is whatever readdir yields.
    std::vector<std::string> list_dir(const std::string& path) override {
        std::vector<std::string> names;
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.emplace_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    bool read_file(const std::string& path, std::string* content) override {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        // Reads to the end of the data instead of trusting a file size, since sysfs files often
        // report a size that differs from their content. An empty file still counts as read.
        std::stringstream s;
        s << in.rdbuf();
        *content = s.str();
        return true;
    }

    std::string real_path(const std::string& path) override {
        char resolved[PATH_MAX];
        // A path that does not resolve, such as a dangling link, gives an empty string.
        return realpath(path.c_str(), resolved) ? resolved : "";
    }

    int open(const std::string& path) override {
        // Non-blocking mode makes dequeueing from an empty queue return EAGAIN instead of hanging
        // the stream, which waits in poll.
        return errno_result(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    }

    void close(int fd) override { ::close(fd); }

    int ioctl(int fd, unsigned long request, void* arg) override {
        // A signal can interrupt the call before it is done, so EINTR repeats it and callers never
        // see that code.
        int r;
        do
            r = ::ioctl(fd, request, arg);
        while (r < 0 && errno == EINTR);
        return errno_result(r);
    }

    void* mmap(int fd, size_t length, int64_t offset) override {
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return p == MAP_FAILED ? nullptr : p;
    }

    void munmap(void* address, size_t length) override { ::munmap(address, length); }

    // Returns the events of `fd` alone. Zero stands for a timeout, a signal or a bare wake-up, so
    // the caller has to check its own stop condition after each return.
    int poll(int fd, int wake_fd, int timeout_ms) override {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout_ms);
        if (r < 0)
            return errno == EINTR ? 0 : -errno;
        if (fds[1].revents & POLLIN) {  // consume the wake-up, so the next stream waits again
            uint64_t count;
            // One read resets the eventfd counter to zero, however many wakes were added to it.
            [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
        }
        return fds[0].revents;
    }

    // Non-blocking, so reading a counter that is already zero returns at once.
    int make_wake_fd() override { return errno_result(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

    void wake(int wake_fd) override {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
    }

    std::vector<AlsaPcm> capture_pcms() override {
        std::vector<AlsaPcm> pcms;
        // Both ALSA iterators start from -1 and set the index back to -1 after the last entry,
        // which ends the loops.
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            snd_ctl_t* ctl = nullptr;
            const std::string hw = "hw:" + std::to_string(card);
            // A card that cannot be opened is skipped, and the others are still listed.
            if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0)
                continue;
            snd_ctl_card_info_t* card_info;
            snd_ctl_card_info_alloca(&card_info);
            const std::string card_name =
                snd_ctl_card_info(ctl, card_info) == 0 ? snd_ctl_card_info_get_name(card_info) : hw;
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
                snd_pcm_info_t* info;
                snd_pcm_info_alloca(&info);
                snd_pcm_info_set_device(info, unsigned(device));
                snd_pcm_info_set_subdevice(info, 0);
                snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
                // The query fails for a device without a capture stream, which keeps playback-only
                // devices out. Card 1, device 0 gets the id "plughw:1,0"; the plug layer converts
                // formats the hardware lacks.
                if (snd_ctl_pcm_info(ctl, info) == 0)
                    pcms.push_back({"plughw:" + std::to_string(card) + "," + std::to_string(device), card_name,
                                    snd_pcm_info_get_name(info)});
            }
            snd_ctl_close(ctl);
        }
        return pcms;
    }

    int pcm_open(const std::string& id, void** pcm) override {
        snd_pcm_t* handle = nullptr;
        const int r = snd_pcm_open(&handle, id.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        *pcm = handle;
        return r;
    }

    void pcm_close(void* pcm) override { snd_pcm_close(static_cast<snd_pcm_t*>(pcm)); }

    // Only narrows a local parameter set and never installs it, so several combinations can be
    // tried on one open PCM.
    int pcm_test(void* pcm, int channels, int rate) override {
        auto* p = static_cast<snd_pcm_t*>(pcm);
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        int r = interleaved_s16(p, hw, channels);
        if (r >= 0)
            r = snd_pcm_hw_params_test_rate(p, hw, unsigned(rate), 0);
        return r < 0 ? r : 0;
    }

    int pcm_setup(void* pcm, int channels, int rate, unsigned long period_frames) override {
        auto* p = static_cast<snd_pcm_t*>(pcm);
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_uframes_t period = period_frames;
        int r = interleaved_s16(p, hw, channels);
        if (r >= 0)
            r = snd_pcm_hw_params_set_rate(p, hw, unsigned(rate), 0);
        if (r >= 0)
            r = snd_pcm_hw_params_set_period_size_near(p, hw, &period, nullptr);
        if (r >= 0)
            r = snd_pcm_hw_params(p, hw);
        return r < 0 ? r : 0;
    }

    int pcm_start(void* pcm) override {
        auto* p = static_cast<snd_pcm_t*>(pcm);
        // A dropped stream cannot be started directly; preparing it first makes a restart work.
        const int r = snd_pcm_prepare(p);
        return r < 0 ? r : snd_pcm_start(p);
    }

    void pcm_drop(void* pcm) override { snd_pcm_drop(static_cast<snd_pcm_t*>(pcm)); }

    // Counts are in frames, so `buffer` needs room for `frames` times the channel count. Zero
    // means no data within the timeout, and a negative value is an ALSA error that can be passed
    // to pcm_recover.
    long pcm_read(void* pcm, int16_t* buffer, unsigned long frames, int timeout_ms) override {
        auto* p = static_cast<snd_pcm_t*>(pcm);
        const int ready = snd_pcm_wait(p, timeout_ms);
        if (ready < 0)
            return ready;
        if (ready == 0)
            return 0;
        const snd_pcm_sframes_t n = snd_pcm_readi(p, buffer, frames);
        return n == -EAGAIN ? 0 : long(n);
    }

    long pcm_waiting(void* pcm) override {
        // An error counts as nothing waiting here; the next read reports it.
        const snd_pcm_sframes_t n = snd_pcm_avail_update(static_cast<snd_pcm_t*>(pcm));
        return n > 0 ? long(n) : 0;
    }

    // Recovery re-prepares the stream, and a prepared capture stream does not
    // start by itself: waiting on it would wait for ever.
    int pcm_recover(void* pcm, int error) override {
        auto* p = static_cast<snd_pcm_t*>(pcm);
        const int r = snd_pcm_recover(p, error, 1);
        if (r < 0 || snd_pcm_state(p) != SND_PCM_STATE_PREPARED)
            return r;
        return snd_pcm_start(p);
    }
};

}  // namespace

Kernel& system_kernel() {
    static SystemKernel kernel;
    return kernel;
}

}  // namespace capture
