// The main window's geometry rules: where the preview goes in the client
// area, how an edge drag is corrected so that the preview keeps the main
// camera's aspect, and how the window follows a new aspect. Pure functions;
// the dialog applies their results.
#pragma once

// The window's own caption, the side panel on the right and the recording
// indicator's bar at the bottom.
inline constexpr int kCaptionHeight = 30;
inline constexpr int kSidePanelWidth = 215;
inline constexpr int kBottomBarHeight = 40;
// Caption and bottom bar together: what the window is higher than its preview.
inline constexpr int kFrameExtraHeight = kCaptionHeight + kBottomBarHeight;

struct FrameRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool operator==(const FrameRect&) const = default;
};

// What a new client size (below the caption) asks for: either the window
// takes `window` first (the next size lays it out; it keeps its top left
// corner where it fits on the work area), or the preview goes to `preview`
// in client coordinates and the window, its size kept, to `window`: where it
// is, or moved wholly onto the work area.
struct ClientPlaces {
    bool resize_window = false;
    FrameRect window;
    FrameRect preview;
};
// aspect 0 x 0 when no camera is open. `window` is the window's present
// place, `work` the screen's work area.
ClientPlaces PlaceClient(int client_width, int client_height, int aspect_width, int aspect_height, bool maximized,
                         const FrameRect& window, const FrameRect& work);

// The window brought wholly onto the work area, wherever it was put: one
// larger than the work area takes the largest size of the aspect that the
// work area holds (with no aspect, the work area's size at most), and it is
// moved no further than it takes to lie on the work area. A window already
// on it stays as it is.
FrameRect OnWorkArea(const FrameRect& window, int aspect_width, int aspect_height, const FrameRect& work);

// The edge or corner being dragged.
enum class SizingEdge { left, right, top, bottom, top_left, top_right, bottom_left, bottom_right };

// The dragged window rectangle corrected for the aspect, with the window's
// minimum size and the work area's size as bounds.
FrameRect SizingRect(SizingEdge edge, const FrameRect& dragged, int aspect_width, int aspect_height,
                     int min_width, int min_height, int work_width, int work_height);

// A maximised window keeps its size: the preview takes the largest size of
// the aspect in the available area, centred (client coordinates).
FrameRect MaximizedPreview(int client_width, int client_height, int aspect_width, int aspect_height);

// The smallest window whose preview keeps the aspect: at least the minimum
// size, at most the work area. With no aspect (0 x 0) it is the minimum size
// bounded by the work area.
struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};
FrameSize LeastWindow(int aspect_width, int aspect_height, int min_width, int min_height, const FrameRect& work);

// A restored window takes the aspect from its preview's present size: the
// new window rectangle, at least the minimum size and at most the work area,
// about the window's present centre and wholly on the work area.
FrameRect RestoredWindow(int preview_width, int preview_height, int aspect_width, int aspect_height,
                         int min_width, int min_height, const FrameRect& window, const FrameRect& work);
