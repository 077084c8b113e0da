// Which devices the machine shows: the rig named by QUENLO_RIG alone, else the
// real ones, with the default rig standing in when no real camera is present.
#include <cstdlib>

#include "platform/capture/backend.h"
#include "platform/capture/rig_devices.h"

namespace capture {
namespace {

// The rig in force: the file named by QUENLO_RIG (its name in *file), or the
// default rig when there is no real camera.
bool current_rig(rig::Rig* rig, std::string* file) {
    const char* named = std::getenv("QUENLO_RIG");
    if (named && *named) {
        *file = named;
        rig::load(*file, rig);
        return true;
    }
    file->clear();
    *rig = rig::default_rig();
    return false;
}

bool is_virtual(const std::u16string& path) { return path.rfind(u"virtual#", 0) == 0; }
bool is_virtual(const std::string& id) { return id.rfind("virtual#", 0) == 0; }

}  // namespace

std::vector<VideoDeviceInfo> video_devices() {
    rig::Rig rig;
    std::string file;
    current_rig(&rig, &file);
    return rig::list_cameras(rig);
}

std::vector<AudioDeviceInfo> audio_devices() {
    rig::Rig rig;
    std::string file;
    current_rig(&rig, &file);
    return rig::list_microphones(rig);
}

int open_video(const VideoDeviceInfo& info, std::shared_ptr<Device>* device) {
    if (!is_virtual(info.path))
        return ENODEV;
    rig::Rig rig;
    std::string file;
    current_rig(&rig, &file);
    return rig::open_camera(rig, file, info.path, device);
}

int open_audio(const AudioDeviceInfo& info, std::shared_ptr<Device>* device) {
    if (!is_virtual(info.id))
        return ENODEV;
    rig::Rig rig;
    std::string file;
    current_rig(&rig, &file);
    return rig::open_microphone(rig, file, info.id, device);
}

}  // namespace capture
