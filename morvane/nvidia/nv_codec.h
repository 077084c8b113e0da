// What the NVIDIA decoder and encoder share: the CUDA driver loaded by name,
// the entry points that fit its version, a CUDA context, one conversion
// kernel built from the PTX among the library's resources, and the mapping
// of a consumer's OpenGL buffer into CUDA through a hidden GL context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/trace.h"
#include "harnet.h"
#include "morvane/nvidia/cuda_driver.h"
#include "platform/gl/gl_context.h"
#include "platform/gpu/driver_library.h"
#include "platform/gpu/driver_names.h"

// The PTX ISA line and target for a device's compute capability.
struct ptx_target {
    const char* version_line;
    int major;
    int minor;
};

// The table's row of the capability; a capability the table lacks takes the
// highest row below it, and one below every row the first row.
ptx_target ptx_target_for(int major, int minor);

// Runs the steps in order until one answers a failure, which it returns.
template <typename... Steps>
int first_failure(Steps&&... steps) {
    int result = 0;
    ((result = result ? result : steps()), ...);
    return result;
}

// The NVIDIA driver libraries by their usual names.
inline constexpr const char* kCudaLibrary = "libcuda.so.1";
inline constexpr const char* kCuvidLibrary = "libnvcuvid.so.1";
inline constexpr const char* kNvencLibrary = "libnvidia-encode.so.1";

void log_missing_entry(CFTraceVoid& trace, const char* name, const std::string& why);

// Resolves `symbol` into `slot`; a missing one is written as the error
// "GetProcAddress[<name>]" and answers false.
template <typename Entry>
bool resolve_entry(CFTraceVoid& trace, platform::gpu::DriverLibrary& library, const char* name, const char* symbol,
                   Entry*& slot) {
    slot = reinterpret_cast<Entry*>(library.entry(symbol));
    if (!slot)
        log_missing_entry(trace, name, library.error());
    return slot != nullptr;
}

// Loads a driver library by its usual name ("libcuda.so.1"), or the file a
// test put in its place: CODEC_ERR_LOAD_LIBRARY when it cannot be loaded.
int load_driver_library(CFTraceVoid& trace, platform::gpu::DriverLibrary& library, const char* name);

class CNVCodec {
public:
    static constexpr uint32_t kBlockSize = 32;

    CNVCodec(JUL_LOG log, const void* owner);
    // Releases nothing: the owning codec unwinds its steps first.
    virtual ~CNVCodec() = default;
    CNVCodec(const CNVCodec&) = delete;
    CNVCodec& operator=(const CNVCodec&) = delete;

    const char* device_name() const { return device_name_; }
    const char* ptx_text() const { return ptx_; }
    int driver_major() const { return driver_major_; }
    int driver_minor() const { return driver_minor_; }
    int caps_major() const { return caps_major_; }
    int caps_minor() const { return caps_minor_; }

    int init_opengl();
    void deinit_opengl();
    int load_cuda();
    void unload_cuda();
    int init_cuda();
    void deinit_cuda();
    int get_compatible_api();
    int create_cuda_context(bool useinterop);
    void release_cuda_context();
    void query_compute_capability();
    // Builds the kernel's PTX text for this device from the resource named
    // `type`; leaves none when the resource is missing.
    void save_ptx_module_data(int id, const char* type);
    void free_ptx();
    int load_module(const char* name);
    void unload_module();
    // Maps the consumer's buffer object into CUDA; CODEC_ERR_INVALID_SIZE when
    // it holds fewer than `required` bytes.
    int map_GL_resource(HGLRC consumer, unsigned buffer, size_t required, CUdeviceptr* pointer);
    void unmap_GL_resource(unsigned buffer);
    const char* cuda_error_name(int code, int table);

protected:
    // Launches the loaded kernel over width x height with 32 x 32 blocks.
    int launch_kernel(CFTraceVoid& trace, uint32_t width, uint32_t height, CUdeviceptr source, uint32_t source_pitch,
                      CUdeviceptr target, uint32_t target_pitch);
    // Writes the failed call with the status's name; answers `code`.
    int cuda_failure(CFTraceVoid& trace, const char* call, CUresult status, int code);
    // CODEC_ERR_CUCTXPUSHCURRENT when the context cannot be made current on
    // this thread.
    int push_context(CFTraceVoid& trace);
    void pop_context(CFTraceVoid& trace);
    bool old_launch_api() const { return driver_major_ < 3 || (driver_major_ == 3 && driver_minor_ < 2); }
    bool old_gl_api() const { return driver_major_ < 3; }

    cuda_api cu_{};
    CUcontext context_ = nullptr;

private:
    template <typename Entry>
    bool resolve(CFTraceVoid& trace, const char* name, const char* symbol, Entry*& slot) {
        return resolve_entry(trace, library_, name, symbol, slot);
    }
    int launch_with_parameters(CFTraceVoid& trace, uint32_t grid_x, uint32_t grid_y, CUdeviceptr source,
                               uint32_t source_pitch, CUdeviceptr target, uint32_t target_pitch, uint32_t width,
                               uint32_t height);
    int share_consumer_context(CFTraceVoid& trace, HGLRC consumer);
    int map_buffer(CFTraceVoid& trace, unsigned buffer, CUdeviceptr* pointer, size_t* size);

    char error_name_[128] = {};
    JUL_LOG nv_log_;
    const void* nv_owner_;
    int driver_major_ = 0;
    int driver_minor_ = 0;
    int caps_major_ = 0;
    int caps_minor_ = 0;
    char* ptx_ = nullptr;
    CUfunction function_ = nullptr;
    wgl_context gl_{};
    HGLRC gl_shares_ = nullptr;  // the consumer context the hidden one was made to share
    CUdevice device_ = 0;
    char device_name_[512] = {};
    CUgraphicsResource resource_ = nullptr;
    bool buffer_registered_ = false;
    bool buffer_mapped_ = false;
    CUmodule module_ = nullptr;
    platform::gpu::DriverLibrary library_;
};
