/*
 * Lets callers handle the three overlays by part number and converts label values to control
 * values and back. Part 1 is the text and 2 the picture; the accessors take any other number as
 * the time stamp. The non-const ones return references, so assigning through them changes the
 * layout itself.
 */
#include "vistrel/watermark/water_mark_parts.h"

#include <cmath>

// Rows follow part order, so a part's row is at part - 1, and suffixes must keep the order of
// SliderRole.
const PartNames kPartNames[3] = {
    {1, "textWMCB", "textIcon", "textIcon2", "textWMSetup", "textWMCheck", "textPos", "comFontText", "textColorShow",
     {"TB", "LR", "Trans", "Font", "Space", "Angle"}},
    {2, "picWMCB", "picIcon", "picIcon2", "picWMSetup", "picWMCheck", "picPos", nullptr, nullptr,
     {"PicTB", "PicLR", "PicTrans", "PicSize", nullptr, "PicAngle"}},
    {3, "timeWMCB", "timeIcon", "timeIcon2", "timeWMSetup", "timeWMCheck", "timePos", "comTimeFont", "timeColorShow",
     {"TimeTB", "TimeLR", "TimeTrans", "TimeFont", "TimeSpace", "TimeAngle"}},
};

label_params& PartParams(WaterMarkItem& item, int part) {
    return part == 1 ? item.text : part == 2 ? item.pic : item.time;
}

const label_params& PartParams(const WaterMarkItem& item, int part) {
    return part == 1 ? item.text : part == 2 ? item.pic : item.time;
}

bool& PartCheck(WaterMarkItem& item, int part) {
    return part == 1 ? item.textCheck : part == 2 ? item.picCheck : item.timeCheck;
}

bool PartCheck(const WaterMarkItem& item, int part) {
    return part == 1 ? item.textCheck : part == 2 ? item.picCheck : item.timeCheck;
}

int SliderAngle(int rotation) {
    // C++ keeps the sign in %, hence the added 360: -90 becomes 270, then -90 again below. An
    // input of -180 comes out as 180.
    const int r = ((rotation % 360) + 360) % 360;
    return r > 180 ? r - 360 : r;
}

int RotationOfSlider(int value) { return ((value % 360) + 360) % 360; }

int AlphaToTransparency(rgba_color color) { return int(std::lround((color >> 24) * 100.0 / 255.0)); }

rgba_color WithTransparency(rgba_color color, int value) {
    // Truncation still round-trips the slider: 50 gives alpha 127, which AlphaToTransparency
    // rounds from 49.8 back to 50.
    const uint32_t alpha = uint32_t(double(value) / 100.0 * 255.0);
    return (color & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
}

// Red sits in the lowest byte, so 0x7F0000FF shows as pure red.
QColor SwatchColor(rgba_color color) { return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)); }

rgba_color WithRgb(rgba_color color, const QColor& rgb) {
    return (color & 0xFF000000u) | uint32_t(rgb.red()) | uint32_t(rgb.green()) << 8 | uint32_t(rgb.blue()) << 16;
}

TileSpacing SpacingForPosition(int position) {
    switch (position) {
    case 1: case 3: case 7: case 9: return {20, 20};
    case 2: case 8: return {0, 20};
    case 4: case 6: return {20, 0};
    case 10: return {200, 200};
    default: return {0, 0};
    }
}
