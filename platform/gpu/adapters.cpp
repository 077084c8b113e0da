/*
 * Builds the adapter list by walking the DRM folder of a sysfs tree: card_number picks the card
 * entries, read_hex reads their PCI ids, and the results are sorted by card number, which is then
 * dropped. Unreadable input gives empty optionals or an empty list instead of an error. The
 * replaceable root is separate state: list_adapters works on the path it is given and does not
 * consult it.
 */
#include "platform/gpu/adapters.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>

#include "common/locked_setting.h"

namespace platform::gpu {
namespace {

// Reads the first word as a hexadecimal number of at most 16 bits. stoul accepts the 0x prefix, so
// "0x8086" gives 0x8086, while "80zz" fails because used is 2 and not 4.
std::optional<unsigned> read_hex(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text))
        return std::nullopt;
    try {
        size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 16);
        if (used != text.size() || value > 0xffff)
            return std::nullopt;
        return unsigned(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "card" followed by digits only: connectors such as card0-HDMI-A-1 are not adapters.
std::optional<int> card_number(const std::string& name) {
    // The digit check on name[4] is needed because from_chars accepts a minus sign: "card-1" would
    // otherwise parse as card -1.
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0 || name[4] < '0' || name[4] > '9')
        return std::nullopt;
    int number = 0;
    const char* end = name.data() + name.size();
    // from_chars stops at a non-digit and refuses a number too large for an int.
    const auto [stop, error] = std::from_chars(name.data() + 4, end, number);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

const char* maker_name(unsigned vendor) {
    switch (vendor) {
    case kVendorNvidia: return "NVIDIA Corporation";
    case kVendorIntel: return "Intel Corporation";
    case kVendorAmd: return "Advanced Micro Devices, Inc. [AMD/ATI]";
    default: return "Display controller";
    }
}

LockedSetting<std::filesystem::path> g_root(std::filesystem::path("/sys"));

}  // namespace

std::vector<Adapter> list_adapters(const std::filesystem::path& sysfs_root) {
    std::vector<std::pair<int, Adapter>> found;
    std::error_code error;
    // With the error argument, a missing folder gives an empty range rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(sysfs_root / "class/drm", error)) {
        const auto number = card_number(entry.path().filename().string());
        if (!number)
            continue;
        const auto vendor = read_hex(entry.path() / "device/vendor");
        if (!vendor)
            continue;
        Adapter adapter;
        adapter.vendor_id = *vendor;
        adapter.device_id = read_hex(entry.path() / "device/device").value_or(0);
        adapter.name = entry.path().filename().string();
        char ids[32];
        std::snprintf(ids, sizeof ids, " [%04x:%04x]", adapter.vendor_id, adapter.device_id);
        adapter.description = std::string(maker_name(adapter.vendor_id)) + ids;
        found.emplace_back(*number, std::move(adapter));
    }
    // Numbers are compared, not names, so card2 comes before card10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Adapter> adapters;
    for (auto& [number, adapter] : found)
        adapters.push_back(std::move(adapter));
    return adapters;
}

std::filesystem::path sysfs_root() { return g_root.get(); }

void set_sysfs_root(const std::filesystem::path& root) { g_root.set(root); }

}  // namespace platform::gpu
