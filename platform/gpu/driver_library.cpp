/*
 * Wraps dlopen, dlsym and dlclose around a single handle, which load replaces and the destructor
 * releases.
 */
#include "platform/gpu/driver_library.h"

#include <dlfcn.h>

namespace platform::gpu {
namespace {

std::string last_dl_error() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

bool DriverLibrary::load(const char* name) {
    unload();
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        error_ = last_dl_error();
    return handle_ != nullptr;
}

void* DriverLibrary::entry(const char* name) {
    if (!handle_) {
        error_ = "library not loaded";
        return nullptr;
    }
    // Discards any older error, so that the text fetched after a failing dlsym belongs to this
    // lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        error_ = last_dl_error();
    return address;
}

void DriverLibrary::unload() {
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace platform::gpu
