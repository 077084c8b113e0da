/*
 * Finds the machine's graphics adapter and opens a VA-API display on its render node. load_d3d9
 * and load_dxva2 fill the function table va_, create_device opens the node and then the display
 * through that table, and release_device and the unload calls go back the other way. Both
 * libraries must therefore be loaded before create_device. Adapter numbers are positions in the
 * list read below sysfs_root_, so a number from get_active_gpu suits create_device as long as that
 * list has not changed.
 */
#include "morvane/d3d9_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/trace.h"
#include "morvane.h"
#include "platform/gpu/adapters.h"
#include "platform/gpu/driver_names.h"
#include "platform/gpu/render_node.h"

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
    // The order matters: NVIDIA CORPORATION and INTEL CORPORATION both contain ATI, so those
    // vendors must be tried before it.
    if (has("NVIDIA"))
        return GPU_VENDOR_NVIDIA;
    if (has("INTEL"))
        return GPU_VENDOR_INTEL;
    if (has("AMD") || has("ATI"))
        return GPU_VENDOR_AMD;
    return GPU_VENDOR_NONE;
}

CD3D9Device::CD3D9Device(JUL_LOG log, const void* owner, std::filesystem::path sysfs_root)
    : log_(log), owner_(owner ? owner : this), sysfs_root_(std::move(sysfs_root)) {
    // argb_made compares with this value, and 0 is a valid file descriptor, so the zeroes from the
    // initialiser would pass for a surface that exists.
    argb_.va = {VA_INVALID_SURFACE, {}};
    argb_.share = -1;
}

// The surface goes while its display is still open, and the libraries go last because ending the
// display calls through va_.
CD3D9Device::~CD3D9Device() {
    release_argb_surface();
    release_device();
    unload_dxva2();
    unload_d3d9();
}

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
        // The first known vendor is kept while the search goes on for an NVIDIA one: Intel, AMD,
        // NVIDIA gives index 2, but Intel, AMD gives index 0.
        if (candidate.vendor != GPU_VENDOR_NONE && !found) {
            chosen = candidate;
            found = true;
        }
    }
    // With adapters of unknown vendors only, the first is taken and the call succeeds. With no
    // adapter at all the caller's record is still written, all zero, along with the error code.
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

namespace {

// Loads `name` (through the test seam) and resolves `entries` into `table`;
// a library without one of them is freed again.
template <typename Resolve>
int load_library(CFTraceVoid& trace, platform::gpu::DriverLibrary& library, const char* name, Resolve resolve) {
    if (!library.load(platform::gpu::driver_file(name).c_str())) {
        trace.error("LoadLibrary", "%s", library.error().c_str());
        return CODEC_ERR_LOAD_LIBRARY;
    }
    if (!resolve(library)) {
        trace.error("GetProcAddress", "%s", library.error().c_str());
        library.unload();
        return CODEC_ERR_GET_PROC_ADDRESS;
    }
    return CODEC_OK;
}

template <typename Function>
bool resolve_entry(platform::gpu::DriverLibrary& library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(library.entry(name));
    return *function != nullptr;
}

}  // namespace

int CD3D9Device::load_d3d9() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::load_d3d9", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (va_library_.loaded())
        return result;
    return result = load_library(trace, va_library_, "libva.so.2", [this](platform::gpu::DriverLibrary& library) {
// Turns the entry list into one && chain closed by `true`, which stops at the first missing entry.
#define VA_RESOLVE(name) resolve_entry(library, #name, &va_.name) &&
        return VA_CORE_ENTRIES(VA_RESOLVE) true;
#undef VA_RESOLVE
    });
}

void CD3D9Device::unload_d3d9() {
    CFTraceVoid trace(owner_, log_, "CD3D9Device::unload_d3d9", LOG_LEVEL_TRACE);
    trace.start("hD3D9Lib: 0x%p", static_cast<const void*>(&va_library_));
    va_library_.unload();
// Clears the whole list so that no pointer into the unloaded library stays behind.
#define VA_CLEAR(name) va_.name = nullptr;
    VA_CORE_ENTRIES(VA_CLEAR)
#undef VA_CLEAR
}

int CD3D9Device::load_dxva2() {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::load_dxva2", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (va_drm_library_.loaded())
        return result;
    return result =
               load_library(trace, va_drm_library_, "libva-drm.so.2", [this](platform::gpu::DriverLibrary& library) {
                   return resolve_entry(library, "vaGetDisplayDRM", &va_.vaGetDisplayDRM);
               });
}

void CD3D9Device::unload_dxva2() {
    CFTraceVoid trace(owner_, log_, "CD3D9Device::unload_dxva2", LOG_LEVEL_TRACE);
    trace.start("hDXVA2Lib: 0x%p", static_cast<const void*>(&va_drm_library_));
    va_drm_library_.unload();
    // open_display tests this pointer, so a later create_device reports an error instead of
    // calling into an unloaded library.
    va_.vaGetDisplayDRM = nullptr;
}

int CD3D9Device::is_support_nv12_to_rgb(unsigned adapter) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::is_support_nv12_to_rgb", &result, LOG_LEVEL_TRACE);
    trace.start("uAdapter: %u", adapter);
    // Each step runs only if the one before returned 0, and `result` keeps the first failure. The
    // releases below run either way, and they also drop a display or libraries the object held
    // before this call.
    if (!(result = load_d3d9()) && !(result = load_dxva2()) && !(result = create_device(adapter))) {
        std::vector<VAEntrypoint> entries(size_t(std::max(va_.vaMaxNumEntrypoints(display_), 1)));
        int count = 0;
        const VAStatus status = va_.vaQueryConfigEntrypoints(display_, VAProfileNone, entries.data(), &count);
        // Only a list that lacks video processing is a "no"; a failing query
        // proves nothing, as with the conversion check it stands in for.
        bool found = status != VA_STATUS_SUCCESS;
        // The count comes from the driver, so the loop is bounded by the buffer as well.
        for (int i = 0; i < count && i < int(entries.size()); ++i)
            found |= entries[i] == VAEntrypointVideoProc;
        if (!found) {
            trace.error("CheckDeviceFormatConversion", "%s", "no VAEntrypointVideoProc");
            result = CODEC_ERR_NV12_TO_RGB;
        }
    }
    release_device();
    unload_dxva2();
    unload_d3d9();
    return result;
}

int CD3D9Device::create_device(unsigned adapter) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner_, log_, "CD3D9Device::create_device", &result, LOG_LEVEL_TRACE);
    trace.start("uAdapter: %u", adapter);
    // An open display is kept whatever adapter is asked for; changing adapters takes a
    // release_device first.
    if (display_)
        return result;
    // open_display can fail with the node already open; release_device closes it, so that a failed
    // call leaves nothing held.
    if ((result = open_display(adapter, trace)))
        release_device();
    return result;
}

int CD3D9Device::open_display(unsigned adapter, CFTraceVoid& trace) {
    const auto adapters = platform::gpu::list_adapters(sysfs_root_);
    // A number past the end of the list gives an empty path, and so the same error as an adapter
    // without a render node.
    const auto node = adapter < adapters.size() ? platform::gpu::render_node(sysfs_root_, adapters[adapter].name)
                                                : std::filesystem::path();
    if (node.empty() || (node_ = open(node.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
        trace.error("CreateDeviceEx", "%s: %s", node.empty() ? "no render node" : node.c_str(),
                    node.empty() ? "" : std::strerror(errno));
        return CODEC_ERR_CREATE_DEVICE;
    }
    if (!va_.vaGetDisplayDRM || !(display_ = va_.vaGetDisplayDRM(node_))) {
        trace.error("CreateDeviceEx", "%s", "vaGetDisplayDRM");
        return CODEC_ERR_CREATE_DEVICE;
    }
    int major = 0, minor = 0;
    if (const VAStatus status = va_.vaInitialize(display_, &major, &minor)) {
        trace.error("Direct3DCreate9Ex", "vaInitialize: 0x%0x %s", status, va_.vaErrorStr(status));
        // Ended and cleared here so that release_device, which create_device calls next, does not
        // terminate the display again.
        va_.vaTerminate(display_);
        display_ = nullptr;
        return CODEC_ERR_CREATE_D3D9EX;
    }
    JUL_Strcopy(description_, sizeof description_, adapters[adapter].description.c_str());
    return CODEC_OK;
}

// Goes in reverse order of opening: the video processor before its display, and the display before
// the descriptor it works over. va_ must still be filled while a display is open. The handles
// return to their empty values, so a second call finds no display or node to close.
void CD3D9Device::release_device() {
    CFTraceVoid trace(owner_, log_, "CD3D9Device::release_device", LOG_LEVEL_TRACE);
    trace.start("d3dDevice: 0x%p, d3dDeviceManager9: 0x%p", display_, display_);
    release_video_processor();
    if (display_)
        va_.vaTerminate(display_);
    display_ = nullptr;
    if (node_ >= 0)
        close(node_);
    node_ = -1;
}
