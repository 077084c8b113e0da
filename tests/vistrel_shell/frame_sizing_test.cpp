// Where the main window's preview goes: the window's aspect rules.
#include <gtest/gtest.h>

#include "vistrel/shell_core/frame_sizing.h"

TEST(FrameSizing, TheClientAreaPlacesThePreviewOrAsksForAWindowOfTheAspect) {
    const FrameRect work{0, 0, 1920, 1040};
    const FrameRect window{212, 160, 1495, 790};
    struct Case {
        const char* what;
        int cx, cy, aw, ah;
        bool maximized;
        ClientPlaces places;
    };
    const Case cases[] = {
        {"the aspect fits already", 1495, 760, 1280, 720, false, {false, window, {0, 0, 1280, 720}}},
        {"no camera", 1495, 760, 0, 0, false, {false, window, {0, 0, 1280, 720}}},
        // 4:3 needs a 960-pixel preview: the window grows downwards and
        // moves up just enough to stay on the work area.
        {"another aspect", 1495, 760, 4, 3, false, {true, {212, 10, 1495, 1030}, {}}},
        // Higher than the work area: the largest window of the aspect in it,
        // its height following from its width as a window manager has it.
        {"portrait", 1495, 760, 9, 16, false, {true, {212, 2, 760, 1038}, {}}},
        {"maximised", 1920, 1040, 1600, 1200, true, {false, window, {186, 0, 1333, 1000}}},
        {"portrait, maximised", 1495, 760, 9, 16, true, {false, window, {437, 0, 405, 720}}},
    };
    for (const Case& c : cases) {
        const ClientPlaces places = PlaceClient(c.cx, c.cy, c.aw, c.ah, c.maximized, window, work);
        EXPECT_EQ(places.resize_window, c.places.resize_window) << c.what;
        if (c.places.resize_window)
            EXPECT_EQ(places.window, c.places.window) << c.what;
        else
            EXPECT_EQ(places.preview, c.places.preview) << c.what;
    }
}

TEST(FrameSizing, EdgeDragsKeepThePreviewAspectBetweenMinimumSizeAndWorkArea) {
    struct Case {
        const char* what;
        SizingEdge edge;
        FrameRect dragged, result;
    };
    const Case cases[] = {
        {"right edge", SizingEdge::right, {100, 100, 1600, 760}, {100, 100, 1600, 849}},
        {"left edge", SizingEdge::left, {50, 100, 1650, 760}, {50, 100, 1650, 877}},
        {"left edge below the minimum width", SizingEdge::left, {1200, 100, 500, 760}, {205, 100, 1495, 790}},
        {"bottom edge, centred again", SizingEdge::bottom, {100, 100, 1495, 900}, {2, 100, 1690, 900}},
        {"bottom edge past the work area", SizingEdge::bottom, {0, 0, 1495, 1200}, {-213, 0, 1920, 1029}},
        {"top-left corner", SizingEdge::top_left, {0, 0, 1700, 900}, {10, 0, 1690, 900}},
        {"bottom-right corner", SizingEdge::bottom_right, {10, 20, 1500, 800}, {10, 20, 1512, 800}},
    };
    for (const Case& c : cases) {
        const FrameRect r = SizingRect(c.edge, c.dragged, 16, 9, 1495, 760, 1920, 1040);
        EXPECT_EQ(r, c.result) << c.what;
        // The preview inside keeps 16:9 to the pixel the integer sizes allow.
        EXPECT_NEAR(double(r.width - kSidePanelWidth) / (r.height - kFrameExtraHeight), 16.0 / 9.0, 0.01) << c.what;
    }
}

TEST(FrameSizing, ANewAspectMovesThePreviewOfAMaximisedWindowAndResizesARestoredOne) {
    // Available 1705 x 1000: 133 for 4:3, found at 1339 x 1000.
    EXPECT_EQ(MaximizedPreview(1920, 1040, 1600, 1200), (FrameRect{183, 0, 1339, 1000}));
    const FrameRect wide = MaximizedPreview(1920, 1040, 1280, 720);
    EXPECT_EQ(wide.width * 100 / wide.height, 177);
    EXPECT_EQ(MaximizedPreview(1920, 1040, 720, 1280).height, 1000);

    // The window keeps its centre and stays wholly on the work area: a 4:3
    // camera and back on a 1920 x 1080 screen, then a taskbar's 40 pixels
    // less, a window dragged partly off the screen and one of an aspect too
    // high for the work area.
    const FrameRect screen{0, 0, 1920, 1080};
    const FrameRect work{0, 0, 1920, 1040};
    const FrameRect window{212, 160, 1495, 790};
    const struct {
        int preview_width, preview_height, aw, ah;
        FrameRect window, work, result;
    } cases[] = {
        {1280, 720, 16, 9, window, screen, window},
        {1280, 720, 4, 3, window, screen, {212, 40, 1495, 1030}},
        {1280, 960, 16, 9, {212, 40, 1495, 1030}, screen, window},
        {1280, 720, 4, 3, window, work, {212, 10, 1495, 1030}},
        {1280, 720, 4, 3, {1000, 600, 1495, 790}, work, {425, 10, 1495, 1030}},
        {1280, 720, 1, 1, window, work, {367, 0, 1185, 1040}},
        // A small preview grows back to the minimum size.
        {400, 225, 16, 9, window, work, window},
    };
    for (const auto& c : cases) {
        const FrameRect r = RestoredWindow(c.preview_width, c.preview_height, c.aw, c.ah, 1495, 760, c.window, c.work);
        EXPECT_EQ(r, c.result) << c.aw << ":" << c.ah << " from " << c.window.x << "," << c.window.y;
    }
}

// The smallest window a window manager may make: at the aspect, no smaller
// than the window opened and no larger than the work area, its height
// following from its width so that the program keeps it as it is.
TEST(FrameSizing, TheLeastWindowKeepsTheAspectBetweenMinimumSizeAndWorkArea) {
    const FrameRect large{0, 0, 1920, 1080};
    const FrameRect small{0, 0, 1366, 768};
    // A second screen smaller than the one the window opened on.
    const FrameRect tiny{1920, 0, 1024, 600};
    const struct {
        int aw, ah, min_width, min_height;
        FrameRect work;
        FrameSize least;
    } cases[] = {
        {0, 0, 1495, 760, large, {1495, 760}},
        {16, 9, 1495, 760, large, {1495, 790}},
        {4, 3, 1495, 760, large, {1495, 1030}},
        // 21:9 is lower than the minimum at its width: the width follows.
        {21, 9, 1495, 760, large, {1825, 760}},
        // Higher than the work area: a pixel short of it, where the height
        // that follows from the width lies.
        {9, 16, 1495, 760, large, {783, 1079}},
        {16, 9, 898, 424, small, {898, 454}},
        {4, 3, 898, 424, small, {898, 582}},
        {9, 16, 898, 424, small, {607, 766}},
        {0, 0, 1495, 760, tiny, {1024, 600}},
        {16, 9, 1495, 760, tiny, {1024, 525}},
    };
    for (const auto& c : cases) {
        const FrameSize least = LeastWindow(c.aw, c.ah, c.min_width, c.min_height, c.work);
        EXPECT_EQ(least, c.least) << c.aw << ":" << c.ah << " " << least.width << "x" << least.height;
        if (c.aw == 0)
            continue;
        EXPECT_EQ(least.height - kFrameExtraHeight, (least.width - kSidePanelWidth) * c.ah / c.aw);
        // A window from the smallest preview is the least window.
        const FrameRect restored = RestoredWindow(0, 0, c.aw, c.ah, c.min_width, c.min_height, c.work, c.work);
        EXPECT_EQ((FrameSize{restored.width, restored.height}), c.least);
    }
}
