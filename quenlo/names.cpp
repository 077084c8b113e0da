/*
 * Turns enumeration values into log text by using each value directly as a table index, so the
 * strings must stay in the order of the enumerators in quenlo.h.
 */
#include "quenlo/names.h"

#include <iterator>

namespace {

template <typename T, size_t N>
T lookup(T const (&table)[N], int32_t value) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return value >= 0 && size_t(value) < N ? table[value] : nullptr;
}

const char* const kStatuses[] = {"OPEN", "CLOSE", "RUN", "PAUSE"};
const char16_t* const kControls[] = {
    u"Pan",        u"Tilt",      u"Roll",         u"Zoom",         u"Exposure",    u"Iris",
    u"Focus",      u"Brightness", u"Contrast",    u"Hue",          u"Saturation",  u"Sharpness",
    u"Gamma",      u"ColorEnable", u"WhiteBalance", u"BacklightCompensation", u"Gain"};

}  // namespace

const char* device_status_name(int32_t status) { return lookup(kStatuses, status); }
const char16_t* control_name(int32_t id) { return lookup(kControls, id); }

// The table ends at FORMAT_PCM, so FORMAT_STILL, 4, yields null.
const char16_t* media_format_name_w(int32_t format) {
    static const char16_t* const kWide[] = {u"None", u"MJPG", u"YUY2", u"PCM"};
    return lookup(kWide, format);
}
