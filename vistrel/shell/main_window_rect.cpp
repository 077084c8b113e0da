#include "vistrel/shell/main_window_rect.h"

#include <algorithm>

namespace {

constexpr int kSidePanel = 215;
constexpr int kBottomBar = 40;
constexpr int kCaption = 30;

}  // namespace

WindowRect MainWindowRect(int area_x, int area_y, int area_width, int area_height) {
    WindowRect r;
    r.preview_width = 1280;
    r.preview_height = 720;
    if (area_width < 1280 || area_height < 720) {
        r.preview_height = area_height - kBottomBar;
        r.preview_width = r.preview_height * 1280 / 720;
    }
    r.min_width = r.preview_width + kSidePanel;
    r.min_height = r.preview_height + kBottomBar;
    if (area_width < r.min_width || area_height < r.min_height) {
        // Half the work area's width is the smallest the window goes, but it
        // opens as large as the work area holds with the caption, so that a
        // small screen still shows the camera's options at a glance.
        const int half = area_width / 2;
        r.preview_width = std::min(area_width - kSidePanel, (area_height - kBottomBar - kCaption) * 1280 / 720);
        r.preview_height = r.preview_width * 720 / 1280;
        r.min_width = std::min(half + kSidePanel, r.preview_width + kSidePanel);
        r.min_height = std::min(half * 720 / 1280 + kBottomBar, r.preview_height + kBottomBar);
    }
    r.width = r.preview_width + kSidePanel;
    r.height = r.preview_height + kBottomBar;
    r.x = area_x + (area_width - r.width) / 2;
    r.y = area_y + (area_height - r.height) / 2;
    return r;
}
