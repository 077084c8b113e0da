/*
 * Finds a card's render node by scanning its device/drm folder in sysfs, then joins the name found
 * to the device root without checking that the file exists.
 */
#include "platform/gpu/render_node.h"

#include "common/locked_setting.h"

namespace platform::gpu {
namespace {

LockedSetting<std::filesystem::path> g_root(std::filesystem::path("/dev"));

}  // namespace

std::filesystem::path render_node(const std::filesystem::path& sysfs_root, const std::string& card) {
    std::error_code error;
    const auto nodes = sysfs_root / "class/drm" / card / "device/drm";
    // A missing folder only sets error and gives an empty range, so the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(nodes, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0)
            return dev_root() / "dri" / name;
    }
    return {};
}

std::filesystem::path dev_root() { return g_root.get(); }

void set_dev_root(const std::filesystem::path& root) { g_root.set(root); }

}  // namespace platform::gpu
