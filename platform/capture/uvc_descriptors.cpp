/*
 * Walks a block of USB descriptors to collect the extension units of VideoControl interfaces, then
 * looks one up by interface and GUID.
 */
#include "platform/capture/uvc_descriptors.h"

#include <algorithm>
#include <cstring>

namespace capture::uvc {
namespace {

constexpr uint8_t kInterfaceDescriptor = 0x04;
constexpr uint8_t kClassInterface = 0x24;
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControl = 0x01;
constexpr uint8_t kExtensionUnit = 0x06;

}  // namespace

std::vector<ExtensionUnit> extension_units(const std::string& descriptors) {
    std::vector<ExtensionUnit> units;
    const auto* d = reinterpret_cast<const uint8_t*>(descriptors.data());
    const size_t size = descriptors.size();
    int control_interface = -1;  // the VideoControl interface being walked
    for (size_t at = 0; at + 2 <= size;) {
        const uint8_t length = d[at];
        // A length under 2 would not cover the header, and zero would loop for ever. A descriptor
        // running past the end stops the walk, keeping the units found so far.
        if (length < 2 || at + length > size)
            break;
        const uint8_t type = d[at + 1];
        // Class descriptors belong to the interface descriptor before them, so any other kind of
        // interface resets this to -1 and its units are ignored.
        if (type == kInterfaceDescriptor && length >= 9)
            control_interface = d[at + 5] == kVideoClass && d[at + 6] == kVideoControl ? d[at + 2] : -1;
        else if (type == kClassInterface && control_interface >= 0 && length >= 20 && d[at + 2] == kExtensionUnit) {
            ExtensionUnit unit;
            unit.interface = control_interface;
            unit.unit = d[at + 3];
            std::memcpy(unit.guid.data(), d + at + 4, 16);
            units.push_back(unit);
        }
        at += length;
    }
    return units;
}

int find_unit(const std::vector<ExtensionUnit>& units, int interface, const uint8_t guid[16]) {
    // Two interfaces may carry units with the same GUID, so both must match; the first hit wins.
    const auto it = std::find_if(units.begin(), units.end(), [&](const ExtensionUnit& u) {
        return u.interface == interface && std::memcmp(u.guid.data(), guid, 16) == 0;
    });
    return it == units.end() ? -1 : it->unit;
}

}  // namespace capture::uvc
