// What is drawn over a finished picture to help the user: the magnifier's
// lens, grid lines and the scan box, for a camera and for the sink alike.
#include <algorithm>
#include <cmath>

#include "common/trace.h"
#include "pentrel/opengl/auto_bind_tex.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"

namespace {

// Turns overlay settings into vertices in the area's pixels and draws them from client memory over
// the picture already in the bound framebuffer. The lens and the scan box are placed by fractions
// of the area, so they follow its size, while border, line and bar widths are in pixels. The three
// draw methods return early when their aid is switched off, set their own projection and turn off
// the blending and smoothing they enabled. The caller provides the current GL context and the
// bound target.
constexpr int kCirclePoints = 90;

// The colour goes into the vertex field named unused, where draw_colored points the colour array.
quad_vertex colored(float x, float y, rgba_color color) { return quad_vertex{x, y, 0, 0, vertex_color(color, true)}; }

// Draws coloured vertices with blending, as `mode` primitives.
void draw_colored(const quad_vertex* vertices, int count, GLenum mode, JUL_LOG log, const char* function) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // GL reads the caller's memory during glDrawArrays, so the vertices need to live no longer
    // than this call.
    glVertexPointer(2, GL_FLOAT, sizeof(quad_vertex), &vertices[0].x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(quad_vertex), &vertices[0].unused);
    glDrawArrays(mode, 0, count);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    check_gl_error(log, function, __LINE__);
}

// The caller switches GL_BLEND off again after drawing.
void enable_alpha_blend() {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The circle's angles, as single-precision steps around a slightly short pi.
double circle_angle(int i) { return 2.0 * double(3.1415925f) * i / kCirclePoints; }

}  // namespace

void COpenGL::draw_magnifier(const RECT& area, gl_overlays* target, GLuint picture, bool flip, float scale) {
    constexpr const char* kName = "COpenGL::draw_magnifier";
    CFTraceVoid trace(owner_, log_, kName, LOG_LEVEL_TRACE);
    trace.start();
    const magnifier_settings& m = target->magnifier;
    // Without a picture yet there is nothing to enlarge.
    if (!m.enabled || !picture)
        return;
    const int l = area.left, t = area.top, r = area.right, b = area.bottom, w = r - l, h = b - t;
    // A centre of 0.25 in an area 800 wide from 0 lands on pixel 200; a centre on the edge itself
    // still passes the test below.
    const int cx = int(float(l) + float(w) * m.center_x), cy = int(float(t) + float(h) * m.center_y);
    if (w < 1 || h < 1 || cx < l || cx > r || cy < t || cy > b) {
        trace.trace("center of circle is Illegal");
        return;
    }
    const float capW = float(int(float(m.capture_width) * scale)), capH = float(int(float(m.capture_height) * scale));
    const float showW = float(int(float(m.show_width) * scale)), showH = float(int(float(m.show_height) * scale));
    set_area_projection(l, t, r, b, !flip);
    quad_vertex points[kCirclePoints];
    // The rim is a filled ellipse drawn first, with the lens laid over its middle. It is wider by
    // the border on each side: a lens 200 wide with a border of 4 gets radii of 104 and 100. The
    // border is not multiplied by scale.
    if (const float rim = float(m.border_width); rim > 0) {
        for (int i = 0; i < kCirclePoints; ++i)
            points[i] = colored(float(cx + std::cos(circle_angle(i)) * (showW + 2 * rim) / 2),
                                float(cy + std::sin(circle_angle(i)) * (showH + 2 * rim) / 2), m.border_color);
        enable_alpha_blend();
        glEnable(GL_POLYGON_SMOOTH);
        glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
        draw_colored(points, kCirclePoints, GL_POLYGON, log_, kName);
        glDisable(GL_POLYGON_SMOOTH);
        glDisable(GL_BLEND);
    }
    for (int i = 0; i < kCirclePoints; ++i) {
        const double c = std::cos(circle_angle(i)), s = std::sin(circle_angle(i));
        // The position uses the shown size and the texture coordinates the captured size, which
        // makes the enlargement. With w 800, cx 400, 100 captured and 200 shown, angle 0 gives x
        // 500 and u 0.5625, the picture's pixel 450, so 50 pixels spread over 100.
        points[i] = quad_vertex{float(cx + showW * c / 2), float(cy + showH * s / 2),
                                float(double(cx) / w + capW * c / (2.0 * w)),
                                float(double(cy) / h + capH * s / (2.0 * h)), 0};
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    {
        CAutoBindTex bound(picture, log_);
        glVertexPointer(2, GL_FLOAT, sizeof(quad_vertex), &points[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(quad_vertex), &points[0].u);
        // The fan starts from a point on the outline instead of the centre, which still covers the
        // ellipse because it is convex.
        glDrawArrays(GL_TRIANGLE_FAN, 0, kCirclePoints);
        check_gl_error(log_, kName, __LINE__);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    check_gl_error(log_, kName, __LINE__);
}

void COpenGL::draw_gridlines(const RECT& area, gl_overlays* target, bool flip) {
    constexpr const char* kName = "COpenGL::draw_gridlines";
    CFTraceVoid trace(owner_, log_, kName, LOG_LEVEL_TRACE);
    trace.start();
    const gridline_settings& grid = target->gridlines;
    const int l = area.left, t = area.top, r = area.right, b = area.bottom;
    const int64_t W = r - l, H = b - t;
    if ((grid.hlines == 0 && grid.vlines == 0) || W < 1 || H < 1)
        return;
    // Counted in 64 bits, and no more lines than the area has pixels: a count
    // near the top of its range must neither divide by zero nor overflow.
    const int64_t xstep = W / (int64_t(grid.vlines) + 1), ystep = H / (int64_t(grid.hlines) + 1);
    // Three vertical lines in a width of 802 give a step of 200, so they stand at 200, 400 and 600
    // and the last cell takes the 2 left over. With 1000 lines in 800 pixels the step is 0, and
    // 800 lines fall on the left edge.
    const int64_t hlines = std::min<int64_t>(grid.hlines, H), vlines = std::min<int64_t>(grid.vlines, W);
    const int64_t bytes = (hlines + vlines) * 2 * int64_t(sizeof(quad_vertex));
    auto* vertices = static_cast<quad_vertex*>(JUL_Alloc(size_t(bytes)));
    if (!vertices) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", static_cast<long long>(bytes));
        return;
    }
    int n = 0;
    for (int64_t i = 1; i <= hlines; ++i) {
        vertices[n++] = colored(float(l), float(t + ystep * i), grid.color);
        vertices[n++] = colored(float(r), float(t + ystep * i), grid.color);
    }
    for (int64_t j = 1; j <= vlines; ++j) {
        vertices[n++] = colored(float(l + xstep * j), float(t), grid.color);
        vertices[n++] = colored(float(l + xstep * j), float(b), grid.color);
    }
    set_area_projection(l, t, r, b, !flip);
    enable_alpha_blend();
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(float(grid.width));
    draw_colored(vertices, n, GL_LINES, log_, kName);
    glLineWidth(1.0f);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    check_gl_error(log_, kName, __LINE__);
    JUL_Free(vertices);
}

void COpenGL::draw_scanbox(const RECT& area, gl_overlays* target) {
    constexpr const char* kName = "COpenGL::draw_scanbox";
    const scanbox_settings& s = target->scanbox;
    // A width of 0 switches off the slider too.
    const int fw = int(s.width);
    if (fw == 0)
        return;
    const int l = area.left, t = area.top;
    const float W = float(area.right - l), H = float(area.bottom - t);
    const int x1 = int(float(l) + W * s.box.left), y1 = int(float(t) + H * s.box.top);
    const int x2 = int(float(l) + W * s.box.right), y2 = int(float(t) + H * s.box.bottom);
    const rgba_color c = s.box_color;
    auto bar = [&](int a, int b, int c2, int d) {
        return std::array<quad_vertex, 4>{colored(float(a), float(b), c), colored(float(c2), float(b), c),
                                          colored(float(c2), float(d), c), colored(float(a), float(d), c)};
    };
    // The side bars take the full height and the other two fit between them, so no corner is
    // blended twice when the colour is translucent.
    const std::array<quad_vertex, 4> bars[4] = {bar(x1, y1, x1 + fw, y2), bar(x1 + fw, y1, x2 - fw, y1 + fw),
                                                bar(x2 - fw, y1, x2, y2), bar(x1 + fw, y2 - fw, x2 - fw, y2)};
    set_area_projection(l, t, area.right, area.bottom, true);
    enable_alpha_blend();
    for (const auto& frame_bar : bars)
        draw_colored(frame_bar.data(), 4, GL_POLYGON, log_, kName);
    // The slider's fractions refer to the space inside the bars: edges at 200 and 600 with bars of
    // 4 give il 204 and iw 392, so a left of 0.5 is 400. A box too narrow for its bars makes iw
    // negative, and the test below then drops the slider.
    const int il = x1 + fw, it = y1 + fw, iw = x2 - fw - il, ih = y2 - fw - it;
    const int sx1 = int(float(il) + float(iw) * s.slider.left), sy1 = int(float(it) + float(ih) * s.slider.top);
    const int sx2 = int(float(il) + float(iw) * s.slider.right), sy2 = int(float(it) + float(ih) * s.slider.bottom);
    // A slider that is empty or leaves the inner box is left out.
    if (sx1 < sx2 && sy1 < sy2 && sx1 >= il && sy1 >= it && sx2 <= il + iw && sy2 <= it + ih) {
        const rgba_color top = s.gradient[0], bottom = s.gradient[1];
        // The two triangles share the diagonal from lower left to upper right, and the colours at
        // their corners make GL blend from top to bottom.
        const quad_vertex slider[6] = {colored(float(sx1), float(sy1), top),    colored(float(sx1), float(sy2), bottom),
                                       colored(float(sx2), float(sy1), top),    colored(float(sx1), float(sy2), bottom),
                                       colored(float(sx2), float(sy1), top),    colored(float(sx2), float(sy2), bottom)};
        draw_colored(slider, 6, GL_TRIANGLES, log_, kName);
    }
    glDisable(GL_BLEND);
    check_gl_error(log_, kName, __LINE__);
}
