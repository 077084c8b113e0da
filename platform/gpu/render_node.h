// The DRM render node of a display adapter, through which video work reaches
// the GPU without a display server.
#pragma once
#include <filesystem>
#include <string>

namespace platform::gpu {

// The device file of the render node that <sysfs_root>/class/drm/<card> owns
// ("<dev root>/dri/renderD128"); empty when the card has none.
std::filesystem::path render_node(const std::filesystem::path& sysfs_root, const std::string& card);

// The folder render nodes are found under: "/dev" unless a test replaced it.
std::filesystem::path dev_root();
void set_dev_root(const std::filesystem::path& root);

}  // namespace platform::gpu
