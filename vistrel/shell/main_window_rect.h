// Where the main window opens: a 1280 x 720 preview with the side panel and
// the bottom bar, or, where the work area is too small for that, the largest
// 16:9 preview it holds; centred in it.
#pragma once

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int preview_width = 0;
    int preview_height = 0;
    // The smallest the window may be dragged to.
    int min_width = 0;
    int min_height = 0;
};

// The work area's origin and size, in screen pixels.
WindowRect MainWindowRect(int area_x, int area_y, int area_width, int area_height);
