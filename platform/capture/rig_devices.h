// Devices of the virtual rig behind the backend interface.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/backend.h"
#include "platform/capture/rig_config.h"

namespace capture::rig {

std::vector<VideoDeviceInfo> list_cameras(const Rig& rig);
std::vector<AudioDeviceInfo> list_microphones(const Rig& rig);

// `rig_file` is the file the rig came from (empty for the default rig); open
// devices read it again to notice that they were unplugged.
int open_camera(const Rig& rig, const std::string& rig_file, const std::u16string& path,
                std::shared_ptr<Device>* device);
int open_microphone(const Rig& rig, const std::string& rig_file, const std::string& id,
                    std::shared_ptr<Device>* device);

}  // namespace capture::rig
