// What the camera view's watermark hand-off decides on its own: the still's
// size for a layout, and the editor's layout file for a language.
#pragma once
#include <QString>

// Layout 1 (side by side) fits the frame to 8:9 and layout 2 (quadrants) to
// 16:9: the largest width, then height, within the frame whose ratio x 100,
// truncated, is 88 or 177. Other layouts, sizes without a fitting pair and
// empty sizes stay as they are.
void FitStillSize(int layout, int* width, int* height);

// "WaterMark.xml" and its language variants by language type.
QString WaterMarkSkinFile(int lang_type);
