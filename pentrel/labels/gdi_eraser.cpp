/*
 * Keeps an eraser label's settings current and draws its path as a thick rounded stroke. update
 * compares new settings with the stored ones before overwriting them; draw then reads the stored
 * path and width, scaling both to the area it is given.
 */
#include "pentrel/labels/gdi_eraser.h"

#include <vector>

#include "common/trace.h"
#include "platform/gdi/gdiplus.h"

namespace {
// The two differ only in alpha, 0 against 255: the first leaves drawn pixels fully transparent,
// the second fully opaque.
constexpr Gdiplus::ARGB kTransparentWhite = 0x00FFFFFF;
constexpr Gdiplus::ARGB kOpaqueWhite = 0xFFFFFFFF;
}  // namespace

bool CGdiEraser::update(const label_params& params) {
    // Declared before the trace, which holds its address and so must be destroyed first.
    bool changed = false;
    CFTrace<bool> trace(this, log_, "CGdiEraser::update", &changed, LOG_LEVEL_TRACE);
    trace.start();
    changed = params_.kind != params.kind || params_.eraser.width != params.eraser.width ||
              frame_differs(params_, params);
    changed = changed || points_differ(params_.eraser.path, params.eraser.path, true);
    // The other fields follow only when the path was replaced, so a new width is not paired with
    // an old path.
    if (replace_path(params.eraser.path, trace)) {
        params_.kind = params.kind;
        params_.eraser.width = params.eraser.width;
        params_.frame_width = params.frame_width;
        params_.frame_dash = params.frame_dash;
        params_.frame_color = params.frame_color;
    }
    return changed;
}

void CGdiEraser::draw(Gdiplus::Graphics& g, const RECT& area, float scale, bool mask) {
    CFTraceVoid trace(this, log_, "CGdiEraser::render", LOG_LEVEL_TRACE);
    // Held for the whole draw, since the points are read through it below.
    const HeldPath path(params_.eraser.path);
    if (!path) {
        trace.warning("find", "INVALID_PATH_HANDLE");
        return;
    }
    if (path->count() < 2)
        return;  // one point makes no stroke
    Gdiplus::Pen pen(Gdiplus::Color(mask ? kOpaqueWhite : kTransparentWhite),
                     Gdiplus::REAL(params_.eraser.width) * scale);
    pen.SetLineCap(Gdiplus::LineCapRound, Gdiplus::LineCapRound, Gdiplus::DashCapRound);
    pen.SetLineJoin(Gdiplus::LineJoinRound);
    // Source copy: the stroke's pixels replace the layer's, alpha included.
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    const Gdiplus::REAL W = Gdiplus::REAL(area.right - area.left), H = Gdiplus::REAL(area.bottom - area.top);
    std::vector<Gdiplus::PointF> points;
    // Points are fractions of the area: with left 100 and right 740, x 0.25 lands at 100 + 640 *
    // 0.25 = 260.
    for (const path_point& p : path->points())
        points.push_back({Gdiplus::REAL(area.left) + W * p.x, Gdiplus::REAL(area.top) + H * p.y});
    Gdiplus::GraphicsPath stroke;
    stroke.AddLines(points.data(), int(points.size()));
    if (const Gdiplus::Status status = g.DrawPath(&pen, &stroke))
        trace.warning("DrawPath", "%d", int(status));
}
