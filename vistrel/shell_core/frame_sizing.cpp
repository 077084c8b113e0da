#include "vistrel/shell_core/frame_sizing.h"

#include <algorithm>

#include "vistrel/shell_core/display_ratio.h"

namespace {

// Window and preview sizes kept together through the aspect.
struct PreviewSize {
    int width = 0;
    int height = 0;
    int aw = 16;
    int ah = 9;

    void FromWidth(int w) {
        width = w;
        height = w * ah / aw;
    }
    void FromHeight(int h) {
        height = h;
        width = h * aw / ah;
    }
    // The widest size no higher than h whose height follows from its width,
    // as a window manager works it out from the aspect the window gives it:
    // it finds nothing to correct in a window the program places.
    void FitHeight(int h) { FromWidth(h * aw / ah); }
    int WindowWidth() const { return width + kSidePanelWidth; }
    int WindowHeight() const { return height + kFrameExtraHeight; }
};

// A window larger than the work area takes the largest size of the aspect
// that fits in it.
void FitWorkArea(PreviewSize* size, const FrameRect& work) {
    if (size->WindowHeight() > work.height)
        size->FitHeight(work.height - kFrameExtraHeight);
    if (size->WindowWidth() > work.width)
        size->FromWidth(work.width - kSidePanelWidth);
}

void AtLeast(PreviewSize* size, int min_width, int min_height) {
    if (size->WindowWidth() < min_width)
        size->FromWidth(min_width - kSidePanelWidth);
    if (size->WindowHeight() < min_height)
        size->FitHeight(min_height - kFrameExtraHeight);
}

// With no aspect to keep, each side is bounded on its own.
FrameSize WithinWorkArea(int width, int height, const FrameRect& work) {
    return {std::min(width, work.width), std::min(height, work.height)};
}

// Moved, never resized, to lie wholly on the work area.
FrameRect KeepOnWorkArea(FrameRect rect, const FrameRect& work) {
    rect.x = std::max(work.x, std::min(rect.x, work.Right() - rect.width));
    rect.y = std::max(work.y, std::min(rect.y, work.Bottom() - rect.height));
    return rect;
}

ClientPlaces FitWindowToAspect(int available_width, int aw, int ah, const FrameRect& window, const FrameRect& work) {
    PreviewSize size{0, 0, aw, ah};
    size.FromWidth(available_width);
    FitWorkArea(&size, work);
    return {true, KeepOnWorkArea({window.x, window.y, size.WindowWidth(), size.WindowHeight()}, work), {}};
}

}  // namespace

FrameRect OnWorkArea(const FrameRect& window, int aw, int ah, const FrameRect& work) {
    if (window.width <= work.width && window.height <= work.height)
        return KeepOnWorkArea(window, work);
    if (aw > 0 && ah > 0)
        return FitWindowToAspect(window.width - kSidePanelWidth, aw, ah, window, work).window;
    const FrameSize size = WithinWorkArea(window.width, window.height, work);
    return KeepOnWorkArea({window.x, window.y, size.width, size.height}, work);
}

ClientPlaces PlaceClient(int client_width, int client_height, int aw, int ah, bool maximized, const FrameRect& window,
                         const FrameRect& work) {
    const int available_width = client_width - kSidePanelWidth;
    const int available_height = client_height - kBottomBarHeight;
    const bool keeps_aspect = aw > 0 && ah > 0;
    if (keeps_aspect && !maximized) {
        const int d = aw * available_height / ah - available_width;
        if (d > 4 || d < -5)
            return FitWindowToAspect(available_width, aw, ah, window, work);
    }
    ClientPlaces places{false, window, {}};
    if (!maximized) {
        // Whatever put the window past the work area, a window manager that
        // keeps the aspect or a request to it, it comes back.
        places.window = OnWorkArea(window, aw, ah, work);
        places.resize_window = places.window.width != window.width || places.window.height != window.height;
        if (places.resize_window)
            return places;
    }
    PreviewSize size{available_width, available_height, aw, ah};
    if (keeps_aspect) {
        if (ah < aw) {
            size.height = available_width * ah / aw;
            if (client_height < size.height + kBottomBarHeight)
                size.FromHeight(client_height - kBottomBarHeight);
        } else {
            size.width = available_height * aw / ah;
            if (client_width < size.width + kSidePanelWidth)
                size.FromWidth(client_width - kSidePanelWidth);
        }
    }
    places.preview = {(available_width - size.width) / 2, (available_height - size.height) / 2, size.width,
                      size.height};
    return places;
}

namespace {

// The minimum size first, then the work area, each taking the other side
// through the aspect.
void ClampPreview(PreviewSize* size, int min_width, int min_height, int work_width, int work_height,
                  bool width_first) {
    if (width_first && size->WindowWidth() < min_width)
        size->FromWidth(min_width - kSidePanelWidth);
    if (size->WindowHeight() < min_height)
        size->FromHeight(min_height - kFrameExtraHeight);
    if (size->WindowWidth() > work_width)
        size->FromWidth(work_width - kSidePanelWidth);
    if (size->WindowHeight() > work_height)
        size->FromHeight(work_height - kFrameExtraHeight);
}

bool MovesLeft(SizingEdge edge) {
    return edge == SizingEdge::left || edge == SizingEdge::top_left || edge == SizingEdge::bottom_left;
}

bool MovesTop(SizingEdge edge) {
    return edge == SizingEdge::top || edge == SizingEdge::top_left || edge == SizingEdge::top_right;
}

}  // namespace

FrameRect SizingRect(SizingEdge edge, const FrameRect& dragged, int aw, int ah, int min_width, int min_height,
                     int work_width, int work_height) {
    if (aw <= 0 || ah <= 0)
        return dragged;
    PreviewSize size{0, 0, aw, ah};
    const bool sideways = edge == SizingEdge::left || edge == SizingEdge::right;
    if (sideways)
        size.FromWidth(std::max(dragged.width, min_width) - kSidePanelWidth);
    else
        size.FromHeight(dragged.height - kFrameExtraHeight);
    ClampPreview(&size, min_width, min_height, work_width, work_height, !sideways);

    FrameRect rect = dragged;
    rect.width = size.WindowWidth();
    rect.height = size.WindowHeight();
    if (edge == SizingEdge::top || edge == SizingEdge::bottom) {
        // The width follows the height about the old centre.
        rect.x = dragged.x + dragged.width / 2 - rect.width / 2;
    } else if (MovesLeft(edge)) {
        rect.x = dragged.Right() - rect.width;
    }
    if (MovesTop(edge))
        rect.y = dragged.Bottom() - rect.height;
    return rect;
}

FrameRect MaximizedPreview(int client_width, int client_height, int aw, int ah) {
    const int available_width = client_width - kSidePanelWidth;
    const int available_height = client_height - kBottomBarHeight;
    int width = available_width;
    int height = available_height;
    if (aw > 0 && ah > 0) {
        // The target is the larger side over the smaller; a portrait aspect
        // is searched with the sides exchanged.
        if (ah < aw)
            FindRatio(int(float(aw) * 100.0f / float(ah)), available_width, available_height, &width, &height);
        else
            FindRatio(int(float(ah) * 100.0f / float(aw)), available_height, available_width, &height, &width);
    }
    return {(available_width - width) / 2, (available_height - height) / 2, width, height};
}

FrameSize LeastWindow(int aw, int ah, int min_width, int min_height, const FrameRect& work) {
    // The minimum size is that of the screen the window opened on; another
    // screen the window is taken to may be smaller.
    if (aw <= 0 || ah <= 0)
        return WithinWorkArea(min_width, min_height, work);
    PreviewSize size{0, 0, aw, ah};
    AtLeast(&size, min_width, min_height);
    FitWorkArea(&size, work);
    return {size.WindowWidth(), size.WindowHeight()};
}

FrameRect RestoredWindow(int preview_width, int preview_height, int aw, int ah, int min_width, int min_height,
                         const FrameRect& window, const FrameRect& work) {
    if (aw <= 0 || ah <= 0)
        return window;
    PreviewSize size{0, 0, aw, ah};
    size.FromWidth(std::max(preview_width, preview_height));
    AtLeast(&size, min_width, min_height);
    FitWorkArea(&size, work);
    // About the window's present centre, as the dialogs open about theirs.
    const FrameRect rect{window.x + window.width / 2 - size.WindowWidth() / 2,
                         window.y + window.height / 2 - size.WindowHeight() / 2, size.WindowWidth(),
                         size.WindowHeight()};
    return KeepOnWorkArea(rect, work);
}
