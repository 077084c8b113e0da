/*
 * Lists the entries of a Rig and plays them as Device objects. Opening one finds its entry, claims
 * its id in a set shared by the whole process and builds a RigCamera or RigMicrophone around a
 * copy of the entry. On the stream's thread, run_stream() waits on a Pacer for each due time,
 * makes a picture or a block of tone, holds it back if the rig asks for that, and hands it to the
 * sink with the time it was due. The claim ends with the device, whose destructor first shuts the
 * stream down.
 */
#include "platform/capture/rig_devices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <set>

#include "platform/capture/rig_picture.h"
#include "platform/capture/text.h"
#include "platform/win/clock.h"

namespace capture::rig {
namespace {


// Rig devices held open by any handle of this process: a second open is busy,
// as a real camera held by another program is.
class OpenDevices {
public:
    bool claim(const std::string& id) {
        std::lock_guard lock(mutex_);
        // The test and the claim are one step under the lock, so of two threads opening the same
        // device only one gets true.
        return ids_.insert(id).second;
    }
    void release(const std::string& id) {
        std::lock_guard lock(mutex_);
        ids_.erase(id);
    }

private:
    std::mutex mutex_;
    std::set<std::string> ids_;
};

// A local static is built once, on first use, even when several threads open devices together.
OpenDevices& open_devices() {
    static OpenDevices devices;
    return devices;
}

// Common to rig cameras and microphones: the claim on the device, the time of
// opening for the "lost after" fault, and the look back into the rig file.
class RigDevice : public Device {
protected:
    // Expects the id to be claimed already, which open_rig_device() does; the destructor gives it
    // back.
    RigDevice(std::string id, std::string rig_file, int lost_after_ms, Lateness late)
        : id_(std::move(id)), rig_file_(std::move(rig_file)), lost_after_ms_(lost_after_ms), late_(late),
          opened_ms_(platform::monotonic_ms()) {}
    ~RigDevice() override { open_devices().release(id_); }

    // The time runs from opening, not from the start of a stream, and a limit of 0 turns the fault
    // off.
    bool gone() const {
        return lost_after_ms_ > 0 && platform::monotonic_ms() - opened_ms_ >= lost_after_ms_;
    }
    // True while the rig file still lists a device with this id.
    template <typename Match>
    bool still_listed(Match match) const {
        // With no rig file there is no list the device could drop out of. Otherwise the file is
        // read again on each call, and one that fails to load counts as the device being gone.
        if (rig_file_.empty())
            return true;
        Rig rig;
        return load(rig_file_, &rig) && match(rig);
    }

    // Holds the stream's `number`th frame back when the rig makes it late;
    // false when the stream is asked to stop meanwhile.
    bool hold_if_late(uint64_t number, const StopSignal& signal) const {
        // Numbers start at 0, so with an "every" of 3 the frames 2, 5 and 8 are held. The pacer's
        // schedule is not moved by the hold.
        if (late_.every <= 0 || late_.ms <= 0 || (number + 1) % uint64_t(late_.every) != 0)
            return !signal.stopping();
        return signal.sleep_ms(late_.ms);
    }
    int lag_ms() const { return late_.lag_ms; }

    const std::string id_;

private:
    const std::string rig_file_;
    const int lost_after_ms_;
    const Lateness late_;
    const int64_t opened_ms_;
};

// Paces a stream on the monotonic clock (the steady clock here) and keeps the
// time each frame is due, which is its capture time. A consumer that falls
// behind by a frame or less gets the frames due meanwhile at once with their
// own times; one that falls further behind gets no burst, the schedule
// starting afresh. A lag hands every frame on that long after it is due.
class Pacer {
public:
    Pacer(int64_t period_ns, int lag_ms)
        : period_(period_ns), lag_(std::chrono::milliseconds(lag_ms)), next_(std::chrono::steady_clock::now()) {}
    bool wait(const StopSignal& signal) {
        // A period of zero means unpaced: each call returns without waiting, the lag is ignored,
        // and the present moment counts as the due time.
        if (period_.count() <= 0) {
            next_ = std::chrono::steady_clock::now();
            return !signal.stopping();
        }
        // Stepping from the last due time, not from now, keeps small delays from adding up.
        next_ += period_;
        const auto now = std::chrono::steady_clock::now();
        // With a period of 33 ms and no lag, a frame due at 100 is kept when it is now 120, since
        // 100 is not below 87. At 140 it is below 107, so the schedule restarts with 140 as the
        // due time.
        if (next_ + lag_ < now - period_)
            next_ = now - lag_;
        return signal.sleep_until(next_ + lag_);
    }
    // When the frame last waited for was due, in milliseconds.
    int64_t due_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(next_.time_since_epoch()).count();
    }

private:
    std::chrono::nanoseconds period_;
    std::chrono::milliseconds lag_;
    std::chrono::steady_clock::time_point next_;
};

class RigCamera final : public RigDevice {
public:
    RigCamera(const Camera& camera, std::string id, std::string rig_file)
        : RigDevice(std::move(id), std::move(rig_file), camera.lost_after_ms, camera.late), camera_(camera) {
        // front() needs at least one format, which open_camera() checks before it builds a camera.
        const Format& first = camera_.formats.front();
        mode_ = {first.format, first.width, first.height, first.intervals.empty() ? 0 : first.intervals[0]};
    }
    // Must happen here and not in a base destructor: the stream thread uses this class's members,
    // and by then end_stream() would no longer reach this override.
    ~RigCamera() override { shutdown(); }

    int get_video_mode(VideoMode* mode) override {
        *mode = mode_;
        return 0;
    }

    // Like a UVC camera: the nearest interval that the size offers.
    int set_video_mode(const VideoMode& wanted) override {
        // A wanted interval of zero or less asks for the one nearest the current interval. With
        // 333333 and 666666 on offer, 400000 selects 333333; on a tie the one listed first stays.
        const int64_t target = wanted.interval > 0 ? wanted.interval : mode_.interval;
        int64_t best = -1;
        for (const Format& f : camera_.formats) {
            if (f.format != wanted.format || f.width != wanted.width || f.height != wanted.height)
                continue;
            for (int64_t interval : f.intervals)
                if (interval > 0 && (best < 0 || std::llabs(interval - target) < std::llabs(best - target)))
                    best = interval;
        }
        // Still -1 when no format has this size or none of its intervals is positive; the current
        // mode is then kept.
        if (best < 0)
            return EINVAL;
        mode_ = {wanted.format, wanted.width, wanted.height, best};
        return 0;
    }

    bool has_controls() const override { return true; }

    int control_range(ControlSet set, int property, ControlRange* range) override {
        const Control* c = control(set, property);
        if (!c)
            return EINVAL;
        *range = c->range;
        return 0;
    }

    int control_get(ControlSet set, int property, long* value, long* flags) override {
        const Control* c = control(set, property);
        if (!c)
            return EINVAL;
        *value = c->value;
        *flags = c->flags;
        return 0;
    }

    int control_set(ControlSet set, int property, long value, long flags) override {
        Control* c = control(set, property);
        if (!c)
            return EINVAL;
        c->flags = flags & kControlAuto ? kControlAuto : kControlManual;
        // In auto mode the passed value is ignored, and control_get() goes on reporting the
        // earlier one.
        if (c->flags == kControlManual)
            c->value = value;
        return 0;
    }

    int node_property(const NodeProperty& request, void* data, int length) override {
        for (ExtensionUnit& unit : camera_.units) {
            if (std::memcmp(unit.guid.data(), request.set, 16) != 0)
                continue;
            for (ExtensionUnit::Selector& s : unit.selectors) {
                if (s.id != request.id)
                    continue;
                // The exact match keeps both copies below within the caller's buffer and the
                // selector's data.
                if (size_t(length) != s.data.size())
                    return EINVAL;
                auto* bytes = static_cast<uint8_t*>(data);
                if (request.flags == kNodePropertySet)
                    std::copy(bytes, bytes + length, s.data.begin());
                else
                    std::copy(s.data.begin(), s.data.end(), bytes);
                return 0;
            }
        }
        // Reached when no unit with this GUID has the selector; a unit that lacks it does not end
        // the search, as a later one may share the GUID.
        return ENOENT;
    }

    bool lost() override {
        // load() works the paths out afresh, so the match holds while the entry keeps its ids, its
        // name and its place among twins.
        return gone() || !still_listed([this](const Rig& rig) {
            return std::any_of(rig.cameras.begin(), rig.cameras.end(),
                               [this](const Camera& c) { return c.path == id_; });
        });
    }

protected:
    int begin_stream() override {
        if (lost())
            return ENODEV;
        source_ = std::make_unique<PictureSource>(camera_.picture, mode_);
        return 0;
    }

    void run_stream(const StopSignal& signal, FrameSink& sink) override {
        // Intervals are in units of 100 ns, so 333333 becomes 33333300 ns. The period is fixed
        // here, and a mode set later paces only the next stream.
        Pacer pacer(camera_.paced ? mode_.interval * 100 : 0, lag_ms());
        while (pacer.wait(signal)) {
            // A silent camera keeps its stream running and still answers a stop; it just delivers
            // nothing.
            if (silent())
                continue;
            // Counted before it goes out: a stop during the delivery must not
            // have the frame sent again when the stream resumes.
            const uint64_t number = frames_++;
            const std::vector<uint8_t>& frame = source_->frame(number);
            // With corrupt_every at 5, frames 4, 9 and 14 go out cut to half their size.
            const bool corrupt = camera_.corrupt_every > 0 && (number + 1) % camera_.corrupt_every == 0;
            if (!hold_if_late(number, signal))
                return;
            sink.on_frame(frame.data(), corrupt ? frame.size() / 2 : frame.size(), pacer.due_ms());
            // The sink may have stopped or even deleted this device.
            if (signal.stopping())
                return;
        }
    }

    void end_stream() override { source_.reset(); }

private:
    bool silent() const {
        // frames_ is not reset between streams, so the limit counts over the device's whole life
        // and a restart does not bring the picture back.
        return gone() || (camera_.stop_after_frames > 0 && frames_ >= uint64_t(camera_.stop_after_frames));
    }

    Control* control(ControlSet set, int property) {
        // The counts are the sizes of the two arrays in Camera. An absent control gives null just
        // like a number out of range, so callers answer EINVAL for both.
        const int count = set == ControlSet::camera ? 7 : 10;
        if (property < 0 || property >= count)
            return nullptr;
        Control* c = set == ControlSet::camera ? &camera_.camera_controls[property] : &camera_.amp_controls[property];
        return c->present ? c : nullptr;
    }

    // The device's own copy: control and selector changes land here and are gone when the device
    // is opened anew.
    Camera camera_;
    VideoMode mode_;
    std::unique_ptr<PictureSource> source_;
    uint64_t frames_ = 0;
};

class RigMicrophone final : public RigDevice {
public:
    static constexpr int kPeriodFrames = 1024;

    RigMicrophone(const Microphone& mic, std::string id, std::string rig_file)
        : RigDevice(std::move(id), std::move(rig_file), mic.lost_after_ms, mic.late), mic_(mic) {}
    ~RigMicrophone() override { shutdown(); }

    int get_audio_mode(AudioMode* mode) override {
        *mode = {mic_.channels, 16, mic_.rate};
        return 0;
    }

    bool lost() override {
        return gone() || !still_listed([this](const Rig& rig) {
            return std::any_of(rig.microphones.begin(), rig.microphones.end(),
                               [this](const Microphone& m) { return m.id == id_; });
        });
    }

protected:
    int begin_stream() override { return lost() ? ENODEV : 0; }

    void run_stream(const StopSignal& signal, FrameSink& sink) override {
        std::vector<int16_t> block(size_t(kPeriodFrames) * mic_.channels);
        // At 48000 samples a second a block lasts 1024 * 1000000000 / 48000 = 21333333 ns. The
        // rate must not be zero, which open_microphone() ensures.
        Pacer pacer(int64_t(kPeriodFrames) * 1000000000 / mic_.rate, lag_ms());
        // Unlike the camera's frame count, this number starts at 0 with each stream, and it also
        // advances while the device is gone.
        for (uint64_t number = 0; pacer.wait(signal); ++number) {
            if (gone())
                continue;
            fill_tone(&block);
            if (!hold_if_late(number, signal))
                return;
            // A block is due when its last sample is.
            sink.on_frame(reinterpret_cast<const uint8_t*>(block.data()), block.size() * sizeof(int16_t),
                          pacer.due_ms());
            if (signal.stopping())
                return;
        }
    }

    void end_stream() override {}

private:
    void fill_tone(std::vector<int16_t>* block) {
        // The phase advance per sample in radians: a 480 Hz tone at 48000 samples a second moves a
        // hundredth of a turn. A tone of 0 never leaves phase 0 and so gives silence.
        const double step = 2 * std::numbers::pi * mic_.tone / mic_.rate;
        // Steps by whole frames, writing the same sample to each channel. The block size is a
        // multiple of the channel count, so the fill never runs past the end.
        for (size_t i = 0; i < block->size(); i += mic_.channels) {
            const auto sample = int16_t(std::lround(16383 * std::sin(phase_)));
            std::fill_n(block->begin() + i, mic_.channels, sample);
            // The phase carries over to the next block, so the wave joins without a jump; wrapping
            // it at a full turn keeps it small and precise.
            phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
        }
    }

    Microphone mic_;
    double phase_ = 0;
};

template <typename T, typename Config>
int open_rig_device(const Config& config, const std::string& id, const std::string& rig_file,
                    std::shared_ptr<Device>* device) {
    // The order matters: an entry marked busy must return before the claim, since no device would
    // exist to release the id.
    if (config.busy || !open_devices().claim(id))
        return EBUSY;
    *device = std::make_shared<T>(config, id, rig_file);
    return 0;
}

}  // namespace

std::vector<VideoDeviceInfo> list_cameras(const Rig& rig) {
    std::vector<VideoDeviceInfo> list;
    for (const Camera& camera : rig.cameras) {
        VideoDeviceInfo info{utf16(camera.name), utf16(camera.path), {}};
        for (const Format& f : camera.formats) {
            VideoCaps caps{f.format, f.width, f.height, f.intervals.empty() ? 0 : f.intervals[0], 0, 0};
            for (int64_t interval : f.intervals) {
                if (interval <= 0)
                    continue;
                // Zero stands for no minimum yet, so the first positive interval replaces it
                // instead of losing to it in std::min. Intervals of 333333 and 666666 give those
                // two as minimum and maximum.
                caps.min_interval = caps.min_interval ? std::min(caps.min_interval, interval) : interval;
                caps.max_interval = std::max(caps.max_interval, interval);
            }
            info.caps.push_back(caps);
        }
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<AudioDeviceInfo> list_microphones(const Rig& rig) {
    std::vector<AudioDeviceInfo> list;
    for (const Microphone& mic : rig.microphones)
        list.push_back({utf16(mic.name), mic.id});
    return list;
}

int open_camera(const Rig& rig, const std::string& rig_file, const std::u16string& path,
                std::shared_ptr<Device>* device) {
    // A camera without formats appears in the list but cannot be opened, as it would have no mode
    // to start in.
    for (const Camera& camera : rig.cameras)
        if (utf16(camera.path) == path && !camera.formats.empty())
            return open_rig_device<RigCamera>(camera, camera.path, rig_file, device);
    return ENODEV;
}

int open_microphone(const Rig& rig, const std::string& rig_file, const std::string& id,
                    std::shared_ptr<Device>* device) {
    // Both must be positive: the stream divides by the rate, and the tone loop advances by the
    // channel count and would never end at 0.
    for (const Microphone& mic : rig.microphones)
        if (mic.id == id && mic.rate > 0 && mic.channels > 0)
            return open_rig_device<RigMicrophone>(mic, mic.id, rig_file, device);
    return ENODEV;
}

}  // namespace capture::rig
