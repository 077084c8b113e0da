// Which devices the machine shows: the rig named by QUENLO_RIG alone, else the
// real ones, with the default rig standing in when no real camera is present.
#include <cstdlib>
#include <mutex>

#include "platform/capture/alsa_devices.h"
#include "platform/capture/backend.h"
#include "platform/capture/kernel.h"
#include "platform/capture/rig_devices.h"
#include "platform/capture/v4l2_devices.h"

namespace capture {
namespace {

// The file named by QUENLO_RIG, or empty.
std::string rig_file() {
    // An unset variable and an empty one both mean that no rig is named.
    const char* named = std::getenv("QUENLO_RIG");
    return named ? named : "";
}

// The rig is read from its file on every listing and every open, so edits to the file take effect
// without a restart.
rig::Rig current_rig(const std::string& file) {
    rig::Rig rig;
    if (file.empty())
        return rig::default_rig();
    rig::load(file, &rig);
    return rig;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test that
// does not scan the whole string.
bool is_virtual(const std::u16string& path) { return path.rfind(u"virtual#", 0) == 0; }
bool is_virtual(const std::string& id) { return id.rfind("virtual#", 0) == 0; }

// Keeps the kernel and the enumerator built on it as a pair that changes together under the mutex.
// The lock covers only the lookup: the references outlive it, and set_kernel destroys the previous
// enumerator, so a swap must not overlap with calls still using one.
class RealDevices {
public:
    Kernel& kernel() {
        std::lock_guard lock(mutex_);
        return *kernel_;
    }
    v4l2::Enumerator& enumerator() {
        std::lock_guard lock(mutex_);
        return *enumerator_;
    }
    void set_kernel(Kernel* kernel) {
        std::lock_guard lock(mutex_);
        // Null puts the system kernel back. The enumerator is bound to one kernel and has to be
        // rebuilt with it.
        kernel_ = kernel ? kernel : &system_kernel();
        enumerator_ = std::make_unique<v4l2::Enumerator>(*kernel_);
    }

private:
    std::mutex mutex_;
    Kernel* kernel_ = &system_kernel();
    std::unique_ptr<v4l2::Enumerator> enumerator_ = std::make_unique<v4l2::Enumerator>(system_kernel());
};

RealDevices& real() {
    static RealDevices devices;
    return devices;
}

std::vector<VideoDeviceInfo> real_cameras() {
    std::vector<VideoDeviceInfo> list;
    for (v4l2::Node& node : real().enumerator().nodes())
        list.push_back(std::move(node.info));
    return list;
}

}  // namespace

void set_kernel(Kernel* kernel) { real().set_kernel(kernel); }

std::vector<VideoDeviceInfo> video_devices() {
    const std::string file = rig_file();
    if (!file.empty())
        return rig::list_cameras(current_rig(file));
    std::vector<VideoDeviceInfo> cameras = real_cameras();
    return cameras.empty() ? rig::list_cameras(rig::default_rig()) : cameras;
}

std::vector<AudioDeviceInfo> audio_devices() {
    const std::string file = rig_file();
    if (!file.empty())
        return rig::list_microphones(current_rig(file));
    std::vector<AudioDeviceInfo> microphones = alsa::microphones(real().kernel());
    if (real_cameras().empty())
        for (AudioDeviceInfo& mic : rig::list_microphones(rig::default_rig()))
            microphones.push_back(std::move(mic));
    return microphones;
}

// The path prefix alone decides the backend. A virtual camera is looked up in the rig as it is
// now, not as it was when listed.
int open_video(const VideoDeviceInfo& info, std::shared_ptr<Device>* device) {
    if (!is_virtual(info.path))
        return v4l2::open_camera(real().enumerator(), info.path, device);
    const std::string file = rig_file();
    return rig::open_camera(current_rig(file), file, info.path, device);
}

int open_audio(const AudioDeviceInfo& info, std::shared_ptr<Device>* device) {
    if (!is_virtual(info.id))
        return alsa::open_microphone(real().kernel(), info.id, device);
    const std::string file = rig_file();
    return rig::open_microphone(current_rig(file), file, info.id, device);
}

}  // namespace capture
