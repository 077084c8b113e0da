// A GPU driver library loaded by name at run time, so that the codecs start on
// machines without it.
#pragma once
#include <string>

namespace platform::gpu {

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary() { unload(); }
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // False when the library cannot be loaded; error() then says why.
    bool load(const char* name);
    // Null when the library lacks the entry point; error() then says why.
    void* entry(const char* name);
    void unload();
    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform::gpu
