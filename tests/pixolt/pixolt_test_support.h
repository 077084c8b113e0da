// Helpers of the Pixolt tests: owned buffers, files in the test's HOME.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harnet.h"
#include "pixolt.h"

namespace pixolt_test {

struct JulFree {
    void operator()(void* p) const { JUL_Free(p); }
};
using owned = std::unique_ptr<uint8_t, JulFree>;

inline size_t stride(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

// A Pixolt handle for one test.
class Handle {
public:
    Handle() : handle_(JIL_Create()) {}
    ~Handle() { JIL_Delete(&handle_); }
    operator JIL_HANDLE() const { return handle_; }

private:
    JIL_HANDLE handle_;
};

inline std::u16string u16(const std::filesystem::path& path) { return path.u16string(); }

}  // namespace pixolt_test
