// The OpenGL renderer against the GDI renderer: the same frames with the same
// view parameters must reach the window alike.
#include "tests/pentrel/renderer_pair.h"

namespace {

// A different colour in every pixel of a small frame: red counts columns,
// green rows. The GDI stand-in blends a little of a neighbour at 1:1, so
// steps of one keep the two renderers within one of each other; the OpenGL
// picture is also checked exactly against where each pixel must land.
uint32_t distinct(int x, int y) { return uint32_t(x + 60) << 16 | uint32_t(y + 100) << 8 | 160u; }

// Flat 32-pixel tiles of four colours.
uint32_t tiles(int x, int y) {
    static const uint32_t colours[] = {kRed, kGreen, kBlue, kWhite};
    return colours[(x / 32 + 2 * (y / 32)) % 4];
}

render_params panned(int scale, int x, int y) {
    render_params p = view(0, scale);
    p.offset_x = x;
    p.offset_y = y;
    return p;
}

render_params cropped(int width, int height) {
    render_params p = view();
    p.crop_mode = 1;
    p.crop_width = width;
    p.crop_height = height;
    return p;
}

struct PairCase {
    const char* name;
    int window_w, window_h, frame_w, frame_h;
    bool inside;
    render_params params;
};

// Where the frame pixel shown at (x, y) of a w x h window comes from.
using SourceOf = std::function<std::pair<int, int>(int x, int y, int w, int h)>;

TEST(RendererPair, PixelsThatMapOneToOneAgreeWithinOne) {
    struct OneToOne {
        PairCase pair;
        SourceOf source;
    };
    const SourceOf same = [](int x, int y, int, int) { return std::pair{x, y}; };
    const SourceOf half_turn = [](int x, int y, int w, int h) { return std::pair{w - 1 - x, h - 1 - y}; };
    const OneToOne cases[] = {
        {{"scale-100", 64, 48, 64, 48, true, view()}, same},
        {{"half-turn", 64, 48, 64, 48, true, view(180)}, half_turn},
        {{"flip-1", 64, 48, 64, 48, true, view(0, 100, 1)}, [](int x, int y, int, int h) { return std::pair{x, h - 1 - y}; }},
        {{"flip-2", 64, 48, 64, 48, true, view(0, 100, 2)}, [](int x, int y, int w, int) { return std::pair{w - 1 - x, y}; }},
        {{"flip-3", 64, 48, 64, 48, true, view(0, 100, 3)}, half_turn},
        {{"quarter-turn", 48, 48, 48, 48, true, view(90)}, [](int x, int y, int w, int) { return std::pair{y, w - 1 - x}; }},
        {{"three-quarters", 48, 48, 48, 48, true, view(270)}, [](int x, int y, int, int h) { return std::pair{h - 1 - y, x}; }},
        {{"full-turn", 64, 48, 64, 48, true, view(360)}, same},
    };
    RendererPair pair("pair.log");
    int number = 1;
    for (const OneToOne& c : cases) {
        const PairCase& p = c.pair;
        pair.add(number, p.window_w, p.window_h, p.frame_w, p.frame_h, p.inside);
        pair.show(number, distinct, p.params);
        EXPECT_TRUE(pair.same_pictures(number, 1, false, p.name));
        const Presented gl(pair.window(1, number));
        int misplaced = 0;
        for (int y = 0; y < p.window_h; ++y)
            for (int x = 0; x < p.window_w; ++x) {
                const auto [sx, sy] = c.source(x, y, p.window_w, p.window_h);
                misplaced += gl.at(x, y) != distinct(sx, sy);
            }
        EXPECT_EQ(misplaced, 0) << p.name;
        ++number;
    }
}

TEST(RendererPair, ResampledPicturesAgreeWithinTwoOffColourEdges) {
    const PairCase cases[] = {
        {"zoom-150", 128, 96, 128, 96, false, view(0, 150)},
        {"pan", 128, 96, 128, 96, true, panned(150, 21, -13)},
        {"scale-50", 128, 96, 128, 96, false, view(0, 50)},
        {"pan-at-50", 128, 96, 128, 96, false, panned(50, 30, 20)},  // the whole picture moves, nothing is cut
        {"turn-30", 128, 96, 128, 96, false, view(30)},
        {"turn-30-inside", 128, 96, 128, 96, true, view(30)},
        {"crop-4-3", 128, 72, 128, 72, false, cropped(4, 3)},
        {"stretched-into-window", 160, 90, 128, 96, false, view()},
    };
    RendererPair pair("pair.log");
    int number = 1;
    for (const PairCase& c : cases) {
        pair.add(number, c.window_w, c.window_h, c.frame_w, c.frame_h, c.inside, RGB(40, 50, 60));
        pair.show(number, tiles, c.params);
        EXPECT_TRUE(pair.same_pictures(number, 2, true, c.name));
        ++number;
    }
}

// A frame whose middle is one flat green block: zoomed far enough, whatever
// the turn, the window shows nothing but that block. Scales run up to the
// largest a caller can pass, on a tiny and on a full-HD window, where the
// picture's size leaves any surface's pixel arithmetic far behind.
TEST(RendererPair, ExtremeScalesShowTheMiddleOfTheFrame) {
    constexpr int frame_w = 64, frame_h = 36;
    const auto middle = [](int x, int y) {
        return x >= 24 && x < 40 && y >= 10 && y < 26 ? kGreen : (x + y) % 2 ? kRed : kBlue;
    };
    for (const auto& [window_w, window_h] : {std::pair{64, 36}, std::pair{1920, 1080}})
        for (const int rotation : {0, 30})
            for (const int scale : {100, 30'000, 30'000'000, INT32_MAX}) {
                const std::string name = "extreme-" + std::to_string(window_w) + "-" + std::to_string(rotation) + "-" +
                                         std::to_string(scale);
                RendererPair pair(name + ".log");
                pair.add(1, window_w, window_h, frame_w, frame_h, true, RGB(40, 50, 60));
                pair.show(1, middle, view(rotation, scale));
                for (int mode = 0; mode < RendererPair::kModes; ++mode) {
                    const Presented shown(pair.window(mode, 1));
                    ASSERT_EQ(shown.picture.width, window_w) << name << ", mode " << mode;
                    int other = 0;
                    for (int y = 0; y < window_h; ++y)
                        for (int x = 0; x < window_w; ++x)
                            other += !close_color(shown.at(x, y), kGreen);
                    // The whole frame at 100 (the block in the middle), nothing else beyond.
                    if (scale == 100) {
                        EXPECT_TRUE(near_color(shown.at(window_w / 2, window_h / 2), kGreen)) << name << ", mode " << mode;
                        EXPECT_GT(other, window_w * window_h / 2) << name << ", mode " << mode;
                    } else {
                        EXPECT_EQ(other, 0) << name << ", mode " << mode;
                    }
                }
            }
}

}  // namespace
