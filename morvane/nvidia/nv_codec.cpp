/*
 * Holds the CUDA groundwork of a codec: loading the driver, creating a context, building and
 * launching a PTX kernel, and lending an OpenGL buffer to CUDA as the kernel's target. The calls
 * build on each other through member state. load_cuda fills the entry table, init_cuda picks the
 * device and driver version, and get_compatible_api uses that version to choose between old and
 * new driver calls. With a context and the device's capability known, save_ptx_module_data writes
 * the kernel text and load_module turns it into the function that launch_kernel starts. Failures
 * come back as CODEC_ERR codes, while trouble during clean-up is logged as a warning and the
 * clean-up goes on.
 */
#include "morvane/nvidia/nv_codec.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/embedded_resource.h"
#include "morvane.h"
#include "morvane/nvidia/driver_error_names.h"

// A const array has internal linkage by default in C++, so its definition needs external linkage
// too for this declaration to find it.
extern const embedded_resource morvane_kernel_resources[];

namespace {

// One compute capability with the PTX version directive to write for it. The line ends in CR LF
// because it is pasted unchanged into the module text.
struct ptx_row {
    int major;
    int minor;
    const char* version_line;
};

// The rows are not sorted (3.5 stands before 3.2, and 5.0 before 3.7), so a lookup has to compare
// them all and cannot stop at the first one that is too high.
constexpr ptx_row kPtxRows[] = {
    {1, 0, ".version 1.0\r\n"}, {1, 1, ".version 1.0\r\n"}, {1, 2, ".version 1.2\r\n"}, {1, 3, ".version 1.2\r\n"},
    {2, 0, ".version 2.0\r\n"}, {3, 0, ".version 3.0\r\n"}, {3, 5, ".version 3.1\r\n"}, {3, 2, ".version 4.0\r\n"},
    {5, 0, ".version 4.0\r\n"}, {3, 7, ".version 4.1\r\n"}, {5, 2, ".version 4.1\r\n"}, {5, 3, ".version 4.2\r\n"},
    {6, 0, ".version 5.0\r\n"}, {6, 1, ".version 5.0\r\n"}, {6, 2, ".version 5.0\r\n"}, {7, 0, ".version 6.0\r\n"},
    {7, 2, ".version 6.1\r\n"}, {7, 5, ".version 6.3\r\n"}, {8, 0, ".version 7.0\r\n"}, {8, 6, ".version 7.1\r\n"},
};

// Attribute numbers for cuDeviceGetAttribute: compute capability major here, minor below.
constexpr int kCapabilityMajorAttribute = 75;
constexpr int kCapabilityMinorAttribute = 76;
// Write-discard has the same value in the old cuGL calls and in the graphics resource calls, so
// one constant serves both. It tells the driver that the buffer's earlier contents need not be
// kept, so a kernel must not rely on reading them.
constexpr unsigned kMapWriteDiscard = 2;

// Folds a capability into one number that sorts correctly while minor stays below 100: 3.7 gives
// 307 and 5.0 gives 500.
int capability(int major, int minor) { return major * 100 + minor; }

}  // namespace

// Finds the highest row that does not exceed the device. Capability 6.4 is 604, so row 6.2 (602)
// wins over 7.0 (700) and yields sm_62 with version 5.0. A device newer than the table gets the
// last capability it lists, 8.6, because PTX for an older target also runs on later devices.
ptx_target ptx_target_for(int major, int minor) {
    const ptx_row* best = nullptr;
    for (const ptx_row& row : kPtxRows)
        if (capability(row.major, row.minor) <= capability(major, minor) &&
            (!best || capability(row.major, row.minor) > capability(best->major, best->minor)))
            best = &row;
    // No row lies at or below capabilities under 1.0, such as 0.0, so the 1.0 row is used.
    if (!best)
        best = &kPtxRows[0];
    return {best->version_line, best->major, best->minor};
}

CNVCodec::CNVCodec(JUL_LOG log, const void* owner) : nv_log_(log), nv_owner_(owner) {}

// Logs a failed driver call and hands the codec's own error code back, so that a caller can log
// and leave in one return statement.
int CNVCodec::cuda_failure(CFTraceVoid& trace, const char* call, CUresult status, int code) {
    trace.error(call, "%s", cuda_error_name(status, kCudaTable));
    return code;
}

// The text lives in a buffer of this object and is overwritten by the next call. Use it before
// asking for another name, and do not put two calls into one log statement.
const char* CNVCodec::cuda_error_name(int code, int table) {
    driver_error_name(code, table, error_name_, sizeof error_name_);
    return error_name_;
}

// Makes the hidden window and the OpenGL context that CUDA interop runs on. The window comes first
// because the context is created on it. After a failure gl_ is empty again, so no half-built state
// remains.
int CNVCodec::init_opengl() {
    int result = CODEC_OK;
    // The tracer is given the address of result. That is why the exits here and in the other int
    // methods assign result before returning instead of returning a bare code.
    CFTrace<int> trace(nv_owner_, nv_log_, "CNVCodec::init_opengl", &result, LOG_LEVEL_TRACE);
    trace.start();
    gl_ = {};
    gl_.hwnd = TevraCommon::create_window(nv_log_, 200, 200);
    if (!gl_.hwnd) {
        trace.error("create_window", "%d", CODEC_ERR_HIDDEN_WINDOW);
        return result = CODEC_ERR_HIDDEN_WINDOW;
    }
    if (!TevraCommon::create_wgl_context(&gl_, nv_log_, false)) {
        trace.error("create_wgl_context", "%d", CODEC_ERR_GL_CONTEXT);
        // The window already exists at this point and has to be destroyed before its handle is
        // cleared.
        TevraCommon::destroy_window(gl_.hwnd);
        gl_ = {};
        return result = CODEC_ERR_GL_CONTEXT;
    }
    return result;
}

// Undoes init_opengl in reverse order, the context before the window it was made on.
void CNVCodec::deinit_opengl() {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::deinit_opengl", LOG_LEVEL_TRACE);
    trace.start("hGLRC: 0x%p, hWnd: 0x%p", static_cast<void*>(gl_.hglrc), static_cast<void*>(gl_.hwnd));
    TevraCommon::destroy_wgl_context(&gl_);
    TevraCommon::destroy_window(gl_.hwnd);
    gl_ = {};
    // Forgets the consumer too. Otherwise a context made later would be taken as already sharing
    // with it, and share_consumer_context would skip the work.
    gl_shares_ = nullptr;
}

// The entry name is put in brackets for the log, and names that do not fit the 96 byte buffer are
// cut.
void log_missing_entry(CFTraceVoid& trace, const char* name, const std::string& why) {
    char sub_name[96];
    std::snprintf(sub_name, sizeof sub_name, "GetProcAddress[%s]", name);
    trace.error(sub_name, "%s", why.c_str());
}

int load_driver_library(CFTraceVoid& trace, platform::gpu::DriverLibrary& library, const char* name) {
    if (library.load(platform::gpu::driver_file(name).c_str()))
        return CODEC_OK;
    trace.error("LoadLibrary", "%s", library.error().c_str());
    return CODEC_ERR_LOAD_LIBRARY;
}

// Loads the driver library and looks up the entries needed whatever the driver's version. The
// version-dependent ones wait for get_compatible_api, since the version is known only after
// init_cuda has asked the driver.
int CNVCodec::load_cuda() {
    int result = CODEC_OK;
    CFTrace<int> trace(nv_owner_, nv_log_, "CNVCodec::load_cuda", &result, LOG_LEVEL_TRACE);
    trace.start();
    if ((result = load_driver_library(trace, library_, kCudaLibrary)))
        return result;
    // The chain stops at the first entry that cannot be found. Where an export carries a _v2
    // suffix, the slot must have the matching _v2 signature, because the older exports of those
    // names take different argument types.
    const bool found = resolve(trace, "cuInit", "cuInit", cu_.cuInit) &&
                       resolve(trace, "cuDriverGetVersion", "cuDriverGetVersion", cu_.cuDriverGetVersion) &&
                       resolve(trace, "cuDeviceGetName", "cuDeviceGetName", cu_.cuDeviceGetName) &&
                       resolve(trace, "cuCtxCreate", "cuCtxCreate_v2", cu_.cuCtxCreate) &&
                       resolve(trace, "cuCtxDestroy", "cuCtxDestroy_v2", cu_.cuCtxDestroy) &&
                       resolve(trace, "cuCtxPushCurrent", "cuCtxPushCurrent_v2", cu_.cuCtxPushCurrent) &&
                       resolve(trace, "cuCtxPopCurrent", "cuCtxPopCurrent_v2", cu_.cuCtxPopCurrent) &&
                       resolve(trace, "cuCtxSynchronize", "cuCtxSynchronize", cu_.cuCtxSynchronize) &&
                       resolve(trace, "cuDeviceGet", "cuDeviceGet", cu_.cuDeviceGet) &&
                       resolve(trace, "cuDeviceGetCount", "cuDeviceGetCount", cu_.cuDeviceGetCount) &&
                       resolve(trace, "cuCtxGetDevice", "cuCtxGetDevice", cu_.cuCtxGetDevice) &&
                       resolve(trace, "cuModuleLoadData", "cuModuleLoadData", cu_.cuModuleLoadData) &&
                       resolve(trace, "cuModuleUnload", "cuModuleUnload", cu_.cuModuleUnload) &&
                       resolve(trace, "cuModuleGetFunction", "cuModuleGetFunction", cu_.cuModuleGetFunction) &&
                       resolve(trace, "cuGLCtxCreate", "cuGLCtxCreate_v2", cu_.cuGLCtxCreate) &&
                       resolve(trace, "cuMemAlloc", "cuMemAlloc_v2", cu_.cuMemAlloc) &&
                       resolve(trace, "cuMemFree", "cuMemFree_v2", cu_.cuMemFree) &&
                       resolve(trace, "cuMemcpyDtoH", "cuMemcpyDtoH_v2", cu_.cuMemcpyDtoH) &&
                       resolve(trace, "cuMemcpyHtoD", "cuMemcpyHtoD_v2", cu_.cuMemcpyHtoD) &&
                       resolve(trace, "cuMemcpyDtoD", "cuMemcpyDtoD_v2", cu_.cuMemcpyDtoD);
    if (!found) {
        // Entries found before the missing one point into the library, so the table is cleared
        // together with the unload.
        library_.unload();
        cu_ = {};
        return result = CODEC_ERR_GET_PROC_ADDRESS;
    }
    return result;
}

// Call this after the context has been released, since release_cuda_context still calls through
// the table cleared here.
void CNVCodec::unload_cuda() {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::unload_cuda", LOG_LEVEL_TRACE);
    // What is logged is the address of the library_ member, or null when nothing is loaded, not
    // the system's module handle.
    trace.start("hCUDALib: 0x%p", static_cast<const void*>(library_.loaded() ? &library_ : nullptr));
    library_.unload();
    cu_ = {};
}

// Needs the table from load_cuda. Initialises the driver, takes device 0, and records the driver
// version and device name. The first three calls are fatal when they fail, while version and name
// problems only give warnings.
int CNVCodec::init_cuda() {
    int result = CODEC_OK;
    CFTrace<int> trace(nv_owner_, nv_log_, "CNVCodec::init_cuda", &result, LOG_LEVEL_TRACE);
    trace.start();
    // cuInit has to come before the other driver calls used here.
    if (const CUresult status = cu_.cuInit(0)) {
        trace.error("cuInit", "%s", cuda_error_name(status, kCudaTable));
        return result = CODEC_ERR_CUINIT;
    }
    int count = 0;
    // A successful call that finds no device is an error too, and is then logged as "SUCCESS,
    // count: 0".
    if (const CUresult status = cu_.cuDeviceGetCount(&count); status || count == 0) {
        trace.error("cuDeviceGetCount", "%s, count: %d", cuda_error_name(status, kCudaTable), count);
        return result = CODEC_ERR_UNSUPPORTED;
    }
    if (const CUresult status = cu_.cuDeviceGet(&device_, 0)) {
        trace.error("cuDeviceGet", "%s", cuda_error_name(status, kCudaTable));
        return result = CODEC_ERR_CUDEVICEGET;
    }
    int version = 0;
    if (const CUresult status = cu_.cuDriverGetVersion(&version))
        trace.warning("cuDriverGetVersion", "%s", cuda_error_name(status, kCudaTable));
    // The driver reports major x 1000 + minor x 10, so 12020 becomes 12 and (12020 - 12000) / 10 =
    // 2. If the query failed, version is still 0 and later version tests treat the driver as an
    // old one.
    driver_major_ = version / 1000;
    driver_minor_ = (version - driver_major_ * 1000) / 10;
    char name[512] = {};
    if (const CUresult status = cu_.cuDeviceGetName(name, sizeof name - 1, device_))
        trace.warning("cuDeviceGetName", "%s", cuda_error_name(status, kCudaTable));
    // Copies as many bytes as the member holds, so device_name_ must not grow beyond the 512 bytes
    // of the local buffer.
    std::memcpy(device_name_, name, sizeof device_name_);
    return result;
}

// There is nothing to undo, as the CUDA driver has no counterpart to cuInit and a device handle is
// not released.
void CNVCodec::deinit_cuda() {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::deinit_cuda", LOG_LEVEL_TRACE);
    trace.start();
}

// Looks up just the family of calls that this driver generation will use, so the slots of the
// other family stay null. Later code must therefore branch on the same version tests as here. Run
// it after init_cuda, which sets the version.
int CNVCodec::get_compatible_api() {
    int result = CODEC_OK;
    CFTrace<int> trace(nv_owner_, nv_log_, "CNVCodec::get_compatible_api", &result, LOG_LEVEL_TRACE);
    trace.start();
    const bool launch =
        old_launch_api()
            ? resolve(trace, "cuFuncSetBlockShape", "cuFuncSetBlockShape", cu_.cuFuncSetBlockShape) &&
                  resolve(trace, "cuParamSetv", "cuParamSetv", cu_.cuParamSetv) &&
                  resolve(trace, "cuParamSeti", "cuParamSeti", cu_.cuParamSeti) &&
                  resolve(trace, "cuParamSetSize", "cuParamSetSize", cu_.cuParamSetSize) &&
                  resolve(trace, "cuLaunchGridAsync", "cuLaunchGridAsync", cu_.cuLaunchGridAsync)
            : resolve(trace, "cuLaunchKernel", "cuLaunchKernel", cu_.cuLaunchKernel);
    // Each group is looked up only if the one before it succeeded, so the log names the first
    // missing entry and no more.
    const bool capability =
        launch && (driver_major_ < 5
                       ? resolve(trace, "cuDeviceComputeCapability", "cuDeviceComputeCapability",
                                 cu_.cuDeviceComputeCapability)
                       : resolve(trace, "cuDeviceGetAttribute", "cuDeviceGetAttribute", cu_.cuDeviceGetAttribute));
    const bool gl =
        capability &&
        (old_gl_api()
             ? resolve(trace, "cuGLRegisterBufferObject", "cuGLRegisterBufferObject", cu_.cuGLRegisterBufferObject) &&
                   resolve(trace, "cuGLUnregisterBufferObject", "cuGLUnregisterBufferObject",
                           cu_.cuGLUnregisterBufferObject) &&
                   resolve(trace, "cuGLSetBufferObjectMapFlags", "cuGLSetBufferObjectMapFlags",
                           cu_.cuGLSetBufferObjectMapFlags) &&
                   resolve(trace, "cuGLMapBufferObject", "cuGLMapBufferObject_v2", cu_.cuGLMapBufferObject) &&
                   resolve(trace, "cuGLUnmapBufferObject", "cuGLUnmapBufferObject", cu_.cuGLUnmapBufferObject)
             : resolve(trace, "cuGraphicsGLRegisterBuffer", "cuGraphicsGLRegisterBuffer",
                       cu_.cuGraphicsGLRegisterBuffer) &&
                   resolve(trace, "cuGraphicsUnregisterResource", "cuGraphicsUnregisterResource",
                           cu_.cuGraphicsUnregisterResource) &&
                   resolve(trace, "cuGraphicsResourceSetMapFlags", "cuGraphicsResourceSetMapFlags_v2",
                           cu_.cuGraphicsResourceSetMapFlags) &&
                   resolve(trace, "cuGraphicsMapResources", "cuGraphicsMapResources", cu_.cuGraphicsMapResources) &&
                   resolve(trace, "cuGraphicsUnmapResources", "cuGraphicsUnmapResources",
                           cu_.cuGraphicsUnmapResources) &&
                   resolve(trace, "cuGraphicsResourceGetMappedPointer", "cuGraphicsResourceGetMappedPointer_v2",
                           cu_.cuGraphicsResourceGetMappedPointer));
    // On failure the entries already found stay in the table and the library stays loaded until
    // unload_cuda.
    return result = gl ? CODEC_OK : CODEC_ERR_GET_PROC_ADDRESS;
}

// Creates the context on the chosen device, tied to OpenGL when useinterop is set. That case needs
// init_opengl first. Either kind of failure is logged under the name cuCtxCreate.
int CNVCodec::create_cuda_context(bool useinterop) {
    int result = CODEC_OK;
    CFTrace<int> trace(nv_owner_, nv_log_, "CNVCodec::create_cuda_context", &result, LOG_LEVEL_TRACE);
    trace.start("useinterop: %s", useinterop ? "true" : "false");
    CUresult status;
    if (useinterop) {
        // cuGLCtxCreate ties the new context to the OpenGL context current on this thread, so the
        // hidden one is selected for the length of this block.
        CMakeWGLCtx current(&gl_);
        status = cu_.cuGLCtxCreate(&context_, 0, device_);
    } else {
        status = cu_.cuCtxCreate(&context_, 0, device_);
    }
    if (status) {
        context_ = nullptr;
        trace.error("cuCtxCreate", "%s", cuda_error_name(status, kCudaTable));
        return result = CODEC_ERR_CUCTXCREATE;
    }
    // Every later use pushes the context on its own thread.
    CUcontext popped = nullptr;
    // Creation leaves the context current on the calling thread, and this takes it off again. A
    // failure here does not undo the creation.
    if (const CUresult pop = cu_.cuCtxPopCurrent(&popped))
        trace.warning("cuCtxPopCurrent", "%s", cuda_error_name(pop, kCudaTable));
    return result;
}

// Does nothing without a context, so a second call is harmless. The handles are dropped even if
// the driver reports an error.
void CNVCodec::release_cuda_context() {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::release_cuda_context", LOG_LEVEL_TRACE);
    trace.start("cuContext: 0x%p", static_cast<void*>(context_));
    if (!context_)
        return;
    if (const CUresult status = cu_.cuCtxDestroy(context_))
        trace.warning("cuCtxDestroy", "%s", cuda_error_name(status, kCudaTable));
    context_ = nullptr;
    module_ = nullptr;  // went with the context
    function_ = nullptr;
}

// Asks for the capability that selects the PTX target. The members are written after every query
// has succeeded, so a failure keeps the earlier pair and cannot mix a new major with an old minor.
void CNVCodec::query_compute_capability() {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::query_compute_capability", LOG_LEVEL_TRACE);
    trace.start();
    int major = 0;
    int minor = 0;
    if (driver_major_ < 5) {
        if (const CUresult status = cu_.cuDeviceComputeCapability(&major, &minor, device_))
            return trace.warning("cuDeviceComputeCapability", "%s", cuda_error_name(status, kCudaTable));
    } else {
        if (const CUresult status =
                cu_.cuDeviceGetAttribute(&major, CUdevice_attribute(kCapabilityMajorAttribute), device_))
            return trace.warning("cuDeviceGetAttribute[CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR]", "%s",
                                 cuda_error_name(status, kCudaTable));
        if (const CUresult status =
                cu_.cuDeviceGetAttribute(&minor, CUdevice_attribute(kCapabilityMinorAttribute), device_))
            return trace.warning("cuDeviceGetAttribute[CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MINOR]", "%s",
                                 cuda_error_name(status, kCudaTable));
    }
    caps_major_ = major;
    caps_minor_ = minor;
}

void CNVCodec::save_ptx_module_data(int id, const char* type) {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::save_ptx_module_data", LOG_LEVEL_TRACE);
    trace.start("id: %d, type: %s", id, type);
    // The old text goes first, so if the lookup or allocation below fails, ptx_ is null and
    // load_module reports it instead of loading a stale kernel.
    free_ptx();
    const embedded_resource* resource = find_resource(morvane_kernel_resources, type);
    if (!resource)
        return trace.error("FindResource", "%d", ENOENT);
    const ptx_target target = ptx_target_for(caps_major_, caps_minor_);
    // The 256 extra bytes hold the header and the terminator. The header for 8.6 takes 14 + 15 +
    // 18 = 47 characters.
    const size_t size = resource->size + 256;
    ptx_ = static_cast<char*>(JUL_Alloc(size));
    if (!ptx_)
        return trace.error("JUL_Alloc", "OUT_OF_MEMORY(%zu)", size);
    // The resource need not end in a zero byte, because the precision limits how much of it is
    // read. PTX expects its version directive first, so the body must not bring header lines of
    // its own.
    std::snprintf(ptx_, size, "%s.target sm_%d%d\r\n.address_size 64\r\n%.*s", target.version_line, target.major,
                  target.minor, int(resource->size), reinterpret_cast<const char*>(resource->data));
}

void CNVCodec::free_ptx() {
    JUL_Free(ptx_);
    ptx_ = nullptr;
}

// CUDA keeps a stack of contexts for each thread, so a successful push needs a pop_context on the
// same thread.
int CNVCodec::push_context(CFTraceVoid& trace) {
    if (const CUresult status = cu_.cuCtxPushCurrent(context_))
        return cuda_failure(trace, "cuCtxPushCurrent", status, CODEC_ERR_CUCTXPUSHCURRENT);
    return CODEC_OK;
}

void CNVCodec::pop_context(CFTraceVoid& trace) {
    CUcontext popped = nullptr;
    if (const CUresult status = cu_.cuCtxPopCurrent(&popped))
        trace.warning("cuCtxPopCurrent", "%s", cuda_error_name(status, kCudaTable));
}

// Compiles the saved text and finds the kernel called name in it. Unload an earlier module first,
// because module_ is overwritten.
int CNVCodec::load_module(const char* name) {
    int result = CODEC_OK;
    CFTrace<int> trace(nv_owner_, nv_log_, "CNVCodec::load_module", &result, LOG_LEVEL_TRACE);
    trace.start();
    trace.info("name: %s", name);
    if ((result = push_context(trace)))
        return result;
    // From here on each outcome is stored in result and runs on to the pop below. An early return
    // would leave the context on this thread's stack.
    if (!ptx_) {
        trace.error("cuModuleLoadData", "%s", "no PTX text");
        result = CODEC_ERR_CUMODULELOADDATA;
    } else if (const CUresult status = cu_.cuModuleLoadData(&module_, ptx_)) {
        module_ = nullptr;
        trace.error("cuModuleLoadData", "%s", cuda_error_name(status, kCudaTable));
        result = CODEC_ERR_CUMODULELOADDATA;
    } else if (const CUresult status = cu_.cuModuleGetFunction(&function_, module_, name)) {
        trace.error("cuModuleGetFunction", "%s(%s)", cuda_error_name(status, kCudaTable), name);
        // A module without the wanted function is of no use, so it is unloaded while its context
        // is still current, and both handles are cleared.
        cu_.cuModuleUnload(module_);
        module_ = nullptr;
        function_ = nullptr;
        result = CODEC_ERR_CUMODULEGETFUNCTION;
    }
    pop_context(trace);
    return result;
}

// Returns at once when no module is held, which is also the state after release_cuda_context,
// since that clears module_.
void CNVCodec::unload_module() {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::unload_module", LOG_LEVEL_TRACE);
    trace.start("cuModule: 0x%p", static_cast<void*>(module_));
    if (!module_)
        return;
    // Remembers whether the push worked. Popping after a failed push would remove a context that
    // belongs to someone else. The unload is tried either way.
    const bool pushed = push_context(trace) == CODEC_OK;
    if (const CUresult status = cu_.cuModuleUnload(module_))
        trace.warning("cuModuleUnload", "%s", cuda_error_name(status, kCudaTable));
    if (pushed)
        pop_context(trace);
    module_ = nullptr;
    function_ = nullptr;
}

// EGL cannot join two existing contexts the way wglShareLists does, so the
// hidden context is made again, sharing the consumer's objects, the first
// time a consumer's buffer is mapped.
int CNVCodec::share_consumer_context(CFTraceVoid& trace, HGLRC consumer) {
    if (!consumer || consumer == gl_shares_)
        return CODEC_OK;
    // The new context is made before the old one is deleted, so a failure leaves the hidden
    // context usable and gl_shares_ unchanged, and the next call tries again.
    HGLRC shared = platform::gl::wgl_driver().create_context_attribs_arb(gl_.hdc, consumer, nullptr);
    if (!shared) {
        trace.error("wglShareLists", "%d", platform::gl::wgl_driver().last_error());
        return CODEC_ERR_GL_CONTEXT;
    }
    platform::gl::wgl_driver().delete_context(gl_.hglrc);
    gl_.hglrc = shared;
    gl_shares_ = consumer;
    return CODEC_OK;
}

// Registers the buffer, sets its map flags and maps it, through whichever call family the driver
// has. Each completed step is noted in buffer_registered_ or buffer_mapped_. On failure it returns
// without cleaning up, and map_GL_resource then has unmap_GL_resource undo exactly the steps that
// were noted.
int CNVCodec::map_buffer(CFTraceVoid& trace, unsigned buffer, CUdeviceptr* pointer, size_t* size) {
    if (old_gl_api()) {
        if (const CUresult status = cu_.cuGLRegisterBufferObject(buffer))
            return cuda_failure(trace, "cuGLRegisterBufferObject", status, CODEC_ERR_CUGLREGISTERBUFFEROBJECT);
        buffer_registered_ = true;
        if (const CUresult status = cu_.cuGLSetBufferObjectMapFlags(buffer, kMapWriteDiscard))
            return cuda_failure(trace, "cuGLSetBufferObjectMapFlags", status, CODEC_ERR_CUGLSETBUFFEROBJECTMAPFLAGS);
        if (const CUresult status = cu_.cuGLMapBufferObject(pointer, size, buffer))
            return cuda_failure(trace, "cuGLMapBufferObject", status, CODEC_ERR_CUGLMAPBUFFEROBJECT);
        buffer_mapped_ = true;
        return CODEC_OK;
    }
    if (const CUresult status = cu_.cuGraphicsGLRegisterBuffer(&resource_, buffer, 0)) {
        // Clears the handle so that nothing later takes it for a registered resource.
        resource_ = nullptr;
        return cuda_failure(trace, "cuGraphicsGLRegisterBuffer", status, CODEC_ERR_CUGRAPHICSGLREGISTERBUFFER);
    }
    buffer_registered_ = true;
    if (const CUresult status = cu_.cuGraphicsResourceSetMapFlags(resource_, kMapWriteDiscard))
        return cuda_failure(trace, "cuGraphicsResourceSetMapFlags", status, CODEC_ERR_CUGRAPHICSRESOURCESETMAPFLAGS);
    if (const CUresult status = cu_.cuGraphicsMapResources(1, &resource_, nullptr))
        return cuda_failure(trace, "cuGraphicsMapResources", status, CODEC_ERR_CUGRAPHICSMAPRESOURCES);
    // Set before the pointer is requested, so that if that request fails the buffer still gets
    // unmapped.
    buffer_mapped_ = true;
    if (const CUresult status = cu_.cuGraphicsResourceGetMappedPointer(pointer, size, resource_))
        return cuda_failure(trace, "cuGraphicsResourceGetMappedPointer", status,
                            CODEC_ERR_CUGRAPHICSRESOURCEGETMAPPEDPOINTER);
    return CODEC_OK;
}

// Gives CUDA write access to a consumer's OpenGL buffer and returns its device address. The CUDA
// context must already be current, as this method does not push it. One buffer can be held at a
// time, so pair each success with unmap_GL_resource. Use pointer only when the result is CODEC_OK,
// since it may have been written before a later check failed.
int CNVCodec::map_GL_resource(HGLRC consumer, unsigned buffer, size_t required, CUdeviceptr* pointer) {
    int result = CODEC_OK;
    CFTrace<int> trace(nv_owner_, nv_log_, "CNVCodec::map_GL_resource", &result, LOG_LEVEL_TRACE);
    trace.start("hGLRC: 0x%p, buffer: %u", static_cast<void*>(consumer), buffer);
    // Nothing is registered yet, so this exit needs no clean-up.
    if ((result = share_consumer_context(trace, consumer)))
        return result;
    size_t size = 0;
    {
        // The hidden context has to be current while CUDA looks up the buffer by its OpenGL name.
        // The block ends its use before unmap_GL_resource below selects the context for itself.
        CMakeWGLCtx current(&gl_);
        result = map_buffer(trace, buffer, pointer, &size);
    }
    // A buffer smaller than the picture would be written past its end.
    if (result == CODEC_OK && size < required) {
        // A 1920 x 1080 BGRA picture needs 8294400 bytes, so a buffer sized for NV12, 3110400
        // bytes, is refused here. Larger buffers pass.
        trace.error("MappedSize", "%zu < %zu", size, required);
        result = CODEC_ERR_INVALID_SIZE;
    }
    if (result)
        unmap_GL_resource(buffer);
    return result;
}

// Releases what the flags say was done, so it serves both a finished picture and a map that failed
// halfway. Unmapping comes before unregistering, as a mapped buffer is still in use by CUDA.
void CNVCodec::unmap_GL_resource(unsigned buffer) {
    CFTraceVoid trace(nv_owner_, nv_log_, "CNVCodec::unmap_GL_resource", LOG_LEVEL_TRACE);
    trace.start("buffer: %u", buffer);
    CMakeWGLCtx current(&gl_);
    if (old_gl_api()) {
        if (buffer_mapped_)
            if (const CUresult status = cu_.cuGLUnmapBufferObject(buffer))
                trace.warning("cuGLUnmapBufferObject", "%s", cuda_error_name(status, kCudaTable));
        if (buffer_registered_)
            if (const CUresult status = cu_.cuGLUnregisterBufferObject(buffer))
                trace.warning("cuGLUnregisterBufferObject", "%s", cuda_error_name(status, kCudaTable));
    } else {
        if (buffer_mapped_)
            if (const CUresult status = cu_.cuGraphicsUnmapResources(1, &resource_, nullptr))
                trace.warning("cuGraphicsUnmapResources", "%s", cuda_error_name(status, kCudaTable));
        if (buffer_registered_)
            if (const CUresult status = cu_.cuGraphicsUnregisterResource(resource_))
                trace.warning("cuGraphicsUnregisterResource", "%s", cuda_error_name(status, kCudaTable));
    }
    // Reset even after warnings, so the next map starts fresh and a failed release is not
    // repeated.
    resource_ = nullptr;
    buffer_mapped_ = false;
    buffer_registered_ = false;
}

// Starts the loaded kernel over the whole picture. CODEC_OK means the work was queued, not
// finished, so the caller has to synchronise before using the target. The context must be current
// and load_module must have succeeded.
int CNVCodec::launch_kernel(CFTraceVoid& trace, uint32_t width, uint32_t height, CUdeviceptr source,
                            uint32_t source_pitch, CUdeviceptr target, uint32_t target_pitch) {
    // Rounds up so that a partial block at the edge is covered. With blocks of 32, 1920 x 1080
    // gives 60 x 34 blocks, which is 1088 rows. The threads of the last 8 rows lie outside the
    // picture, and the kernel needs width and height to tell.
    const uint32_t grid_x = (width + kBlockSize - 1) / kBlockSize;
    const uint32_t grid_y = (height + kBlockSize - 1) / kBlockSize;
    if (old_launch_api())
        return launch_with_parameters(trace, grid_x, grid_y, source, source_pitch, target, target_pitch, width,
                                      height);
    // Addresses of the arguments in the order of the kernel's parameters. Order and sizes must
    // match its declaration, as the driver cannot check them here. The values are read during the
    // launch call, so pointing at locals is fine.
    void* arguments[] = {&source, &source_pitch, &target, &target_pitch, &width, &height};
    if (const CUresult status = cu_.cuLaunchKernel(function_, grid_x, grid_y, 1, kBlockSize, kBlockSize, 1, 0,
                                                   nullptr, arguments, nullptr))
        return cuda_failure(trace, "cuLaunchKernel", status, CODEC_ERR_CULAUNCHKERNEL);
    return CODEC_OK;
}

// The parameter block as the kernels declare it for 64-bit pointers: each
// value at its natural alignment.
int CNVCodec::launch_with_parameters(CFTraceVoid& trace, uint32_t grid_x, uint32_t grid_y, CUdeviceptr source,
                                     uint32_t source_pitch, CUdeviceptr target, uint32_t target_pitch, uint32_t width,
                                     uint32_t height) {
    // Block shape and parameters are stored on the function itself, so all of them have to be set
    // before the launch at the end.
    if (const CUresult status = cu_.cuFuncSetBlockShape(function_, kBlockSize, kBlockSize, 1))
        return cuda_failure(trace, "cuFuncSetBlockShape", status, CODEC_ERR_CUFUNCSETBLOCKSHAPE);
    struct value {
        int offset;
        void* data;
        unsigned size;
    };
    // The pitch at offset 8 takes 4 bytes and ends at 12, but the next pointer needs 8 byte
    // alignment and so starts at 16, leaving a gap of 4.
    const value values[] = {{0, &source, sizeof source},
                            {8, &source_pitch, sizeof source_pitch},
                            {16, &target, sizeof target},
                            {24, &target_pitch, sizeof target_pitch}};
    for (const value& v : values)
        if (const CUresult status = cu_.cuParamSetv(function_, v.offset, v.data, v.size))
            return cuda_failure(trace, "cuParamSetv", status, CODEC_ERR_CUPARAMSETV);
    // Width follows target_pitch directly, 24 + 4 = 28. Height is set only if width succeeded, so
    // seti holds the status of the call that failed.
    CUresult seti = cu_.cuParamSeti(function_, 28, width);
    if (seti || (seti = cu_.cuParamSeti(function_, 32, height)))
        return cuda_failure(trace, "cuParamSeti", seti, CODEC_ERR_CUPARAMSETI);
    // The total is the end of the last value, 32 + 4 = 36. It must change along with the offsets
    // if a parameter is added.
    if (const CUresult status = cu_.cuParamSetSize(function_, 36))
        return cuda_failure(trace, "cuParamSetSize", status, CODEC_ERR_CUPARAMSETSIZE);
    if (const CUresult status = cu_.cuLaunchGridAsync(function_, int(grid_x), int(grid_y), nullptr))
        return cuda_failure(trace, "cuLaunchGridAsync", status, CODEC_ERR_CULAUNCHGRIDASYNC);
    return CODEC_OK;
}
