/*
 * Works out sizes and positions for drawing a scaled and turned picture. turn_picture reduces
 * rotation and flips to one angle, then derives the scaled size and its turned box. turned_pivot
 * reads that result, so it runs second. min_scale_percent stands apart and tries the angles
 * itself.
 */
#include "pentrel/gdi/view_geometry.h"

#include <cmath>

#include "pentrel/view_math.h"

namespace pentrel::gdi {

turned_picture turn_picture(int rotation, int flip, int w, int h, float zoom_x, float zoom_y, int scale) {
    turned_picture p{};
    // The second modulo brings negative rotations into range: -90 becomes 270, and 360 becomes 0.
    p.angle = ((rotation % 360) + 360) % 360;
    p.flip_v = flip & 1;
    p.mirror = flip & 2;
    if (p.flip_v && p.mirror) {
        p.angle = (p.angle + 180) % 360;
        p.flip_v = p.mirror = false;
    }
    const float s = bounded_zoom(float(scale) / 100.0f, float(w) * zoom_x, float(h) * zoom_y);
    p.sw = int(float(w) * zoom_x * s);
    p.sh = int(float(h) * zoom_y * s);
    abs_sin_cos(p.angle, &p.abs_sin, &p.abs_cos);
    p.bw = int(float(p.sw) * p.abs_cos + float(p.sh) * p.abs_sin);
    p.bh = int(float(p.sw) * p.abs_sin + float(p.sh) * p.abs_cos);
    return p;
}

void turned_pivot(const turned_picture& p, int x0, int y0, int* px, int* py) {
    // At 90 degrees, where abs_sin is 1, the pivot is (x0 + sh, y0).
    if (p.angle <= 90) {
        *px = int(float(x0) + float(p.sh) * p.abs_sin);
        *py = y0;
    } else if (p.angle <= 180) {
        *px = x0 + p.bw;
        *py = int(float(y0) + float(p.sh) * p.abs_cos);
    } else if (p.angle <= 270) {
        *px = int(float(x0) + float(p.sw) * p.abs_cos);
        *py = y0 + p.bh;
    } else {
        *px = x0;
        *py = int(float(y0) + float(p.sw) * p.abs_sin);
    }
}

int min_scale_percent(int W, int H, int w, int h) {
    int max_w = 0, max_h = 0;
    // Extents repeat after 180 degrees. A 1920 x 1080 picture reaches about 2202 both ways, so an
    // equal area gives the smaller of 87 and 49.
    for (int k = 0; k <= 180; ++k) {
        float s, c;
        abs_sin_cos(k, &s, &c);
        const int ew = int(float(w) * c + float(h) * s), eh = int(float(w) * s + float(h) * c);
        max_w = ew > max_w ? ew : max_w;
        max_h = eh > max_h ? eh : max_h;
    }
    if (max_w < 1 || max_h < 1)  // an empty picture fits at any scale
        return 1;
    const int by_width = int(float(W) * 100.0f / float(max_w)), by_height = int(float(H) * 100.0f / float(max_h));
    return by_width < by_height ? by_width : by_height;
}

}  // namespace pentrel::gdi
