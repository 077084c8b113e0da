// What the NVIDIA codec tests share: the test doubles in place of the driver
// libraries on a machine that reports an NVIDIA adapter, and a consumer's
// OpenGL context with a pixel buffer, as the renderer would hand them over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "harnet.h"
#include "platform/gl/gl_context.h"
#include "tests/morvane/fake_nvidia/fake_driver_state.h"

namespace nvidia_test {

// Puts the doubles in place and forgets their script and record; restores
// the driver libraries' own names and the real sysfs root when it ends.
class FakeDrivers {
public:
    explicit FakeDrivers(const char* cuvid_library = FAKE_NVCUVID_LIBRARY);
    ~FakeDrivers();
    FakeDrivers(const FakeDrivers&) = delete;
    FakeDrivers& operator=(const FakeDrivers&) = delete;
    FakeNvidia& state() { return fake_nvidia(); }
    // The calls so far; `from` the first one of that name, when given.
    std::vector<std::string> calls(const std::string& from = "") const;
    size_t count(const std::string& call) const;
    // Every context made current, by creation or push, was popped again.
    bool contexts_balanced() const;
};

// A GL context on a hidden window with one buffer object of `size` bytes.
class ConsumerBuffer {
public:
    ConsumerBuffer(JUL_LOG log, size_t size, const std::vector<uint8_t>& contents = {});
    ~ConsumerBuffer();
    ConsumerBuffer(const ConsumerBuffer&) = delete;
    ConsumerBuffer& operator=(const ConsumerBuffer&) = delete;
    HGLRC context() const { return gl_.hglrc; }
    unsigned name() const { return buffer_; }
    std::vector<uint8_t> read() const;

private:
    wgl_context gl_{};
    unsigned buffer_ = 0;
    size_t size_;
};

// A BGRA picture of one colour.
std::vector<uint8_t> solid_bgra(int width, int height, uint8_t b, uint8_t g, uint8_t r);
// An NV12 picture of one colour, rows `pitch` bytes.
std::vector<uint8_t> solid_nv12(int width, int height, int pitch, uint8_t y, uint8_t u, uint8_t v);

}  // namespace nvidia_test
