// Shape labels: one figure along a point path (brush stroke, line, rectangle,
// triangle, ellipse, arrow, polyline with markers, curve, filled figures).
// The bound and hit tests measure the figure's own pixels in a mask.
#pragma once
#include <memory>

#include "common/trace.h"
#include "pentrel/labels/label.h"
#include "platform/gdi/gdiplus.h"

class CGdiShape : public CLabel {
public:
    explicit CGdiShape(JUL_LOG log) : CLabel(log) {}
    ~CGdiShape() override;

    bool get_bound(int32_t out[6], bool slot) override;
    bool covered_by_region(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode,
                           bool slot) override;
    bool update(const label_params& params) override;
    void render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale,
                bool slot) override;
    // A 24-bit mask the size of the slot's last area: the figure in opaque
    // white on black, solid. Null when the slot has no area.
    virtual std::unique_ptr<Gdiplus::Bitmap> draw_mask(bool slot);

protected:
    // The record's field that holds the label's own path clone.
    path_handle& own_path() { return *own_path_; }
    path_handle* own_path_ = &params_.shape.path;
    // Draws the figure in the area; for a mask in opaque white and solid.
    virtual void draw(Gdiplus::Graphics& graphics, const RECT& area, float scale, bool mask);
    // Replaces the own clone by a clone of `source`; false (logged on the
    // update's trace) when the clone could not be made, leaving no path.
    bool replace_path(path_handle source, CFTraceVoid& trace);
    // Whether two paths' points differ beyond two decimals: every point, or
    // only the first two. False when either path is gone.
    static bool points_differ(path_handle a, path_handle b, bool every_point);
    void draw_frame_round_bound(HDC dc, bool slot);

private:
    void draw_markers(Gdiplus::Graphics& graphics, const CPath& path, const RECT& area, float scale, bool mask);
};

class COpenGLShape : public CGdiShape {
public:
    using CGdiShape::CGdiShape;
};
