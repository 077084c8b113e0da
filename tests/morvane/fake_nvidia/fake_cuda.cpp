// A test double of the CUDA driver library. Device memory is host memory,
// kernels run on the CPU with the kernels' own pixel arithmetic, and an
// OpenGL buffer is mapped through a host copy that is read from the buffer
// at map and written back at unmap, in the GL context current at the time.
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "morvane/kernels/color_kernels.h"
#include "tests/morvane/fake_nvidia/fake_driver_state.h"

// Stands in for the driver library by exporting its C functions under their real names. Calls that
// begin with FAKE_STEP hand their name to fake_nvidia_call, whose non-zero answer becomes the
// call's error, and counters in fake_nvidia() show whether contexts, allocations and mappings were
// balanced. A module's text is kept at load, functions are looked up in it, and both ways of
// launching, with an argument array or with a parameter block, end in run_kernel. The two
// generations of OpenGL calls likewise share the helpers for registering, mapping and unmapping.
#define FAKE_API extern "C" FAKE_NVIDIA_EXPORT

namespace {

// What a CUfunction handle points to. The block shape and the parameter bytes are filled by
// separate calls and read by cuLaunchGridAsync; cuLaunchKernel brings its own and needs just the
// name.
struct FakeFunction {
    std::string name;
    unsigned block[3];
    unsigned char parameters[64];
    unsigned parameter_size;
};

// The bytes of copy are the device memory handed out for a mapped buffer, so the vector must not
// be resized until the buffer is unmapped.
struct MappedBuffer {
    GLuint buffer;
    std::vector<uint8_t> copy;
};

// Only the addresses of the two tags are used, as non-null context and module handles.
int g_context_tag;
int g_module_tag;
// A std::map because its entries stay at the same address when others are added, and function
// handles point straight at them.
std::map<std::string, FakeFunction> g_functions;
std::map<GLuint, MappedBuffer> g_mapped;

// Returns from the function it stands in. It comes before the work, so a call that is made to fail
// changes no counter and writes no output.
#define FAKE_STEP(name)                                  \
    if (const int status = fake_nvidia_call(name))       \
        return CUresult(status);

// Runs the kernel over the picture on the CPU, once the grid is seen to
// cover it.
CUresult run_kernel(const FakeFunction& function, const unsigned grid[2], const unsigned block[2], CUdeviceptr source,
                    CUdeviceptr target, uint32_t source_pitch, uint32_t target_pitch, uint32_t width,
                    uint32_t height) {
    // Device pointers are plain host addresses here, which is why a cast is enough.
    const auto* src = reinterpret_cast<const uint8_t*>(source);
    auto* dst = reinterpret_cast<uint8_t*>(target);
    const bool to_bgra = function.name == "NV12ToBGRA";
    // One thread of the NV12ToBGRA kernel covers two pixels across. A width of 1920 therefore
    // needs 1920 / (32 * 2) = 30 blocks in that direction and 60 in the other. The 64-bit product
    // cannot wrap around for large grids.
    const uint64_t columns = uint64_t(grid[0]) * block[0] * (to_bgra ? 2 : 1);
    // Refuses a launch that would leave part of the picture untouched on a real device, though the
    // CPU loop would have filled it. For height 1080, 33 blocks give 1056 rows and fail; 34 are
    // needed.
    if (columns < width || uint64_t(grid[1]) * block[1] < height || block[0] != 32 || block[1] != 32)
        return kFakeInvalidValue;
    // The conversion to NV12 takes no pitches, so those given at launch have no effect there.
    if (to_bgra)
        color_kernels::nv12_to_bgra_picture(src, source_pitch, dst, target_pitch, width, height);
    else
        color_kernels::bgra_to_nv12_picture(src, dst, width, height);
    return CUDA_SUCCESS;
}

CUresult map_gl_buffer(GLuint buffer, CUdeviceptr* pointer, size_t* size) {
    // Stays 0 if the query below fails, so that no random size is used.
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    // Creates the entry, or reuses it when the buffer is already mapped; the copy is then filled
    // anew.
    MappedBuffer& mapped = g_mapped[buffer];
    mapped.buffer = buffer;
    mapped.copy.assign(size_t(bytes), 0);
    // Brings in the buffer's present content, so a kernel can read it and whatever it does not
    // write survives the write-back.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, mapped.copy.data());
    // Leaves the array buffer unbound, whatever was bound there before the call.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    *pointer = CUdeviceptr(mapped.copy.data());
    *size = mapped.copy.size();
    ++fake_nvidia().live_mappings;
    return CUDA_SUCCESS;
}

CUresult unmap_gl_buffer(GLuint buffer) {
    // An entry exists exactly while its buffer is mapped, so a second unmap, or one without a map,
    // is an error and leaves the counter alone.
    const auto found = g_mapped.find(buffer);
    if (found == g_mapped.end())
        return kFakeNotMapped;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(found->second.copy.size()), found->second.copy.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Waits until OpenGL has carried out the upload, so the unmap is complete when it returns.
    glFinish();
    // Frees the copy; the device pointer handed out at map is invalid from here on.
    g_mapped.erase(found);
    --fake_nvidia().live_mappings;
    return CUDA_SUCCESS;
}

CUresult register_gl_buffer(GLuint buffer) {
    // glIsBuffer is true only for a buffer known to the current context, so registering without
    // the right context fails here. The outcome is kept for tests to read.
    fake_nvidia().gl_buffer_visible = glIsBuffer(buffer) == GL_TRUE;
    return fake_nvidia().gl_buffer_visible ? CUDA_SUCCESS : kFakeInvalidGraphicsContext;
}

// Runs when the library is unloaded or the process ends, which reports the unload like an ordinary
// call. Its status has nowhere to go and is dropped.
__attribute__((destructor)) void record_unload() { fake_nvidia_call("unload libcuda"); }

}  // namespace

FAKE_API CUresult cuInit(unsigned int) {
    FAKE_STEP("cuInit");
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuDriverGetVersion(int* version) {
    FAKE_STEP("cuDriverGetVersion");
    *version = fake_nvidia().driver_version;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuDeviceGetCount(int* count) {
    FAKE_STEP("cuDeviceGetCount");
    *count = fake_nvidia().device_count;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuDeviceGet(CUdevice* device, int ordinal) {
    FAKE_STEP("cuDeviceGet");
    *device = ordinal;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuDeviceGetName(char* name, int length, CUdevice) {
    FAKE_STEP("cuDeviceGetName");
    std::strncpy(name, "Fake GPU", size_t(length));
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice) {
    FAKE_STEP("cuDeviceComputeCapability");
    *major = fake_nvidia().caps_major;
    *minor = fake_nvidia().caps_minor;
    return CUDA_SUCCESS;
}

// Attribute 75 answers with the major capability and any other number with the minor one.
FAKE_API CUresult cuDeviceGetAttribute(int* value, CUdevice_attribute attribute, CUdevice) {
    FAKE_STEP("cuDeviceGetAttribute");
    *value = attribute == 75 ? fake_nvidia().caps_major : fake_nvidia().caps_minor;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuCtxCreate_v2(CUcontext* context, unsigned int, CUdevice) {
    FAKE_STEP("cuCtxCreate");
    // A new context becomes the current one, so creating counts as a push and needs a matching
    // pop.
    ++fake_nvidia().context_depth;
    *context = reinterpret_cast<CUcontext>(&g_context_tag);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuGLCtxCreate_v2(CUcontext* context, unsigned int, CUdevice) {
    FAKE_STEP("cuGLCtxCreate");
    ++fake_nvidia().context_depth;
    *context = reinterpret_cast<CUcontext>(&g_context_tag);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuCtxDestroy_v2(CUcontext) {
    // Leaves context_depth as it is; among these calls only cuCtxPopCurrent lowers it.
    FAKE_STEP("cuCtxDestroy");
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuCtxPushCurrent_v2(CUcontext) {
    FAKE_STEP("cuCtxPushCurrent");
    ++fake_nvidia().context_depth;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuCtxPopCurrent_v2(CUcontext* context) {
    FAKE_STEP("cuCtxPopCurrent");
    // Not limited at 0: one pop too many makes the depth negative and so stays visible.
    --fake_nvidia().context_depth;
    *context = reinterpret_cast<CUcontext>(&g_context_tag);
    return CUDA_SUCCESS;
}

// There is nothing to wait for, because kernels have finished by the time their launch returns.
FAKE_API CUresult cuCtxSynchronize() {
    FAKE_STEP("cuCtxSynchronize");
    return CUDA_SUCCESS;
}

// Without FAKE_STEP the call is not reported to fake_nvidia_call and cannot be made to fail
// through it.
FAKE_API CUresult cuCtxGetDevice(CUdevice* device) {
    *device = 0;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuModuleLoadData(CUmodule* module, const void* image) {
    FAKE_STEP("cuModuleLoadData");
    // The image is taken as zero-terminated PTX text and kept for cuModuleGetFunction. It is
    // stored before the check below, so a refused module's text can be read too.
    fake_nvidia().module_text = static_cast<const char*>(image);
    // 64-bit pointers need 64-bit PTX.
    if (fake_nvidia().module_text.find(".address_size 64\r\n") == std::string::npos)
        return kFakeInvalidPtx;
    *module = reinterpret_cast<CUmodule>(&g_module_tag);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuModuleUnload(CUmodule) {
    FAKE_STEP("cuModuleUnload");
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuModuleGetFunction(CUfunction* function, CUmodule, const char* name) {
    FAKE_STEP("cuModuleGetFunction");
    // The opening bracket belongs to the search, so a name that is only the beginning of a longer
    // kernel name is not found.
    if (fake_nvidia().module_text.find(std::string(".entry ") + name + "(") == std::string::npos)
        return kFakeNotFound;
    // Looking a name up again returns the same entry with its earlier block shape and parameters;
    // a new entry starts out zeroed.
    FakeFunction& entry = g_functions[name];
    entry.name = name;
    *function = reinterpret_cast<CUfunction>(&entry);
    return CUDA_SUCCESS;
}

// The memory comes zeroed from the host heap, and its address serves as the device pointer.
// live_allocations returns to its old value once cuMemFree has been called for it.
FAKE_API CUresult cuMemAlloc_v2(CUdeviceptr* pointer, size_t size) {
    FAKE_STEP("cuMemAlloc");
    *pointer = CUdeviceptr(std::calloc(size, 1));
    ++fake_nvidia().live_allocations;
    return CUDA_SUCCESS;
}

// Takes pointers from cuMemAlloc only; the memory of a mapped OpenGL buffer belongs to its
// MappedBuffer.
FAKE_API CUresult cuMemFree_v2(CUdeviceptr pointer) {
    FAKE_STEP("cuMemFree");
    std::free(reinterpret_cast<void*>(pointer));
    --fake_nvidia().live_allocations;
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuMemcpyHtoD_v2(CUdeviceptr target, const void* source, size_t size) {
    FAKE_STEP("cuMemcpyHtoD");
    std::memcpy(reinterpret_cast<void*>(target), source, size);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuMemcpyDtoH_v2(void* target, CUdeviceptr source, size_t size) {
    std::memcpy(target, reinterpret_cast<const void*>(source), size);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuMemcpyDtoD_v2(CUdeviceptr target, CUdeviceptr source, size_t size) {
    std::memcpy(reinterpret_cast<void*>(target), reinterpret_cast<const void*>(source), size);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuLaunchKernel(CUfunction function, unsigned grid_x, unsigned grid_y, unsigned, unsigned block_x,
                                 unsigned block_y, unsigned, unsigned, CUstream, void** arguments, void**) {
    FAKE_STEP("cuLaunchKernel");
    const unsigned grid[] = {grid_x, grid_y};
    const unsigned block[] = {block_x, block_y};
    // Each array element points to a value, in the kernels' order: source, source pitch, target,
    // target pitch, width, height. run_kernel wants both pointers first, hence the indices 0, 2,
    // 1, 3. The picture is finished when the call returns.
    return run_kernel(*reinterpret_cast<FakeFunction*>(function), grid, block,
               *static_cast<CUdeviceptr*>(arguments[0]), *static_cast<CUdeviceptr*>(arguments[2]),
               *static_cast<uint32_t*>(arguments[1]), *static_cast<uint32_t*>(arguments[3]),
               *static_cast<uint32_t*>(arguments[4]), *static_cast<uint32_t*>(arguments[5]));
}

FAKE_API CUresult cuFuncSetBlockShape(CUfunction function, int x, int y, int z) {
    FAKE_STEP("cuFuncSetBlockShape");
    auto* f = reinterpret_cast<FakeFunction*>(function);
    f->block[0] = unsigned(x);
    f->block[1] = unsigned(y);
    f->block[2] = unsigned(z);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuParamSetv(CUfunction function, int offset, void* value, unsigned int bytes) {
    FAKE_STEP("cuParamSetv");
    auto* f = reinterpret_cast<FakeFunction*>(function);
    // The negative test has to come first, because adding the unsigned bytes turns offset into an
    // unsigned number. An 8-byte pointer at offset 16 ends at 24, within the 64 bytes.
    if (offset < 0 || offset + bytes > sizeof f->parameters)
        return kFakeInvalidValue;
    std::memcpy(f->parameters + offset, value, bytes);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuParamSeti(CUfunction function, int offset, unsigned int value) {
    FAKE_STEP("cuParamSeti");
    auto* f = reinterpret_cast<FakeFunction*>(function);
    // The value takes four bytes, so 60 is the last offset that fits.
    if (offset < 0 || offset + sizeof value > sizeof f->parameters)
        return kFakeInvalidValue;
    std::memcpy(f->parameters + offset, &value, sizeof value);
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuParamSetSize(CUfunction function, unsigned int bytes) {
    FAKE_STEP("cuParamSetSize");
    reinterpret_cast<FakeFunction*>(function)->parameter_size = bytes;
    return CUDA_SUCCESS;
}

// Reads the parameter block where the kernels' 64-bit ABI puts each value.
FAKE_API CUresult cuLaunchGridAsync(CUfunction function, int grid_x, int grid_y, CUstream) {
    FAKE_STEP("cuLaunchGridAsync");
    const auto* f = reinterpret_cast<FakeFunction*>(function);
    // The two 8-byte pointers must be aligned: source at 0, its pitch at 8, four bytes of padding,
    // target at 16, its pitch at 24, width at 28 and height at 32, which ends at 36. A caller that
    // packed the values or used 32-bit pointers would give another size.
    if (f->parameter_size != 36)
        return kFakeInvalidValue;
    // Copies the bytes out because the block is a plain byte array with no alignment promised for
    // wider types.
    const auto read32 = [&](int offset) {
        uint32_t value;
        std::memcpy(&value, f->parameters + offset, sizeof value);
        return value;
    };
    CUdeviceptr source, target;
    std::memcpy(&source, f->parameters, sizeof source);
    std::memcpy(&target, f->parameters + 16, sizeof target);
    const unsigned grid[] = {unsigned(grid_x), unsigned(grid_y)};
    return run_kernel(*f, grid, f->block, source, target, read32(8), read32(24), read32(28), read32(32));
}

// The resource handle is simply the buffer's name as a pointer, so the later calls can turn it
// back without a table.
FAKE_API CUresult cuGraphicsGLRegisterBuffer(CUgraphicsResource* resource, GLuint buffer, unsigned int) {
    FAKE_STEP("cuGraphicsGLRegisterBuffer");
    *resource = reinterpret_cast<CUgraphicsResource>(uintptr_t(buffer));
    return register_gl_buffer(buffer);
}

FAKE_API CUresult cuGraphicsResourceSetMapFlags_v2(CUgraphicsResource, unsigned int) {
    FAKE_STEP("cuGraphicsResourceSetMapFlags");
    return CUDA_SUCCESS;
}

// Copies nothing yet. The buffer is read when the mapped pointer is asked for, and an unmap
// without that step in between answers kFakeNotMapped.
FAKE_API CUresult cuGraphicsMapResources(unsigned int, CUgraphicsResource*, CUstream) {
    FAKE_STEP("cuGraphicsMapResources");
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuGraphicsResourceGetMappedPointer_v2(CUdeviceptr* pointer, size_t* size,
                                                        CUgraphicsResource resource) {
    FAKE_STEP("cuGraphicsResourceGetMappedPointer");
    return map_gl_buffer(GLuint(reinterpret_cast<uintptr_t>(resource)), pointer, size);
}

FAKE_API CUresult cuGraphicsUnmapResources(unsigned int, CUgraphicsResource* resources, CUstream) {
    FAKE_STEP("cuGraphicsUnmapResources");
    // Handles the first resource only; the count is ignored.
    return unmap_gl_buffer(GLuint(reinterpret_cast<uintptr_t>(resources[0])));
}

FAKE_API CUresult cuGraphicsUnregisterResource(CUgraphicsResource) {
    FAKE_STEP("cuGraphicsUnregisterResource");
    return CUDA_SUCCESS;
}

FAKE_API CUresult cuGLRegisterBufferObject(GLuint buffer) {
    FAKE_STEP("cuGLRegisterBufferObject");
    return register_gl_buffer(buffer);
}

FAKE_API CUresult cuGLSetBufferObjectMapFlags(GLuint, unsigned int) {
    FAKE_STEP("cuGLSetBufferObjectMapFlags");
    return CUDA_SUCCESS;
}

// Maps and returns the pointer in one step, where the graphics resource calls need two.
FAKE_API CUresult cuGLMapBufferObject_v2(CUdeviceptr* pointer, size_t* size, GLuint buffer) {
    FAKE_STEP("cuGLMapBufferObject");
    return map_gl_buffer(buffer, pointer, size);
}

FAKE_API CUresult cuGLUnmapBufferObject(GLuint buffer) {
    FAKE_STEP("cuGLUnmapBufferObject");
    return unmap_gl_buffer(buffer);
}

FAKE_API CUresult cuGLUnregisterBufferObject(GLuint) {
    FAKE_STEP("cuGLUnregisterBufferObject");
    return CUDA_SUCCESS;
}
