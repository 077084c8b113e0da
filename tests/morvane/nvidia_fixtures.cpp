/*
 * Swaps the driver libraries for doubles and plays the consumer's part in OpenGL for the codec
 * tests. The swap is process-wide: FakeDrivers redirects the library names and the sysfs root, so
 * it must exist before a codec loads its driver, and one instance at a time makes sense.
 * ConsumerBuffer makes its context current just for the length of each operation, which leaves the
 * context free for the codec between them. The picture helpers build inputs of one known colour.
 */
#include "tests/morvane/nvidia_fixtures.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/gpu/adapters.h"
#include "morvane/nvidia/nv_codec.h"
#include "platform/gpu/driver_names.h"
#include "tests/morvane/codec_fixtures.h"

namespace nvidia_test {


FakeDrivers::FakeDrivers(const char* cuvid_library) {
    fake_nvidia_reset();
    platform::gpu::set_driver_file(kCudaLibrary, FAKE_CUDA_LIBRARY);
    platform::gpu::set_driver_file(kCuvidLibrary, cuvid_library);
    platform::gpu::set_driver_file(kNvencLibrary, FAKE_NVENC_LIBRARY);
    platform::gpu::set_sysfs_root(codec_test::fake_sysfs({{"card0", "0x10de", "0x1c82"}}));
}

FakeDrivers::~FakeDrivers() {
    for (const char* library : {kCudaLibrary, kCuvidLibrary, kNvencLibrary})
        platform::gpu::set_driver_file(library, "");
    platform::gpu::set_sysfs_root("/sys");
}

// Copies the record from the first call of that name to the end; a name that was never called
// gives an empty list.
std::vector<std::string> FakeDrivers::calls(const std::string& from) const {
    auto all = fake_nvidia_calls();
    const auto first = from.empty() ? all.begin() : std::find(all.begin(), all.end(), from);
    return {first, all.end()};
}

size_t FakeDrivers::count(const std::string& call) const {
    const auto all = fake_nvidia_calls();
    return size_t(std::count(all.begin(), all.end(), call));
}

bool FakeDrivers::contexts_balanced() const {
    return fake_nvidia().context_depth == 0;
}

ConsumerBuffer::ConsumerBuffer(JUL_LOG log, size_t size, const std::vector<uint8_t>& contents) : size_(size) {
    gl_.hwnd = TevraCommon::create_window(log, 64, 64);
    // Without a context the object stays empty with buffer name 0, and the destructor then skips
    // the GL deletion.
    if (!TevraCommon::create_wgl_context(&gl_, log, false))
        return;
    CMakeWGLCtx current(&gl_);
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(size), contents.empty() ? nullptr : contents.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Waits until the upload is complete, as the buffer is next used from outside this context.
    glFinish();
}

ConsumerBuffer::~ConsumerBuffer() {
    if (gl_.hglrc) {
        CMakeWGLCtx current(&gl_);
        glDeleteBuffers(1, &buffer_);
    }
    TevraCommon::destroy_wgl_context(&gl_);
    TevraCommon::destroy_window(gl_.hwnd);
}

std::vector<uint8_t> ConsumerBuffer::read() const {
    std::vector<uint8_t> bytes(size_);
    CMakeWGLCtx current(&gl_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    glGetBufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(size_), bytes.data());
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return bytes;
}

std::vector<uint8_t> solid_bgra(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = b;
        bgra[i + 1] = g;
        bgra[i + 2] = r;
        bgra[i + 3] = 255;
    }
    return bgra;
}

std::vector<uint8_t> solid_nv12(int width, int height, int pitch, uint8_t y, uint8_t u, uint8_t v) {
    // Luma rows are followed by half as many chroma rows of the same pitch, so 16 rows at pitch 64
    // take 1536 bytes. Padding stays zero.
    std::vector<uint8_t> nv12(size_t(pitch) * height * 3 / 2, 0);
    for (int row = 0; row < height; ++row)
        std::fill_n(nv12.begin() + ptrdiff_t(row) * pitch, width, y);
    for (int row = 0; row < height / 2; ++row)
        for (int x = 0; x < width; x += 2) {
            nv12[size_t(height + row) * pitch + x] = u;
            nv12[size_t(height + row) * pitch + x + 1] = v;
        }
    return nv12;
}

}  // namespace nvidia_test
