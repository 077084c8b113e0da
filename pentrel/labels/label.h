// CLabel: an overlay label's record, its placements in a drawing area (position,
// margins, rotation, tiling), its hit tests and its frame.
#pragma once
#include <cstdint>

#include "harnet.h"
#include "pentrel.h"
#include "pentrel/path.h"
#include "platform/gdi/dib_surface.h"
#include "platform/win/types.h"

namespace Gdiplus {
class Graphics;
class Pen;
class Bitmap;
struct Color;
}  // namespace Gdiplus

// One drawn copy of a label; Tile makes several.
struct label_placement {
    float x, y;                // top-left of the unrotated label box
    float anchor_x, anchor_y;  // the label's own top-left after rotation
    float origin_x, origin_y;  // centre of rotation (the anchor)
    int32_t box_width, box_height;  // rotated bounding box (Tile: the grid, first placement only)
    int32_t box_left, box_top, box_right, box_bottom;
    int32_t label_width, label_height;  // unrotated size (not set for Tile)
    POINT corners[4];          // rotated corners, clockwise from the top-most
};

// Slot 0 serves the on-screen target, slot 1 the blend and capture outputs.
struct label_slot {
    float scale = 1.0f;
    RECT area{};
    uint32_t count = 0;
    label_placement* placements = nullptr;  // JUL_Alloc'd, reused while count stays
};

class CLabel {
public:
    explicit CLabel(JUL_LOG log);
    virtual ~CLabel();
    CLabel(const CLabel&) = delete;
    CLabel& operator=(const CLabel&) = delete;

    // Copies the record; with clone, a shape's or eraser's path is a new path
    // that the caller owns.
    virtual int32_t get_params(label_params* out, bool clone) const;
    // Reference point then left, top, right, bottom of the last layout in the
    // slot. False, with all six 0, when the slot holds nothing drawn.
    virtual bool get_bound(int32_t out[6], bool slot);
    // Mode 1 exact (drawn pixels), mode 2 bounding box; others false.
    virtual bool covered_by_region(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode,
                                   bool slot);
    // Unrotated size in pixels at the scale.
    virtual int32_t measure(int32_t* width, int32_t* height, float scale, HDC dc);
    // Stores the record; true when the drawing changes.
    virtual bool update(const label_params& params) = 0;
    virtual void render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale,
                        bool slot) = 0;

    void set_id(int32_t id) { id_ = id; }
    int32_t get_id() const { return id_; }
    void set_mark(bool mark) { mark_ = mark; }
    bool get_mark() const { return mark_; }
    label_kind kind() const { return params_.kind; }
    // Degrees 0..359 for texts, time stamps and pictures; 0 for the others.
    int32_t rotation() const;

    const label_slot& slot(bool index) const { return slots_[index]; }
    // Lays the label out in the slot's area for an unrotated size w x h.
    void generate_item(int32_t w, int32_t h, bool slot);

protected:
    void store_area(int32_t left, int32_t top, int32_t right, int32_t bottom, float scale, bool slot);
    // Frame round a box, unrotated; nothing when frame_width is below 1.
    void draw_frame(Gdiplus::Graphics& graphics, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    void draw_frame(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    static bool frame_differs(const label_params& a, const label_params& b);

    JUL_LOG log_;
    bool mark_ = false;
    int32_t id_ = 0;
    label_params params_{};
    label_slot slots_[2];

private:
    bool resize_slot(label_slot& slot, uint32_t count);
};

// A path held through the registry for a scope; empty when it is gone.
class HeldPath {
public:
    explicit HeldPath(path_handle path) : path_(path_registry_acquire(static_cast<CPath*>(path))) {}
    ~HeldPath() { path_registry_release(path_); }
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;
    CPath* get() const { return path_; }
    CPath* operator->() const { return path_; }
    CPath& operator*() const { return *path_; }
    explicit operator bool() const { return path_ != nullptr; }

private:
    CPath* path_;
};

// A registered clone of a live path that its receiver owns, or null when the
// path is gone or memory ran out.
path_handle clone_registered_path(path_handle source);
// Dash pattern of a dash_style: solid for 0 and values above 8.
void apply_dash_style(Gdiplus::Pen& pen, int32_t dash);
// Colour of an rgba_color (red in the low byte) for drawing.
Gdiplus::Color to_color(rgba_color color);
// Whether a 24-bit mask has a pixel with a non-zero channel in the rectangle
// (bounds inclusive, clipped to the mask).
bool any_lit(const Gdiplus::Bitmap& mask, int32_t left, int32_t top, int32_t right, int32_t bottom);
