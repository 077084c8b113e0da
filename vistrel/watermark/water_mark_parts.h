// What the watermark window knows of a layout's three parts: their controls'
// names, where each part lives in the record, and the rules that turn
// control values into label fields and back.
#pragma once
#include <QColor>

#include "platform/win/types.h"
#include "vistrel/watermark/water_mark_item.h"

enum SliderRole { kSliderTB, kSliderLR, kSliderTrans, kSliderSize, kSliderSpace, kSliderAngle, kSliderRoles };

// Control names of one part (null: the part has no such control). Sliders
// are named "slider" + suffix, their step buttons "erase"/"add" + suffix.
struct PartNames {
    int part;  // label id: 1 text, 2 picture, 3 time
    const char* tab;
    const char* icon;
    const char* icon2;
    const char* setup;
    const char* check;
    const char* pos;
    const char* font;
    const char* color_show;
    const char* sliders[kSliderRoles];  // suffixes
};
extern const PartNames kPartNames[3];

// The part's label record and on flag.
label_params& PartParams(WaterMarkItem& item, int part);
const label_params& PartParams(const WaterMarkItem& item, int part);
bool& PartCheck(WaterMarkItem& item, int part);
bool PartCheck(const WaterMarkItem& item, int part);

// The angle slider runs from -180 to 180; labels keep 0 to 359.
int SliderAngle(int rotation);
int RotationOfSlider(int value);

// A text colour's transparency slider value (its alpha as 0-100) and back.
int AlphaToTransparency(rgba_color color);
rgba_color WithTransparency(rgba_color color, int value);
// The opaque colour a swatch shows, and a chosen colour kept with the old alpha.
QColor SwatchColor(rgba_color color);
rgba_color WithRgb(rgba_color color, const QColor& rgb);

// The margin (or tile gap) that suits a position 1-10.
struct TileSpacing {
    int x, y;
};
TileSpacing SpacingForPosition(int position);
