/*
 * Keeps replaced library names in one process-wide map behind a mutex; a name without an entry
 * stands for itself, so restoring a name means erasing its entry.
 */
#include "platform/gpu/driver_names.h"

#include <map>
#include <mutex>

namespace platform::gpu {
namespace {

std::mutex g_mutex;
std::map<std::string, std::string> g_files;

}  // namespace

std::string driver_file(const std::string& name) {
    std::lock_guard lock(g_mutex);
    const auto found = g_files.find(name);
    return found == g_files.end() ? name : found->second;
}

void set_driver_file(const std::string& name, const std::string& file) {
    std::lock_guard lock(g_mutex);
    if (file.empty())
        g_files.erase(name);
    else
        g_files[name] = file;
}

}  // namespace platform::gpu
