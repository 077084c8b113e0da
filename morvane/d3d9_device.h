// The machine's graphics adapter as the codec choice sees it. Only the adapter
// query lives here; the GPU codecs' device work comes with those codecs.
#pragma once
#include <filesystem>

#include "harnet.h"

enum gpu_vendor : int {
    GPU_VENDOR_NONE = 0,
    GPU_VENDOR_INTEL = 1,
    GPU_VENDOR_NVIDIA = 2,
    GPU_VENDOR_AMD = 3,
};

struct gpu_platform {
    unsigned adapter;
    int vendor;  // gpu_vendor
    char device_name[32];
    char description[512];  // as the driver reports it
};

class CD3D9Device {
public:
    // Adapters are read below `sysfs_root`.
    CD3D9Device(JUL_LOG log, const void* owner, std::filesystem::path sysfs_root);
    virtual ~CD3D9Device() = default;

    // The adapter the GPU codecs would use: an NVIDIA one if any, else the
    // first with a known vendor, else adapter 0 with vendor 0.
    int get_active_gpu(gpu_platform* platform);

private:
    JUL_LOG log_;
    const void* owner_;
    std::filesystem::path sysfs_root_;
};

// The vendor a description names, tested on its upper-cased text in this
// order: NVIDIA, INTEL, AMD, ATI.
int vendor_from_description(const char* description);
