/*
 * Settles which video codec type a create call starts with. It reads the active GPU's vendor,
 * refuses a GPU codec of another vendor, and resolves an automatic request from the vendor.
 * `choice` is written only on success.
 */
#include "morvane/codec_choice.h"

#include "morvane.h"
#include "morvane/d3d9_device.h"
#include "platform/gpu/adapters.h"

bool choose_video_codec(int requested, JUL_LOG log, const char* create_name, codec_choice* choice) {
    if (requested == VIDEO_CODEC_TYPE_NONE)
        return false;
    gpu_platform platform{};
    {
        // The device lives only for this query and is gone before the choice is made.
        CD3D9Device device(log, nullptr, platform::gpu::sysfs_root());
        if (device.get_active_gpu(&platform) == CODEC_OK)
            JUL_Log_PrintA(log, LOG_LEVEL_INFO, "%s(), GPU Name: %s", create_name, platform.description);
        else
            platform.vendor = GPU_VENDOR_NONE;
    }
    // After a failed query the vendor is none, so both GPU types are refused and an automatic
    // request becomes software.
    if (requested == VIDEO_CODEC_TYPE_QSV && platform.vendor != GPU_VENDOR_INTEL)
        return false;
    if (requested == VIDEO_CODEC_TYPE_NVIDIA && platform.vendor != GPU_VENDOR_NVIDIA)
        return false;
    choice->automatic = requested == VIDEO_CODEC_TYPE_AUTO;
    choice->type = requested;
    if (choice->automatic)
        choice->type = platform.vendor == GPU_VENDOR_INTEL    ? VIDEO_CODEC_TYPE_QSV
                       : platform.vendor == GPU_VENDOR_NVIDIA ? VIDEO_CODEC_TYPE_NVIDIA
                                                              : VIDEO_CODEC_TYPE_SOFTWARE;
    return true;
}
