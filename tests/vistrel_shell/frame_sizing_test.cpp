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
        // 4:3 needs a 960-pixel preview, higher than the work area allows.
        {"another aspect", 1495, 760, 4, 3, false, {true, {212, 0, 1508, 1040}, {}}},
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

TEST(FrameSizing, EdgeDragsKeepThePreviewAspectBetweenStartSizeAndWorkArea) {
    struct Case {
        const char* what;
        SizingEdge edge;
        FrameRect dragged, result;
    };
    const Case cases[] = {
        {"right edge", SizingEdge::right, {100, 100, 1600, 760}, {100, 100, 1600, 849}},
        {"left edge", SizingEdge::left, {50, 100, 1650, 760}, {50, 100, 1650, 877}},
        {"left edge below the start width", SizingEdge::left, {1200, 100, 500, 760}, {205, 100, 1495, 790}},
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

    const FrameRect work{0, 0, 1920, 1040};
    const FrameRect window{212, 160, 1495, 790};
    EXPECT_EQ(RestoredWindow(1280, 720, 16, 9, 1495, 760, window, work), window);
    EXPECT_EQ(RestoredWindow(1280, 720, 4, 3, 1495, 760, window, work), (FrameRect{212, 0, 1508, 1040}));
    // A small preview grows back to the start size.
    EXPECT_EQ(RestoredWindow(400, 225, 16, 9, 1495, 760, window, work), (FrameRect{212, 160, 1495, 790}));
}
