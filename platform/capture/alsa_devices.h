// ALSA microphones: "default" first, then every capture PCM as
// "<card>: <pcm>", captured as interleaved 16-bit PCM.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/backend.h"
#include "platform/capture/kernel.h"

namespace capture::alsa {

std::vector<AudioDeviceInfo> microphones(Kernel& kernel);
// 0 or an errno value (EBUSY when another program holds the PCM).
int open_microphone(Kernel& kernel, const std::string& id, std::shared_ptr<Device>* device);

}  // namespace capture::alsa
