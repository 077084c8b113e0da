/*
 * Draws one figure from a path whose points are fractions of a rectangle, and answers bound and
 * hit questions by drawing it again into an off-screen mask and reading the lit pixels. Rendering
 * stores the area and scale in the slot, draws, then frames the figure's bound; the queries use
 * that stored area, so they describe the slot as last stored. Screen and mask share the virtual
 * draw, which keeps the measured pixels in step with the visible ones. An update compares the new
 * record with the stored one first and then swaps the label's own path clone for a fresh one.
 */
#include "pentrel/labels/gdi_shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric.h"
#include "common/trace.h"
#include "platform/gdi/gdiplus.h"

using Gdiplus::PointF;
using Gdiplus::REAL;

namespace {

// Any colour with a lit channel would do for a mask; opaque white makes even faint or transparent
// figures measurable.
constexpr rgba_color kOpaqueWhite = 0xFFFFFFFF;
constexpr float kHalfHeadAngle = 25.0f * 0.0174533f;  // the head opens 50 degrees

// Relies on the filled shapes having consecutive values, from rectangle to ellipse.
bool filled(int32_t shape) { return shape >= SHAPE_FILL_RECTANGLE && shape <= SHAPE_FILL_ELLIPSE; }

// Points of the path in pixels of the area.
std::vector<PointF> to_pixels(const CPath& path, const RECT& area) {
    // A point at x = 0.5 in an area from 100 to 300 lands on 200. Values outside 0 to 1 are not
    // clamped and fall outside the area.
    const REAL W = REAL(area.right - area.left), H = REAL(area.bottom - area.top);
    std::vector<PointF> points;
    points.reserve(path.points().size());
    for (const path_point& p : path.points())
        points.push_back({REAL(area.left) + W * p.x, REAL(area.top) + H * p.y});
    return points;
}

void fill_polygon(Gdiplus::Graphics& g, const Gdiplus::SolidBrush& brush, std::initializer_list<PointF> corners) {
    g.FillPolygon(&brush, corners.begin(), int(corners.size()), Gdiplus::FillModeAlternate);
}

// Markers of a polyline point: rectangles or ellipses in the quadrants its
// flags select, each quadrant with its own size.
void draw_marker(Gdiplus::Graphics& g, const path_marker& marker, PointF at, float scale, rgba_color color) {
    enum { TL = 1, TR = 2, BL = 4, BR = 8 };
    // Bit q of the flags selects quadrant q, and sizes holds width and height at 2 * q and 2 * q +
    // 1, so the enum values and the size order must change together.
    const uint32_t flags = marker.quadrants & 0xF;
    if (!flags || (marker.kind != 1 && marker.kind != 2))
        return;
    const Gdiplus::SolidBrush brush(to_color(color));
    const REAL x = at.X, y = at.Y;
    REAL w[4], h[4];  // top-left, top-right, bottom-left, bottom-right
    for (int q = 0; q < 4; ++q) {
        w[q] = REAL(marker.sizes[2 * q]) * scale;
        h[q] = REAL(marker.sizes[2 * q + 1]) * scale;
    }
    const REAL wtl = w[0], htl = h[0], wtr = w[1], htr = h[1], wbl = w[2], hbl = h[2], wbr = w[3], hbr = h[3];
    // With all four quadrants selected the marker is one figure centred on the point, and the
    // top-left size stands for the whole; the other three sizes are ignored.
    if (flags == 0xF) {
        if (marker.kind == 2)
            g.FillEllipse(&brush, x - wtl / 2, y - htl / 2, wtl, htl);
        else
            g.FillRectangle(&brush, x - wtl / 2, y - htl / 2, wtl, htl);
        return;
    }
    if (marker.kind == 2) {
        const REAL dx[4] = {-0.5f, 0.5f, -0.5f, 0.5f}, dy[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
        for (int q = 0; q < 4; ++q)
            if (flags & (1u << q))
                g.FillEllipse(&brush, x + dx[q] * w[q], y + dy[q] * h[q], w[q], h[q]);
        return;
    }
    // Neighbouring quadrants are filled as one polygon, because separate antialiased rectangles
    // would show a seam where they meet. With a top-left of 10 by 6 and a top-right of 4 by 8 at
    // (50, 50), the outline runs (40, 44), (50, 44), (50, 42), (54, 42), (54, 50), (40, 50),
    // stepping at the point's own x.
    switch (flags) {
    case TL: g.FillRectangle(&brush, x - wtl, y - htl, wtl, htl); break;
    case TR: g.FillRectangle(&brush, x - 0.5f, y - htr + 0.5f, wtr, htr); break;
    case BL: g.FillRectangle(&brush, x - wbl, y, wbl, hbl); break;
    case BR: g.FillRectangle(&brush, x, y, wbr, hbr); break;
    case TL | TR:
        fill_polygon(g, brush, {{x - wtl, y - htl}, {x, y - htl}, {x, y - htr}, {x + wtr, y - htr}, {x + wtr, y},
                                {x - wtl, y}});
        break;
    case BL | BR:
        fill_polygon(g, brush, {{x - wbl, y}, {x + wbr, y}, {x + wbr, y + hbr}, {x, y + hbr}, {x, y + hbl},
                                {x - wbl, y + hbl}});
        break;
    case TL | BL:
        fill_polygon(g, brush, {{x - wtl, y - htl}, {x, y - htl}, {x, y + hbl}, {x - wbl, y + hbl}, {x - wbl, y},
                                {x - wtl, y}});
        break;
    case TR | BR:
        fill_polygon(g, brush, {{x, y - htr}, {x + wtr, y - htr}, {x + wtr, y}, {x + wbr, y}, {x + wbr, y + hbr},
                                {x, y + hbr}});
        break;
    case TL | TR | BL:
        fill_polygon(g, brush, {{x - wtl, y - htl}, {x, y - htl}, {x, y - htr}, {x + wtr, y - htr}, {x + wtr, y},
                                {x, y}, {x, y + hbl}, {x - wbl, y + hbl}, {x - wbl, y}, {x - wtl, y}});
        break;
    case TL | TR | BR:
        fill_polygon(g, brush, {{x - wtl, y - htl}, {x, y - htl}, {x, y - htr}, {x + wtr, y - htr}, {x + wtr, y},
                                {x + wbr, y}, {x + wbr, y + hbr}, {x, y + hbr}, {x, y}, {x - wtl, y}});
        break;
    case TL | BL | BR:
        fill_polygon(g, brush, {{x - wtl, y - htl}, {x, y - htl}, {x, y}, {x + wbr, y}, {x + wbr, y + hbr},
                                {x, y + hbr}, {x, y + hbl}, {x - wbl, y + hbl}, {x - wbl, y}, {x - wtl, y}});
        break;
    case TR | BL | BR:
        fill_polygon(g, brush, {{x - wbl, y}, {x, y}, {x, y - htr}, {x + wtr, y - htr}, {x + wtr, y}, {x + wbr, y},
                                {x + wbr, y + hbr}, {x, y + hbr}, {x, y + hbl}, {x - wbl, y + hbl}});
        break;
    default: break;  // two diagonal quadrants: no marker
    }
}

// First and last row and column of a mask that hold a lit pixel.
bool lit_extent(const Gdiplus::Bitmap& mask, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    // Needs a 24-bit mask, since pixels are read three bytes apart. The outputs stay unset when
    // there is no pixel memory, so callers must test the result first.
    const uint8_t* scan0 = mask.GetScan0();
    if (!scan0)
        return false;
    // The extremes start outside the mask on the opposite sides, so the first lit pixel sets all
    // four. A right still at -1 afterwards means that no pixel was lit.
    const int32_t W = mask.GetWidth(), H = mask.GetHeight();
    *left = W, *top = H, *right = -1, *bottom = -1;
    for (int32_t y = 0; y < H; ++y) {
        // Rows are stepped by the stride, not by 3 * W, because bitmap rows are padded.
        const uint8_t* row = scan0 + size_t(y) * size_t(mask.GetStride());
        for (int32_t x = 0; x < W; ++x)
            if (row[3 * x] | row[3 * x + 1] | row[3 * x + 2]) {
                *left = std::min(*left, x), *right = std::max(*right, x);
                *top = std::min(*top, y), *bottom = std::max(*bottom, y);
            }
    }
    return *right >= 0;
}

// Rectangle, triangle or ellipse in the box of the first two points,
// outlined or filled as the shape says.
void draw_boxed(Gdiplus::Graphics& g, int32_t shape, const Gdiplus::Pen& pen, const Gdiplus::SolidBrush& brush,
                PointF p0, PointF p1, CFTraceVoid& trace) {
    // The two points may be any opposite corners. (80, 20) and (30, 60) give left 30, top 20,
    // width 50 and height 40; without this a drag to the left or upwards would produce negative
    // sizes.
    const REAL bx = std::min(p0.X, p1.X), by = std::min(p0.Y, p1.Y);
    const REAL bw = std::fabs(p1.X - p0.X), bh = std::fabs(p1.Y - p0.Y);
    Gdiplus::Status status = Gdiplus::Ok;
    switch (shape) {
    case SHAPE_RECTANGLE:
    case SHAPE_FILL_RECTANGLE:
        status = shape == SHAPE_RECTANGLE ? g.DrawRectangle(&pen, bx, by, bw, bh)
                                          : g.FillRectangle(&brush, bx, by, bw, bh);
        if (status)
            trace.warning("XXXRectangle", "%d", int(status));
        break;
    case SHAPE_TRIANGLE:
    case SHAPE_FILL_TRIANGLE: {
        // The apex sits in the middle of the top edge: the box at (30, 20), 50 by 40, gives (55,
        // 20), (30, 60) and (80, 60).
        const PointF corners[3] = {{bx + bw / 2, by}, {bx, by + bh}, {bx + bw, by + bh}};
        status = shape == SHAPE_TRIANGLE ? g.DrawPolygon(&pen, corners, 3) : g.FillPolygon(&brush, corners, 3);
        if (status)
            trace.warning("XXXTriangle", "%d", int(status));
        break;
    }
    default:
        status = shape == SHAPE_ELLIPSE ? g.DrawEllipse(&pen, bx, by, bw, bh) : g.FillEllipse(&brush, bx, by, bw, bh);
        if (status)
            trace.warning("XXXEllipse", "%d", int(status));
        break;
    }
}

// A line from p0 whose end p1 carries a filled head `head_length` long.
void draw_arrow(Gdiplus::Graphics& g, const Gdiplus::Pen& pen, const Gdiplus::SolidBrush& brush, PointF p0, PointF p1,
                float head_length, CFTraceVoid& trace) {
    // Coinciding ends have no direction: nothing to point with.
    if (p0.X == p1.X && p0.Y == p1.Y)
        return;
    // A vertical arrow divides by zero, which in floating point gives an infinity, and atan turns
    // that into plus or minus 90 degrees. Equal points would give 0 / 0, hence the test above.
    const float angle = std::atan((p1.Y - p0.Y) / (p1.X - p0.X));
    // atan covers half a turn and cannot tell left from right, so the sign does: it makes the
    // head's back corners lie towards p0 for either direction.
    const float length = head_length * (p1.X >= p0.X ? -1.0f : 1.0f);
    // From (0, 0) to (100, 0) with a head of 20, the back corners come out near (81.9, 8.5) and
    // (81.9, -8.5).
    const PointF a{p1.X + length * std::cos(angle - kHalfHeadAngle), p1.Y + length * std::sin(angle - kHalfHeadAngle)};
    const PointF b{p1.X + length * std::cos(angle + kHalfHeadAngle), p1.Y + length * std::sin(angle + kHalfHeadAngle)};
    const PointF head[3] = {p1, a, b};
    Gdiplus::Status status = Gdiplus::Ok;
    // The line stops at the middle of the head's back edge, about (81.9, 0) in that example, so a
    // thick pen does not blunt the tip. If filling the head fails, the line is skipped as well.
    if ((status = g.FillPolygon(&brush, head, 3)) ||
        (status = g.DrawLine(&pen, p0.X, p0.Y, (a.X + b.X) / 2, (a.Y + b.Y) / 2)))
        trace.warning("DrawArrow", "%d", int(status));
}

// A cardinal spline through the points, drawn from a JUL_Alloc'd copy.
void draw_curve(Gdiplus::Graphics& g, const Gdiplus::Pen& pen, const std::vector<PointF>& pts, REAL tension,
                CFTraceVoid& trace) {
    const int bytes = int(pts.size() * sizeof(PointF));
    auto* points = static_cast<PointF*>(JUL_Alloc(size_t(bytes)));
    if (!points) {
        trace.warning("JUL_Alloc", "OUT_OF_MEMORY(%d)", bytes);
        return;
    }
    std::copy(pts.begin(), pts.end(), points);
    if (const Gdiplus::Status status = g.DrawCurve(&pen, points, int(pts.size()), tension))
        trace.warning("DrawCurve", "%d", int(status));
    JUL_Free(points);
}

}  // namespace

// own_path_ is a plain pointer into the base record, so it still leads to the right field here,
// when the derived part of an eraser is already destroyed.
CGdiShape::~CGdiShape() { path_registry_release(static_cast<CPath*>(own_path())); }

bool CGdiShape::points_differ(path_handle a, path_handle b, bool every_point) {
    // Both paths are held for the length of the comparison, so the references to their points stay
    // valid.
    const HeldPath first(a), second(b);
    if (!first || !second)
        return false;
    const auto &p = first->points(), &q = second->points();
    if (every_point && p.size() != q.size())
        return true;
    // Shapes set by two points ignore the rest of the path. When all points count, the sizes are
    // already known to be equal, so indexing q by p's size is in range.
    const size_t n = every_point ? p.size() : std::min<size_t>(2, std::min(p.size(), q.size()));
    for (size_t i = 0; i < n; ++i)
        if (!is_equal_float(p[i].x, q[i].x, 2) || !is_equal_float(p[i].y, q[i].y, 2))
            return true;
    return false;
}

bool CGdiShape::replace_path(path_handle source, CFTraceVoid& trace) {
    // A reference into the record, so the new handle, or an empty one after a failed clone, is
    // stored in params_ directly.
    path_handle& own = own_path();
    path_registry_release(static_cast<CPath*>(own));
    own = clone_registered_path(source);
    if (!own)
        trace.error("Path_Clone", "OUT_OF_MEMORY");
    return own != nullptr;
}

bool CGdiShape::update(const label_params& params) {
    bool changed = false;
    CFTrace<bool> trace(this, log_, "CGdiShape::update", &changed, LOG_LEVEL_TRACE);
    trace.start();
    const shape_parameter &old = params_.shape, &now = params.shape;
    changed = params_.kind != params.kind || old.shape != now.shape;
    if (!changed) {
        // Dash and width do not affect a filled shape, nor tension anything but a curve. A filled
        // ellipse going from width 2 to 6 therefore reports no change, though the new width is
        // still stored.
        changed = old.color != now.color || (!filled(now.shape) && (old.dash != now.dash || old.width != now.width)) ||
                  (now.shape == SHAPE_CURVE && old.tension != now.tension);
    }
    changed = changed || frame_differs(params_, params);
    // The comparison has to come before replace_path, which releases the stored clone. It is
    // skipped once a difference is known.
    if (!changed) {
        const bool every = now.shape == SHAPE_BRUSH || now.shape == SHAPE_POLYLINE || now.shape == SHAPE_CURVE;
        changed = points_differ(old.path, now.path, every);
    }
    if (replace_path(now.path, trace)) {
        params_.kind = params.kind;
        // Assigning the whole shape would put the caller's handle in place of the clone, so the
        // clone's handle is saved and set again. Fields other than kind, shape and frame are left
        // as they were. If the clone failed, the old settings remain with no path and draw shows
        // nothing.
        const path_handle own = params_.shape.path;
        params_.shape = now;
        params_.shape.path = own;
        params_.frame_width = params.frame_width;
        params_.frame_dash = params.frame_dash;
        params_.frame_color = params.frame_color;
    }
    return changed;
}

void CGdiShape::draw(Gdiplus::Graphics& g, const RECT& area, float scale, bool mask) {
    // Holds the path while its points and markers are read.
    const HeldPath path(own_path());
    if (!path)
        return;
    const shape_parameter& s = params_.shape;
    const rgba_color color = mask ? kOpaqueWhite : s.color;
    Gdiplus::Pen pen(to_color(color), REAL(s.width) * scale);
    pen.SetLineJoin(Gdiplus::LineJoinRound);
    // The arrow's line ends inside its head, so that end is flat; a round one would bulge out
    // there.
    pen.SetLineCap(Gdiplus::LineCapRound, s.shape == SHAPE_ARROW ? Gdiplus::LineCapFlat : Gdiplus::LineCapRound,
                   Gdiplus::DashCapRound);
    // A mask is solid so that the gaps of a dashed line count as part of the figure.
    apply_dash_style(pen, mask ? DASH_SOLID : s.dash);
    const Gdiplus::SolidBrush brush(to_color(color));
    const std::vector<PointF> pts = to_pixels(*path.get(), area);
    if (pts.empty())
        return;
    CFTraceVoid trace(this, log_, "CGdiShape::render", LOG_LEVEL_TRACE);
    // A path of one point uses it for both ends, giving a line or box of no size.
    const PointF p0 = pts[0], p1 = pts.size() > 1 ? pts[1] : pts[0];
    switch (s.shape) {
    case SHAPE_BRUSH:
    case SHAPE_POLYLINE: {
        if (pts.size() < 2)
            break;  // no segment to draw
        // Stroking the segments as one path gives round joins and paints a translucent stroke once
        // where segments meet.
        Gdiplus::GraphicsPath figure;
        figure.AddLines(pts.data(), int(pts.size()));
        if (const Gdiplus::Status status = g.DrawPath(&pen, &figure))
            trace.warning("DrawPath", "%d(Brush/Polyline)", int(status));
        // Markers come after the line so that they lie on top of it.
        if (s.shape == SHAPE_POLYLINE)
            draw_markers(g, *path.get(), area, scale, mask);
        break;
    }
    case SHAPE_LINE:
        if (const Gdiplus::Status status = g.DrawLine(&pen, p0.X, p0.Y, p1.X, p1.Y))
            trace.warning("DrawLine", "%d", int(status));
        break;
    case SHAPE_RECTANGLE:
    case SHAPE_FILL_RECTANGLE:
    case SHAPE_TRIANGLE:
    case SHAPE_FILL_TRIANGLE:
    case SHAPE_ELLIPSE:
    case SHAPE_FILL_ELLIPSE: draw_boxed(g, s.shape, pen, brush, p0, p1, trace); break;
    // The head is five pen widths long: width 4 at scale 1 gives 20 pixels.
    case SHAPE_ARROW: draw_arrow(g, pen, brush, p0, p1, float(s.width) * 5.0f * scale, trace); break;
    // The record keeps tension in tenths: 5 means 0.5.
    case SHAPE_CURVE: draw_curve(g, pen, pts, REAL(s.tension) / 10, trace); break;
    default: break;
    }
}

void CGdiShape::draw_markers(Gdiplus::Graphics& g, const CPath& path, const RECT& area, float scale, bool mask) {
    const std::vector<PointF> pts = to_pixels(path, area);
    for (size_t i = 0; i < pts.size(); ++i) {
        // to_pixels keeps the order and number of points, so index i finds the marker belonging to
        // pixel position i.
        const path_marker& marker = path.points()[i].marker;
        draw_marker(g, marker, pts[i], scale, mask ? kOpaqueWhite : marker.color);
    }
}

std::unique_ptr<Gdiplus::Bitmap> CGdiShape::draw_mask(bool slot) {
    const label_slot& s = slots_[slot];
    const int32_t W = s.area.right - s.area.left, H = s.area.bottom - s.area.top;
    if (W < 1 || H < 1)
        return nullptr;
    auto mask = std::make_unique<Gdiplus::Bitmap>(W, H, Gdiplus::PixelFormat24bppRGB);
    if (mask->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    Gdiplus::Graphics graphics(mask.get());
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // The area is moved to (0, 0), so mask coordinates are offset from the area's by its left and
    // top, and whatever reaches beyond the area is cut off. Scale and antialiasing match render,
    // so soft edge pixels are lit too.
    draw(graphics, RECT{0, 0, W, H}, s.scale, true);
    return mask;
}

bool CGdiShape::get_bound(int32_t out[6], bool slot) {
    std::fill(out, out + 6, 0);
    const std::unique_ptr<Gdiplus::Bitmap> mask = draw_mask(slot);
    int32_t left, top, right, bottom;
    if (!mask || !lit_extent(*mask, &left, &top, &right, &bottom))
        return false;  // nothing drawn: an empty bound
    const RECT& area = slots_[slot].area;
    // The left and top are stored twice, and the rectangle is read from index 2 on. Right and
    // bottom name the last lit pixel: lit columns 5 to 24 in an area starting at 100 give 105 and
    // 124.
    const int32_t bound[6] = {left + area.left, top + area.top,     left + area.left,
                              top + area.top,   right + area.left, bottom + area.top};
    std::copy(bound, bound + 6, out);
    return true;
}

bool CGdiShape::covered_by_region(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode,
                                  bool slot) {
    // Mode 1 tests the figure's own pixels, mode 2 its bounding box. The region is shifted into
    // mask coordinates: a left of 130 in an area starting at 100 becomes 30.
    if (mode == 1) {
        const std::unique_ptr<Gdiplus::Bitmap> mask = draw_mask(slot);
        const RECT& area = slots_[slot].area;
        return mask && any_lit(*mask, left - area.left, top - area.top, right - area.left, bottom - area.top);
    }
    if (mode != 2)
        return false;
    int32_t bound[6];
    if (!get_bound(bound, slot))
        return false;
    const int32_t bl = bound[2], bt = bound[3], br = bound[4], bb = bound[5];
    // A point is a region of no size, which the strict overlap test below could not match, so it
    // is tested for lying inside the bound.
    if (left == right && top == bottom)
        return left >= bl && left < br && top >= bt && top < bb;
    return std::max(left, bl) < std::min(right, br) && std::max(top, bt) < std::min(bottom, bb);
}

void CGdiShape::draw_frame_round_bound(HDC dc, bool slot) {
    int32_t bound[6];
    // The width is tested first because get_bound draws and scans a whole mask, which is wasted
    // when there is no frame.
    if (params_.frame_width >= 1 && get_bound(bound, slot))
        draw_frame(dc, bound[2], bound[3], bound[4], bound[5]);
}

void CGdiShape::render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale, bool slot) {
    // Comes first because both the drawing and the mask behind the frame read the area from the
    // slot.
    store_area(left, top, right, bottom, scale, slot);
    {
        // The block ends the Graphics object before the frame is drawn on the same device context,
        // so its output is finished and the context is free again.
        Gdiplus::Graphics graphics(dc);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        draw(graphics, slots_[slot].area, scale, false);
    }
    draw_frame_round_bound(dc, slot);
}
