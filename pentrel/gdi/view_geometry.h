// Where a camera's picture lands: the size of the scaled picture, the box it
// fills once turned, and the pivot a turned drawing starts from. Angles are
// whole degrees; float-to-integer conversions truncate, as on screen.
#pragma once

namespace pentrel::gdi {

struct turned_picture {
    int angle;      // 0..359, clockwise
    bool flip_v;    // top for bottom
    bool mirror;    // left for right
    int sw, sh;     // the scaled picture before turning
    int bw, bh;     // its bounding box once turned
    float abs_sin;  // |sin angle|, |cos angle|
    float abs_cos;
};

// The picture of a w x h area at `scale` percent with the crop zoom; both
// flips together are drawn as a half turn.
turned_picture turn_picture(int rotation, int flip, int w, int h, float zoom_x, float zoom_y, int scale);

// Where the picture's top-left corner goes so that its turned box starts at (x0, y0).
void turned_pivot(const turned_picture& picture, int x0, int y0, int* px, int* py);

// The largest percent at which a w x h picture, turned to any angle, fits W x H.
int min_scale_percent(int W, int H, int w, int h);

}  // namespace pentrel::gdi
