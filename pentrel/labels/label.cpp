#include "pentrel/labels/label.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/trace.h"
#include "pentrel/path.h"
#include "platform/gdi/gdiplus.h"

namespace {

constexpr float kDegree = 0.0174533f;
// Farthest place, in pixels, that a label's box is given at.
constexpr float kFar = float(1 << 30);

// Whole pixels toward zero, held within reach of the box arithmetic.
int32_t whole_pixels(float value) { return int32_t(std::trunc(std::clamp(value, -kFar, kFar))); }

// The placement geometry that does not depend on where the box lies.
struct Rotated {
    float w, h;    // unrotated size
    float bw, bh;  // bounding box
    float ax, ay;  // anchor relative to the box's top-left
    float corners[4][2];
};

Rotated rotate(int32_t w, int32_t h, int32_t r) {
    Rotated g{};
    g.w = float(w);
    g.h = float(h);
    const float s = std::fabs(std::sin(float(r) * kDegree));
    const float c = std::fabs(std::cos(float(r) * kDegree));
    g.bw = g.w * c + g.h * s;
    g.bh = g.w * s + g.h * c;
    // From 91 to 180 and 271 to 359 the corners are read off the angle past
    // the quarter turn.
    const bool second = (r > 90 && r <= 180) || r > 270;
    const float q = float(r > 270 ? r - 270 : r - 90) * kDegree;
    const float s2 = second ? std::fabs(std::sin(q)) : s;
    const float c2 = second ? std::fabs(std::cos(q)) : c;
    if (second) {
        const float corners[4][2] = {{g.w * s2, 0}, {g.bw, g.h * s2}, {g.h * c2, g.bh}, {0, g.w * c2}};
        std::memcpy(g.corners, corners, sizeof corners);
    } else {
        const float corners[4][2] = {{g.h * s, 0}, {g.bw, g.w * s}, {g.w * c, g.bh}, {0, g.h * c}};
        std::memcpy(g.corners, corners, sizeof corners);
    }
    if (r <= 90) {
        g.ax = g.h * s;
        g.ay = 0;
    } else if (r <= 180) {
        g.ax = g.bw;
        g.ay = g.h * s2;
    } else if (r <= 270) {
        g.ax = g.w * c;
        g.ay = g.bh;
    } else {
        g.ax = 0;
        g.ay = g.w * c2;
    }
    return g;
}

// Fills anchor, origin and corners of a placement whose box starts at (bx, by).
void place(label_placement& p, const Rotated& g, float bx, float by) {
    p.anchor_x = p.origin_x = bx + g.ax;
    p.anchor_y = p.origin_y = by + g.ay;
    for (int i = 0; i < 4; ++i)
        p.corners[i] = POINT{LONG(bx + g.corners[i][0]), LONG(by + g.corners[i][1])};
}

// A spacing read as unsigned times the scale, bounded so that the integer
// arithmetic after it cannot overflow.
int32_t margin(int32_t spacing, float scale) {
    const double value = double(uint32_t(spacing)) * double(scale);
    return int32_t(std::clamp(value, 0.0, double(1 << 30)));
}

// Grid of Tile: column and row positions of tiles that reach the area.
struct TileGrid {
    std::vector<float> columns, rows;
    float end_column = 0, end_row = 0;
};

// The first position of the grid from `pos` that can still matter: the steps
// that end wholly before `low` are skipped in one go, so a start far outside
// the area costs nothing. Below zero each truncated step advances by exactly
// ceil(step), so the grid's phase is kept (fmod is exact).
float skip_to_area(float pos, float step, float size, int32_t low) {
    const double whole = std::ceil(double(step));
    const double last = std::min(double(low) - double(size), 0.0) - whole;
    if (!(double(pos) < last - whole))
        return pos;
    double offset = std::fmod(last - std::fmod(double(pos), whole), whole);
    if (offset < 0)
        offset += whole;
    return float(last - offset);
}

// Positions from `start` stepping by `step` (truncated after each step) until
// `end`; those whose extent `size` reaches `low` are kept. A step below one
// pixel would never reach the end: such a layout places the label once. A
// start that is not a number places nothing.
void tile_axis(float start, float step, float size, int32_t low, int32_t end, std::vector<float>& kept,
               float& stop) {
    if (!std::isfinite(start))
        return;
    float pos = std::trunc(start);
    if (step < 1.0f) {
        if (pos + size >= float(low) && pos < float(end))
            kept.push_back(pos);
        stop = pos + size;
        return;
    }
    pos = skip_to_area(pos, step, size, low);
    for (; pos < float(end); pos = std::trunc(pos + step))
        if (pos + size >= float(low))
            kept.push_back(pos);
    stop = pos;
}

// Moves a box of the rotated size inside the area: left and top first, so a
// box larger than the area ends at its right and bottom.
void keep_box_inside(float* bx, float* by, const Rotated& g, const RECT& area) {
    *bx = std::max(*bx, float(area.left));
    if (*bx + g.bw > float(area.right))
        *bx = float(area.right) - g.bw;
    *by = std::max(*by, float(area.top));
    if (*by + g.bh > float(area.bottom))
        *by = float(area.bottom) - g.bh;
}

// Where an unrotated w x h label's top-left lies for its position, with the
// margins (mx, my) from the area's edges.
void position_origin(const label_params& params, const RECT& area, int32_t w, int32_t h, int32_t mx, int32_t my,
                     float* x0, float* y0) {
    const int32_t L = area.left, T = area.top, R = area.right, B = area.bottom;
    const float W = float(R - L), H = float(B - T);
    switch (params.position) {
    case POSITION_TOP_LEFT: *x0 = float(L + mx), *y0 = float(T + my); break;
    case POSITION_TOP_CENTER: *x0 = float(L) + (W - float(w)) / 2, *y0 = float(T + my); break;
    case POSITION_TOP_RIGHT: *x0 = float(R - mx - w), *y0 = float(T + my); break;
    case POSITION_LEFT_CENTER: *x0 = float(L + mx), *y0 = float(T) + (H - float(h)) / 2; break;
    case POSITION_CENTER:
        *x0 = float(L + (int32_t(W) - w) / 2), *y0 = float(T + (int32_t(H) - h) / 2);
        break;
    case POSITION_RIGHT_CENTER: *x0 = float(R - w - mx), *y0 = float(T) + (H - float(h)) / 2; break;
    case POSITION_BOTTOM_LEFT: *x0 = float(L + mx), *y0 = float(B - h - my); break;
    case POSITION_BOTTOM_CENTER: *x0 = float(L) + (W - float(w)) / 2, *y0 = float(B - h - my); break;
    case POSITION_BOTTOM_RIGHT: *x0 = float(R - w - mx), *y0 = float(B - h - my); break;
    default: *x0 = float(L) + W * params.x, *y0 = float(T) + H * params.y; break;
    }
}

// Fills the slot's placements row by row from the grid; the first also
// carries the box that the whole grid covers from (sx, sy).
void place_tiles(label_slot& slot, const Rotated& g, const TileGrid& grid, float sx, float sy) {
    std::memset(slot.placements, 0, slot.count * sizeof(label_placement));
    label_placement* p = slot.placements;
    for (float row : grid.rows)
        for (float column : grid.columns)
            place(*p++, g, column, row);
    label_placement& first = slot.placements[0];
    first.x = sx;
    first.y = sy;
    first.box_left = whole_pixels(sx);  // a start far outside gives a box reaching far
    first.box_top = whole_pixels(sy);
    first.box_right = int32_t(grid.end_column);
    first.box_bottom = int32_t(grid.end_row);
    first.box_width = first.box_right - first.box_left;
    first.box_height = first.box_bottom - first.box_top;
}

// One placement of a w x h label at (x0, y0) whose rotated box starts at (bx, by).
void place_single(label_placement& p, const Rotated& g, int32_t w, int32_t h, float x0, float y0, float bx,
                  float by) {
    p.x = x0;
    p.y = y0;
    p.box_width = int32_t(g.bw);
    p.box_height = int32_t(g.bh);
    p.box_left = int32_t(bx);
    p.box_top = int32_t(by);
    p.box_right = int32_t(bx + g.bw);
    p.box_bottom = int32_t(by + g.bh);
    p.label_width = w;
    p.label_height = h;
    place(p, g, bx, by);
}

}  // namespace

path_handle clone_registered_path(path_handle source) {
    const HeldPath held(source);
    CPath* copy = held ? held->clone() : nullptr;
    if (copy && !path_registry_add(copy)) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

Gdiplus::Color to_color(rgba_color c) {
    return Gdiplus::Color(uint8_t(c >> 24), uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
}

void apply_dash_style(Gdiplus::Pen& pen, int32_t dash) {
    static const Gdiplus::REAL kPatterns[][6] = {
        {2, 1, 2, 1}, {3, 1, 3, 1}, {4, 1, 4, 1}, {}, {3, 1, 1, 1}, {4, 1, 1, 1}, {4, 1, 2, 1}, {3, 1, 1, 1, 1, 1}};
    static const int kCounts[] = {4, 4, 4, 0, 4, 4, 4, 6};
    if (dash == DASH_DOT)
        pen.SetDashStyle(Gdiplus::DashStyleDot);
    else if (dash >= DASH_SHORT_DASH && dash <= DASH_DASH_DOT_DOT)
        pen.SetDashPattern(kPatterns[dash - 1], kCounts[dash - 1]);
    else
        pen.SetDashStyle(Gdiplus::DashStyleSolid);
}

CLabel::CLabel(JUL_LOG log) : log_(log) {}

CLabel::~CLabel() {
    for (label_slot& slot : slots_)
        JUL_Free(slot.placements);
}

int32_t CLabel::rotation() const {
    switch (params_.kind) {
    case LABEL_TEXT:
    case LABEL_TIMESTAMP: return params_.text.rotation % 360;
    case LABEL_PICTURE: return params_.picture.rotation % 360;
    default: return 0;
    }
}

int32_t CLabel::get_params(label_params* out, bool clone) const {
    std::memcpy(out, &params_, sizeof params_);
    path_handle* path = params_.kind == LABEL_SHAPE    ? &out->shape.path
                        : params_.kind == LABEL_ERASER ? &out->eraser.path
                                                       : nullptr;
    if (!clone || !path)
        return JGL_OK;
    *path = clone_registered_path(*path);
    if (*path)
        return JGL_OK;
    CFTraceVoid trace(this, log_, "CLabel::get_params", LOG_LEVEL_TRACE);
    trace.error("Path_Clone", "OUT_OF_MEMORY");
    return JGL_ERR_OUT_OF_MEMORY;
}

bool CLabel::get_bound(int32_t out[6], bool slot_index) {
    const label_slot& slot = slots_[slot_index];
    if (!slot.count) {
        std::fill(out, out + 6, 0);
        return false;
    }
    const label_placement& p = slot.placements[0];
    const int32_t bound[6] = {int32_t(p.x), int32_t(p.y), p.box_left, p.box_top, p.box_right, p.box_bottom};
    std::copy(bound, bound + 6, out);
    return true;
}

int32_t CLabel::measure(int32_t* width, int32_t* height, float, HDC) {
    *width = *height = 0;
    return JGL_OK;
}

void CLabel::store_area(int32_t left, int32_t top, int32_t right, int32_t bottom, float scale, bool slot) {
    slots_[slot].scale = scale;
    slots_[slot].area = RECT{left, top, right, bottom};
}

bool CLabel::resize_slot(label_slot& slot, uint32_t count) {
    if (count == slot.count)
        return true;
    JUL_Free(slot.placements);
    slot.placements = nullptr;
    slot.count = 0;
    if (!count)
        return true;
    const size_t bytes = size_t(count) * sizeof(label_placement);
    slot.placements = static_cast<label_placement*>(JUL_Alloc(bytes));
    if (!slot.placements) {
        CFTraceVoid trace(this, log_, "CLabel::generate_item", LOG_LEVEL_TRACE);
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", int(bytes));
        return false;
    }
    slot.count = count;
    return true;
}

void CLabel::generate_item(int32_t w, int32_t h, bool slot_index) {
    label_slot& slot = slots_[slot_index];
    const RECT area = slot.area;
    const Rotated g = rotate(w, h, rotation());
    const bool keep_inside = params_.kind == LABEL_PICTURE ? params_.picture.keep_inside : params_.text.keep_inside;
    const bool tile = params_.position == POSITION_TILE;
    const int32_t mx = keep_inside || tile ? margin(params_.spacing_x, slot.scale) : 0;
    const int32_t my = keep_inside || tile ? margin(params_.spacing_y, slot.scale) : 0;

    if (tile) {
        const float W = float(area.right - area.left), H = float(area.bottom - area.top);
        float sx = float(area.left) + W * params_.x, sy = float(area.top) + H * params_.y;
        if (keep_inside)
            keep_box_inside(&sx, &sy, g, area);
        TileGrid grid;
        tile_axis(sx, float(mx) + g.bw, g.bw, area.left, area.right, grid.columns, grid.end_column);
        tile_axis(sy, float(my) + g.bh, g.bh, area.top, area.bottom, grid.rows, grid.end_row);
        if (resize_slot(slot, uint32_t(grid.columns.size() * grid.rows.size())) && slot.count)
            place_tiles(slot, g, grid, sx, sy);
        return;
    }

    float x0 = 0, y0 = 0;
    position_origin(params_, area, w, h, mx, my, &x0, &y0);
    float bx = x0 + (g.w - g.bw) / 2, by = y0 + (g.h - g.bh) / 2;
    if (keep_inside) {
        keep_box_inside(&bx, &by, g, area);
        x0 = bx - (g.w - g.bw) / 2;
        y0 = by - (g.h - g.bh) / 2;
    }
    // A place that is not a number, or too far out for whole pixels, is off
    // any area: nothing is placed there.
    const bool placeable = std::fabs(bx) < kFar && std::fabs(by) < kFar;
    if (resize_slot(slot, placeable ? 1 : 0) && placeable)
        place_single(slot.placements[0], g, w, h, x0, y0, bx, by);
}

bool CLabel::covered_by_region(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode,
                               bool slot_index) {
    const label_slot& slot = slots_[slot_index];
    if (!slot.count)
        return false;
    if (mode == 2) {
        const label_placement& p = slot.placements[0];
        if (left == right && top == bottom)
            return left >= p.box_left && left < p.box_right && top >= p.box_top && top < p.box_bottom;
        return std::max(left, p.box_left) < std::min(right, p.box_right) &&
               std::max(top, p.box_top) < std::min(bottom, p.box_bottom);
    }
    if (mode != 1)
        return false;
    const RECT& area = slot.area;
    const int32_t W = area.right - area.left, H = area.bottom - area.top;
    if (W < 1 || H < 1)
        return false;
    Gdiplus::Bitmap mask(W, H, Gdiplus::PixelFormat24bppRGB);
    {
        Gdiplus::Graphics graphics(&mask);
        Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
        for (uint32_t i = 0; i < slot.count; ++i) {
            Gdiplus::PointF corners[4];
            for (int k = 0; k < 4; ++k)
                corners[k] = {Gdiplus::REAL(slot.placements[i].corners[k].x - area.left),
                              Gdiplus::REAL(slot.placements[i].corners[k].y - area.top)};
            graphics.FillPolygon(&white, corners, 4);
        }
    }
    return any_lit(mask, left - area.left, top - area.top, right - area.left, bottom - area.top);
}

bool any_lit(const Gdiplus::Bitmap& mask, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t W = mask.GetWidth(), H = mask.GetHeight();
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, W - 1);
    bottom = std::min(bottom, H - 1);
    const uint8_t* scan0 = mask.GetScan0();
    if (!scan0)
        return false;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row = scan0 + size_t(y) * size_t(mask.GetStride());
        for (int32_t x = left; x <= right; ++x)
            if (row[x * 3] | row[x * 3 + 1] | row[x * 3 + 2])
                return true;
    }
    return false;
}

void CLabel::draw_frame(Gdiplus::Graphics& graphics, int32_t left, int32_t top, int32_t right,
                        int32_t bottom) const {
    if (params_.frame_width <= 0)
        return;
    Gdiplus::Pen pen(to_color(params_.frame_color), Gdiplus::REAL(params_.frame_width));
    apply_dash_style(pen, params_.frame_dash);
    graphics.DrawRectangle(&pen, Gdiplus::REAL(left), Gdiplus::REAL(top), Gdiplus::REAL(right - left),
                           Gdiplus::REAL(bottom - top));
}

void CLabel::draw_frame(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    if (params_.frame_width <= 0)
        return;
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    draw_frame(graphics, left, top, right, bottom);
}

bool CLabel::frame_differs(const label_params& a, const label_params& b) {
    return a.frame_width != b.frame_width || a.frame_dash != b.frame_dash || a.frame_color != b.frame_color;
}
