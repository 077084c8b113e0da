// The machine's graphics adapter and the Quick Sync codecs' video device.
// VA-API on the adapter's DRM render node stands in for Direct3D 9: the VA
// display is the device (and the device manager the Media SDK is given), and
// one RGB32 VA surface, exported as a DMA-BUF, is the shareable ARGB render
// target into which decoded pictures are stretched and caller pictures packed.
#pragma once
#include <filesystem>

#include "common/trace.h"
#include "harnet.h"
#include "morvane/va_functions.h"
#include "platform/gpu/driver_library.h"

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

// The shared surface: the VA surface (its record first, so that it can stand
// as a Media SDK memory id), its size, and the DMA-BUF a renderer imports.
struct d3d9_argb_surface {
    va_surface va;
    int width;
    int height;
    int share;  // DMA-BUF file descriptor of the first object, -1 when none
    VADRMPRIMESurfaceDescriptor prime;
};

// Source formats of pack_to_argb_surface.
enum argb_pack_format : int {
    ARGB_PACK_RGB24 = 1,
    ARGB_PACK_BGR24 = 2,
    ARGB_PACK_BGRA = 3,
    ARGB_PACK_YUYV422 = 4,
};

class CD3D9Device {
public:
    // Adapters are read below `sysfs_root`.
    CD3D9Device(JUL_LOG log, const void* owner, std::filesystem::path sysfs_root);
    // Releases whatever is still held.
    virtual ~CD3D9Device();
    CD3D9Device(const CD3D9Device&) = delete;
    CD3D9Device& operator=(const CD3D9Device&) = delete;

    // The adapter the GPU codecs would use: an NVIDIA one if any, else the
    // first with a known vendor, else adapter 0 with vendor 0.
    int get_active_gpu(gpu_platform* platform);

    // libva.so.2 and libva-drm.so.2: CODEC_ERR_LOAD_LIBRARY when a library,
    // CODEC_ERR_GET_PROC_ADDRESS when an entry is missing.
    int load_d3d9();
    void unload_d3d9();
    int load_dxva2();
    void unload_dxva2();
    // CODEC_ERR_NV12_TO_RGB only when the driver definitely offers no video
    // processing, which converts NV12 to RGB; everything loaded here is released again.
    int is_support_nv12_to_rgb(unsigned adapter);
    // The VA display on the adapter's render node: CODEC_ERR_CREATE_DEVICE
    // when the node cannot be opened or given a display,
    // CODEC_ERR_CREATE_D3D9EX when vaInitialize fails.
    int create_device(unsigned adapter);
    void release_device();
    int create_argb_surface(int width, int height);
    void release_argb_surface();
    // A caller's picture (argb_pack_format) into the ARGB surface.
    int pack_to_argb_surface(int width, int height, int step, int format, const void* data);
    // Stretches the top-left source rectangle of an NV12 surface over the
    // whole ARGB surface.
    int nv12_to_argb_surface(int source_width, int source_height, const va_surface* nv12);

    const char* description() const { return description_; }
    VADisplay device() const { return display_; }
    const va_functions& va() const { return va_; }
    d3d9_argb_surface* argb_surface() { return &argb_; }

private:
    bool argb_made() const { return argb_.va.id != VA_INVALID_SURFACE; }
    int open_display(unsigned adapter, CFTraceVoid& trace);
    int create_video_processor(CFTraceVoid& trace);
    void release_video_processor();
    int run_video_processor(int source_width, int source_height, const va_surface* nv12, CFTraceVoid& trace);

    JUL_LOG log_;
    const void* owner_;
    std::filesystem::path sysfs_root_;
    platform::gpu::DriverLibrary va_library_;
    platform::gpu::DriverLibrary va_drm_library_;
    va_functions va_{};
    char description_[512] = {};
    int node_ = -1;
    VADisplay display_ = nullptr;
    d3d9_argb_surface argb_{};
    VAConfigID processor_config_ = VA_INVALID_ID;
    VAContextID processor_context_ = VA_INVALID_ID;
};

// The vendor a description names, tested on its upper-cased text in this
// order: NVIDIA, INTEL, AMD, ATI.
int vendor_from_description(const char* description);
