/*
 * Computes where camera views go inside a client area: side by side, in quadrants, or as overlays
 * on a main picture. The functions keep no state; they take boxes and a PipFrame and return new
 * boxes, so the caller stores the result. Overlay corners are numbered 0 top left, 1 top right, 2
 * bottom left, 3 bottom right, and the zone OverlayZone reports for a corner is the number
 * ResizeOverlay and CornerPoint expect. Where overlays collide, the shallower side of the overlap
 * decides the direction of the correction.
 */
#include "vistrel/camera/view_layout.h"

#include <algorithm>
#include <cmath>

#include "vistrel/shell_core/display_ratio.h"

bool ViewBox::Intersects(const ViewBox& other) const { return !Intersection(other).IsEmpty(); }

ViewBox ViewBox::Intersection(const ViewBox& other) const {
    // Boxes that lie apart give an inverted result: spans 0 to 10 and 20 to 30 give left 20 and
    // right 10. Intersects relies on IsEmpty to treat that as empty.
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

ViewFractions FractionsOf(const ViewBox& box, int client_width, int client_height) {
    if (client_width <= 0 || client_height <= 0)
        return {};
    return {double(box.left) / client_width, double(box.top) / client_height, double(box.right) / client_width,
            double(box.bottom) / client_height};
}

SideBySidePlaces SideBySideLayout(int client_width, int client_height, int views) {
    SideBySidePlaces places;
    // The divider takes one pixel of the width as soon as a view is there.
    const int width = views > 0 ? client_width - kDivider : client_width;
    // Clamped first, so that the sizes are not negative even if FindRatio leaves them as they are.
    int fitted_width = std::max(width, 0);
    int fitted_height = std::max(client_height, 0);
    FindRatio(kWideRatio, width, client_height, &fitted_width, &fitted_height);
    // The 1 is the divider's pixel. With a client width of 1921 and a fitted width of 1920, x0 is
    // 0, the halves start at 0 and 961, and the divider is at 960. With no views and a full-width
    // fit, -1 / 2 truncates to 0.
    const int x0 = (client_width - fitted_width - 1) / 2;
    const int y0 = (client_height - fitted_height) / 2;
    if (views < 2) {
        places.views[0] = ViewBox::At(x0, y0, fitted_width, fitted_height);
        return places;
    }
    const int half = fitted_width / 2;
    places.views[0] = ViewBox::At(x0, y0, half, fitted_height);
    places.divider = ViewBox::At(x0 + half, 0, kDivider, client_height);
    places.views[1] = ViewBox::At(x0 + half + kDivider, y0, half, fitted_height);
    return places;
}

QuadPlaces QuadLayout(int client_width, int client_height) {
    QuadPlaces places;
    int fitted_width = std::max(client_width - kDivider, 0);
    int fitted_height = std::max(client_height - kDivider, 0);
    FindRatio(kWideRatio, client_width - kDivider, client_height - kDivider, &fitted_width, &fitted_height);
    // Halving drops the odd pixel of a fitted size, so the four quadrants stay equal. A fit of
    // 1920 x 1080 in a client of 1921 x 1081 puts the last quadrant at 961, 541.
    const int qw = fitted_width / 2;
    const int qh = fitted_height / 2;
    const int x0 = (client_width - fitted_width - 1) / 2;
    const int y0 = (client_height - fitted_height - 1) / 2;
    places.quadrants[0] = ViewBox::At(x0, y0, qw, qh);
    places.quadrants[1] = ViewBox::At(x0 + qw + kDivider, y0, qw, qh);
    places.quadrants[2] = ViewBox::At(x0, y0 + qh + kDivider, qw, qh);
    places.quadrants[3] = ViewBox::At(x0 + qw + kDivider, y0 + qh + kDivider, qw, qh);
    // Through the gap between the quadrants, across the whole client area.
    places.horizontal = ViewBox::At(0, y0 + qh, client_width, kDivider);
    places.vertical = ViewBox::At(x0 + qw, 0, kDivider, client_height);
    return places;
}

int QuadSlot(int count, int n) {
    // Two views take opposite corners, top left and bottom right; for other counts n is the slot
    // itself, held to 0 to 3.
    if (count == 2)
        return n == 0 ? 0 : 3;
    return std::clamp(n, 0, 3);
}

int QuadOf(const ViewFractions& fractions) {
    // Only the top left corner is compared, so the size plays no part. The tolerance lets through
    // small shifts from the divider and from rounding: 961 / 1921 is about 0.5003.
    for (int i = 0; i < 4; ++i)
        if (std::fabs(fractions.left - kQuadFractions[i].left) < 0.01 &&
            std::fabs(fractions.top - kQuadFractions[i].top) < 0.01)
            return i;
    return -1;
}

ViewBox StackedOverlay(const PipFrame& frame, int n) {
    // Stacks down the right edge from the top. The overlay lies within the main area only while (n
    // + 1) * sub_height is no more than its height.
    return ViewBox::At(frame.main.right - frame.sub_width, frame.main.top + n * frame.sub_height, frame.sub_width,
                       frame.sub_height);
}

namespace {

bool IsFree(const ViewBox& candidate, const std::vector<ViewBox>& overlays) {
    return std::none_of(overlays.begin(), overlays.end(),
                        [&](const ViewBox& overlay) { return candidate.Intersects(overlay); });
}

int AspectTarget(const PipFrame& frame) {
    // Width over height times 100, truncated: 16:9 gives 177 and 4:3 gives 133. Without a positive
    // aspect height the target is 0.
    return frame.aspect_height > 0 ? int(float(frame.aspect_width) * 100.0f / float(frame.aspect_height)) : 0;
}

// The largest size of the frame's aspect within the box, the given corner
// moving and the opposite one fixed.
void FitToAspect(const PipFrame& frame, ViewBox* box, bool moves_left, bool moves_top) {
    int width = box->Width();
    int height = box->Height();
    FindRatio(AspectTarget(frame), width, height, &width, &height);
    if (moves_left)
        box->left = box->right - width;
    else
        box->right = box->left + width;
    if (moves_top)
        box->top = box->bottom - height;
    else
        box->bottom = box->top + height;
}

ViewBox KeepInside(ViewBox box, const ViewBox& area) {
    // The left and top checks come last and so win when the box is larger than the area: 20 to 140
    // in an area of 0 to 100 first moves to -20 to 100, then to 0 to 120. The size never changes.
    if (box.right > area.right)
        box = box.Shifted(area.right - box.right, 0);
    if (box.left < area.left)
        box = box.Shifted(area.left - box.left, 0);
    if (box.bottom > area.bottom)
        box = box.Shifted(0, area.bottom - box.bottom);
    if (box.top < area.top)
        box = box.Shifted(0, area.top - box.top);
    return box;
}

}  // namespace

std::optional<ViewBox> FindOverlaySlot(const PipFrame& frame, const std::vector<ViewBox>& overlays) {
    const ViewBox& main = frame.main;
    const int right_x = main.right - frame.sub_width;
    // Tries the right edge pixel by pixel from the top, so the highest free place wins. A default
    // size taller than the main area leaves the loop without a pass.
    for (int y = main.top; y <= main.bottom - frame.sub_height; ++y)
        if (ViewBox slot = ViewBox::At(right_x, y, frame.sub_width, frame.sub_height); IsFree(slot, overlays))
            return slot;
    // The left edge, searched from the bottom up, is used only once two overlays exist, even if
    // the right edge is full.
    if (overlays.size() < 2)
        return std::nullopt;
    for (int y = main.bottom - frame.sub_height; y >= main.top; --y)
        if (ViewBox slot = ViewBox::At(main.left, y, frame.sub_width, frame.sub_height); IsFree(slot, overlays))
            return slot;
    return std::nullopt;
}

int OverlayZone(const ViewBox& overlay, int x, int y) {
    if (!overlay.Contains(x, y))
        return -1;
    const bool left = x < overlay.left + kCornerZone;
    const bool right = x >= overlay.right - kCornerZone;
    const bool top = y < overlay.top + kCornerZone;
    const bool bottom = y >= overlay.bottom - kCornerZone;
    // In an overlay smaller than two corner zones a point can count as both left and right, or top
    // and bottom; left and top then win.
    if (top && (left || right))
        return left ? 0 : 1;
    if (bottom && (left || right))
        return left ? 2 : 3;
    return kMoveZone;
}

std::optional<ViewBox> ResizeOverlay(const PipFrame& frame, const ViewBox& overlay, int corner, int dx, int dy,
                                     const std::vector<ViewBox>& others) {
    const bool moves_left = corner == 0 || corner == 2;
    const bool moves_top = corner == 0 || corner == 1;
    ViewBox box = overlay;
    (moves_left ? box.left : box.right) += dx;
    (moves_top ? box.top : box.bottom) += dy;
    const ViewBox& main = frame.main;
    // A drag past the main area or below the default size is refused, not clamped; the empty
    // result tells the caller that there is no new box.
    if (box.left < main.left || box.top < main.top || box.right > main.right || box.bottom > main.bottom)
        return std::nullopt;
    if (box.Width() < frame.sub_width || box.Height() < frame.sub_height)
        return std::nullopt;
    FitToAspect(frame, &box, moves_left, moves_top);
    for (const ViewBox& other : others) {
        if (!box.Intersects(other))
            continue;
        const ViewBox common = box.Intersection(other);
        // Only the dragged edges give way. With corner 3, a box of 200 x 120 at the origin and
        // another overlay from 100, 100 to 300, 200 share 100 x 20, so the bottom edge goes back
        // to 100. The aspect fit must follow, since moving one edge changes the shape.
        if (common.Width() > common.Height())
            (moves_top ? box.top : box.bottom) = moves_top ? other.bottom : other.top;
        else
            (moves_left ? box.left : box.right) = moves_left ? other.right : other.left;
        FitToAspect(frame, &box, moves_left, moves_top);
        // Pulled back below the default size: the drag stops here.
        if (box.Width() < frame.sub_width || box.Height() < frame.sub_height)
            return std::nullopt;
    }
    return box;
}

void CornerPoint(const ViewBox& box, int corner, int* x, int* y) {
    *x = corner == 0 || corner == 2 ? box.left : box.right;
    *y = corner == 0 || corner == 1 ? box.top : box.bottom;
}

ViewBox MoveOverlay(const PipFrame& frame, const ViewBox& overlay, int dx, int dy,
                    const std::vector<ViewBox>& others) {
    ViewBox box = KeepInside(overlay.Shifted(dx, dy), frame.main);
    for (const ViewBox& other : others) {
        if (!box.Intersects(other))
            continue;
        const ViewBox common = box.Intersection(other);
        // The box leaves by the shallower side, towards the side its centre is on. A box from 100
        // to 300 against one from 250 to 450, sharing 50 x 100, shifts left by 50. The others are
        // handled once, in order, and staying inside the main area has the last word.
        if (common.Width() > common.Height())
            box = box.Shifted(0, box.CentreY() < other.CentreY() ? other.top - box.bottom : other.bottom - box.top);
        else
            box = box.Shifted(box.CentreX() < other.CentreX() ? other.left - box.right : other.right - box.left, 0);
    }
    // Pulled back past the main area's edge: it stays inside the picture.
    return KeepInside(box, frame.main);
}

ViewBox SnapOverlay(const PipFrame& frame, const ViewBox& overlay) {
    const ViewBox& main = frame.main;
    ViewBox box = overlay;
    // Left is tested before right and top before bottom, so an overlay near both edges goes to the
    // first. Shifting keeps its size, and a distance of exactly kSnapDistance still snaps.
    if (std::abs(box.left - main.left) <= kSnapDistance)
        box = box.Shifted(main.left - box.left, 0);
    else if (std::abs(main.right - box.right) <= kSnapDistance)
        box = box.Shifted(main.right - box.right, 0);
    if (std::abs(box.top - main.top) <= kSnapDistance)
        box = box.Shifted(0, main.top - box.top);
    else if (std::abs(main.bottom - box.bottom) <= kSnapDistance)
        box = box.Shifted(0, main.bottom - box.bottom);
    return box;
}

ViewBox OverlayFromFractions(const PipFrame& frame, const ViewFractions& fractions, bool fit_aspect) {
    const int client_width = frame.main.Width();
    const int client_height = frame.main.Height();
    int width = int(client_width * (fractions.right - fractions.left) + 0.5);
    int height = int(client_height * (fractions.bottom - fractions.top) + 0.5);
    if (fit_aspect) {
        FindRatio(AspectTarget(frame), width, height, &width, &height);
        // The default width brings its height from the aspect, not from sub_height, to keep the
        // shape: 320 at 16:9 gives 180. Without fitting, one side that is too small resets both to
        // the default size.
        if (width < frame.sub_width && frame.aspect_width > 0) {
            width = frame.sub_width;
            height = frame.sub_width * frame.aspect_height / frame.aspect_width;
        }
    } else if (width < frame.sub_width || height < frame.sub_height) {
        width = frame.sub_width;
        height = frame.sub_height;
    }
    const int x = frame.main.left + int(client_width * fractions.left + 0.5);
    const int y = frame.main.top + int(client_height * fractions.top + 0.5);
    // Position and size are rounded separately and can pass the edge by a pixel: in a main area
    // 1366 wide starting at 0, fractions 0.75 to 1 give x 1025 and width 342, ending at 1367, and
    // KeepInside moves x to 1024.
    return KeepInside(ViewBox::At(x, y, width, height), frame.main);
}
