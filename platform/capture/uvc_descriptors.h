// Extension units of a UVC camera, read from the USB descriptors that sysfs
// exposes ("descriptors": the device descriptor and every configuration).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace capture::uvc {

struct ExtensionUnit {
    int interface = -1;  // the VideoControl interface it belongs to
    int unit = 0;
    std::array<uint8_t, 16> guid{};  // in the descriptor's (and GUID's) byte order
};

std::vector<ExtensionUnit> extension_units(const std::string& descriptors);

// The unit id of the extension unit with this GUID on the VideoControl
// interface `interface`, or -1.
int find_unit(const std::vector<ExtensionUnit>& units, int interface, const uint8_t guid[16]);

}  // namespace capture::uvc
