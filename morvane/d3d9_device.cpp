#include "morvane/d3d9_device.h"

#include <cctype>
#include <cstring>
#include <string>

#include "common/trace.h"
#include "morvane.h"
#include "platform/gpu/adapters.h"

namespace {

gpu_platform make_platform(unsigned index, const platform::gpu::Adapter& adapter) {
    gpu_platform record{};
    record.adapter = index;
    record.vendor = vendor_from_description(adapter.description.c_str());
    JUL_Strcopy(record.device_name, sizeof record.device_name, adapter.name.c_str());
    JUL_Strcopy(record.description, sizeof record.description, adapter.description.c_str());
    return record;
}

}  // namespace

int vendor_from_description(const char* description) {
    std::string upper(description, strnlen(description, 511));
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const auto has = [&](const char* word) { return upper.find(word) != std::string::npos; };
    if (has("NVIDIA"))
        return GPU_VENDOR_NVIDIA;
    if (has("INTEL"))
        return GPU_VENDOR_INTEL;
    if (has("AMD") || has("ATI"))
        return GPU_VENDOR_AMD;
    return GPU_VENDOR_NONE;
}

CD3D9Device::CD3D9Device(JUL_LOG log, const void* owner, std::filesystem::path sysfs_root)
    : log_(log), owner_(owner ? owner : this), sysfs_root_(std::move(sysfs_root)) {}

int CD3D9Device::get_active_gpu(gpu_platform* platform) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::get_active_gpu", &result, LOG_LEVEL_TRACE);
    trace.start("gpuPlatform: 0x%p", static_cast<void*>(platform));
    const auto adapters = platform::gpu::list_adapters(sysfs_root_);
    gpu_platform chosen{};
    bool found = false;
    for (unsigned i = 0; i < adapters.size(); ++i) {
        const gpu_platform candidate = make_platform(i, adapters[i]);
        if (candidate.vendor == GPU_VENDOR_NVIDIA) {
            chosen = candidate;
            found = true;
            break;
        }
        if (candidate.vendor != GPU_VENDOR_NONE && !found) {
            chosen = candidate;
            found = true;
        }
    }
    if (!found) {
        if (adapters.empty()) {
            trace.error("GetAdapterIdentifier", "no display adapter under %s",
                        (sysfs_root_ / "class/drm").string().c_str());
            result = CODEC_ERR_GET_ADAPTER_IDENTIFIER;
        } else {
            chosen = make_platform(0, adapters[0]);
        }
    }
    *platform = chosen;
    return result;
}
