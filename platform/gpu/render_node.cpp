#include "platform/gpu/render_node.h"

#include <mutex>

namespace platform::gpu {
namespace {

std::mutex g_root_mutex;
std::filesystem::path g_root = "/dev";

}  // namespace

std::filesystem::path render_node(const std::filesystem::path& sysfs_root, const std::string& card) {
    std::error_code error;
    const auto nodes = sysfs_root / "class/drm" / card / "device/drm";
    for (const auto& entry : std::filesystem::directory_iterator(nodes, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0)
            return dev_root() / "dri" / name;
    }
    return {};
}

std::filesystem::path dev_root() {
    std::lock_guard lock(g_root_mutex);
    return g_root;
}

void set_dev_root(const std::filesystem::path& root) {
    std::lock_guard lock(g_root_mutex);
    g_root = root;
}

}  // namespace platform::gpu
