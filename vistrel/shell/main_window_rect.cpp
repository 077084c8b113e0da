#include "vistrel/shell/main_window_rect.h"

namespace {

constexpr int kSidePanel = 215;
constexpr int kBottomBar = 40;

}  // namespace

WindowRect MainWindowRect(int area_x, int area_y, int area_width, int area_height) {
    WindowRect r;
    r.preview_width = 1280;
    r.preview_height = 720;
    if (area_width < 1280 || area_height < 720) {
        r.preview_height = area_height - kBottomBar;
        r.preview_width = r.preview_height * 1280 / 720;
    }
    r.width = r.preview_width + kSidePanel;
    r.height = r.preview_height + kBottomBar;
    if (area_width < r.width || area_height < r.height) {
        r.preview_width = area_width / 2;
        r.preview_height = (area_width / 2) * 720 / 1280;
        r.width = r.preview_width + kSidePanel;
        r.height = r.preview_height + kBottomBar;
    }
    r.x = area_x + (area_width - r.width) / 2;
    r.y = area_y + (area_height - r.height) / 2;
    return r;
}
