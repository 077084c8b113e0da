// Draws a camera's frame copy turned, flipped and scaled into a surface.
#pragma once
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/view_geometry.h"

namespace pentrel::gdi {

// The copy's top-left corner goes to the pivot of the box at (x0, y0), and
// the picture turns clockwise round it. The caller holds the source lock.
void draw_turned_picture(dib_surface* surface, const frame_copy& copy, const turned_picture& picture, int x0,
                         int y0);

}  // namespace pentrel::gdi
