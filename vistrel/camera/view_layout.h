// Where the preview's camera views go: the geometry of the three layouts and
// of moving, resizing, snapping and stacking picture-in-picture overlays.
// Rectangles are in preview client pixels with right and bottom exclusive;
// nothing here touches a window.
#pragma once
#include <optional>
#include <vector>

struct ViewBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static ViewBox At(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // A common area of at least one pixel.
    bool Intersects(const ViewBox& other) const;
    ViewBox Intersection(const ViewBox& other) const;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
    ViewBox Shifted(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const ViewBox&) const = default;
};

// A view's place as fractions of the client area, as the renderer and the
// recording take it.
struct ViewFractions {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;
    bool operator==(const ViewFractions&) const = default;
};

ViewFractions FractionsOf(const ViewBox& box, int client_width, int client_height);

// The 16:9 target of FindRatio.
inline constexpr int kWideRatio = 177;
inline constexpr int kDivider = 1;

// Side by side: with one view it takes the whole fitted 16:9 area, with two
// each takes half of it with the divider between them.
struct SideBySidePlaces {
    ViewBox views[2];
    ViewBox divider;  // empty with fewer than two views
};
SideBySidePlaces SideBySideLayout(int client_width, int client_height, int views);
inline constexpr ViewFractions kHalfFractions[2] = {{0, 0, 0.5, 1}, {0.5, 0, 1, 1}};

// Quadrants: top-left, top-right, bottom-left, bottom-right of the fitted
// 16:9 area, and the two dividers through the gap between them.
struct QuadPlaces {
    ViewBox quadrants[4];
    ViewBox horizontal;
    ViewBox vertical;
};
QuadPlaces QuadLayout(int client_width, int client_height);
inline constexpr ViewFractions kQuadFractions[4] = {
    {0, 0, 0.5, 0.5}, {0.5, 0, 1, 0.5}, {0, 0.5, 0.5, 1}, {0.5, 0.5, 1, 1}};
// The quadrant of the n-th of count views laid out together: one view
// top-left, two on the diagonal, three and four in reading order.
int QuadSlot(int count, int n);
// The quadrant a view's fractions stand for (a fraction within 0.01 of a
// corner counts as it), or -1.
int QuadOf(const ViewFractions& fractions);

// Picture-in-picture: the main view covers `main`; overlays are sub_width x
// sub_height by default and keep the main picture's aspect.
struct PipFrame {
    ViewBox main;
    int sub_width = 0;
    int sub_height = 0;
    int aspect_width = 16;
    int aspect_height = 9;
};

// The n-th overlay (from 0) of the column down the main area's right edge.
ViewBox StackedOverlay(const PipFrame& frame, int n);
// A free place for one more overlay: the right column from the top, then,
// with two overlays or more, the left column from the bottom; none when both
// are full.
std::optional<ViewBox> FindOverlaySlot(const PipFrame& frame, const std::vector<ViewBox>& overlays);

// The grab zone of an overlay under a point: a corner (0 top-left,
// 1 top-right, 2 bottom-left, 3 bottom-right), kMoveZone, or -1 outside it.
inline constexpr int kCornerZone = 20;
inline constexpr int kMoveZone = 4;
int OverlayZone(const ViewBox& overlay, int x, int y);

// Drags the given corner by (dx, dy) with the opposite corner fixed, keeping
// the aspect, the default size as minimum, the main area and the other
// overlays; none when the drag is refused.
std::optional<ViewBox> ResizeOverlay(const PipFrame& frame, const ViewBox& overlay, int corner, int dx, int dy,
                                     const std::vector<ViewBox>& others);
// The point of the given corner, where the cursor is put after a resize.
void CornerPoint(const ViewBox& box, int corner, int* x, int* y);
// Shifts an overlay by (dx, dy), flush against the main area's edges and
// pulled back from the other overlays with its size kept; it never leaves
// the main area.
ViewBox MoveOverlay(const PipFrame& frame, const ViewBox& overlay, int dx, int dy,
                    const std::vector<ViewBox>& others);
// Edges that end within this distance of the main area's edge go flush to it.
inline constexpr int kSnapDistance = 50;
ViewBox SnapOverlay(const PipFrame& frame, const ViewBox& overlay);
// An overlay's place from its fractions over a main area of another size or
// aspect: at least the default size, and inside the main area. With
// fit_aspect the size is fitted to the frame's aspect first.
ViewBox OverlayFromFractions(const PipFrame& frame, const ViewFractions& fractions, bool fit_aspect);
