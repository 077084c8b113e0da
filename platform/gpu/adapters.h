// The machine's display adapters as the kernel's DRM devices name them. The
// sysfs root is a parameter so that tests can lay out fake trees.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace platform::gpu {

inline constexpr unsigned kVendorNvidia = 0x10de;
inline constexpr unsigned kVendorIntel = 0x8086;
inline constexpr unsigned kVendorAmd = 0x1002;

struct Adapter {
    unsigned vendor_id = 0;
    unsigned device_id = 0;
    std::string name;         // the DRM card, "card0"
    std::string description;  // maker's name and the PCI ids, "Intel Corporation [8086:3e92]"
};

// Adapters of <root>/class/drm/card<N> in card order; cards without a readable
// PCI vendor id are left out.
std::vector<Adapter> list_adapters(const std::filesystem::path& sysfs_root);

// The root that list_adapters is given by the codec choice: "/sys" unless a
// test replaced it.
std::filesystem::path sysfs_root();
void set_sysfs_root(const std::filesystem::path& root);

}  // namespace platform::gpu
