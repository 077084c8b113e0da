// A started GDI renderer over the exports, headless windows and decoder-like
// frames for the renderer tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "platform/win/window.h"
#include "tests/support/test_env.h"

// A decoder's output record: a BGRA (or BGR) frame that the test paints and
// marks as new, as the codec library does.
struct FakeDecoder {
    volatile int32_t busy = 0;
    video_frame frame{};
    d3d9_shared_surface shared{};
    std::vector<uint8_t> pixels;

    FakeDecoder(int width, int height, int format = FRAME_PIXEL_BGRA) {
        const int bits = format == FRAME_PIXEL_BGRA ? 32 : 24;
        frame.frame_flag = &busy;
        frame.width = frame.actual_width = width;
        frame.height = frame.actual_height = height;
        frame.pixel_format = format;
        frame.stride = (width * bits + 31) / 32 * 4;
        frame.size = frame.stride * height;
        pixels.assign(size_t(frame.size), 0);
        frame.data = pixels.data();
        shared.frame = &frame;
    }

    // Paints every pixel with color(x, y) = 0xRRGGBB and marks the frame new.
    void paint(const std::function<uint32_t(int, int)>& color) {
        const int bytes = frame.pixel_format == FRAME_PIXEL_BGRA ? 4 : 3;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                uint8_t* p = frame.data + size_t(y) * frame.stride + size_t(x) * bytes;
                const uint32_t c = color(x, y);
                const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
                if (frame.pixel_format == FRAME_PIXEL_RGB24) {
                    p[0] = r, p[1] = g, p[2] = b;
                } else {
                    p[0] = b, p[1] = g, p[2] = r;
                    if (bytes == 4)
                        p[3] = 255;
                }
            }
        frame.new_frame = 1;
    }
    void fill(uint32_t rgb) {
        paint([rgb](int, int) { return rgb; });
    }
};

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// Red, green, blue and white quadrants: top-left, top-right, bottom-left, bottom-right.
inline std::function<uint32_t(int, int)> quadrants(int width, int height) {
    return [=](int x, int y) {
        const bool right = x >= width / 2, bottom = y >= height / 2;
        return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
    };
}

inline render_params view(int rotation = 0, int scale = 100, int flip = 0) {
    render_params p{};
    p.rotation = rotation;
    p.scale = scale;
    p.flip = flip;
    return p;
}

// The last picture a headless window got, read as 0xRRGGBB.
struct Presented {
    std::vector<uint8_t> storage;
    platform::Picture picture;

    explicit Presented(const platform::HeadlessWindow& window) : picture(window.last_picture(&storage)) {}
    uint32_t at(int x, int y) const {
        const uint8_t* p = picture.bits + size_t(y) * picture.stride + size_t(x) * (picture.bits_per_pixel / 8);
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

// An RGB picture from JGL_Capture, rows padded to 4 bytes.
struct Captured {
    int width = 0, height = 0;
    uint8_t* rgb = nullptr;
    ~Captured() { JUL_Free(rgb); }
    uint32_t at(int x, int y) const {
        const uint8_t* p = rgb + size_t(y) * ((width * 24 + 31) / 32 * 4) + size_t(x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Each channel within `tolerance` of the expected colour. Cheap enough to
// count the pixels of a whole picture by, as a sanitizer build does it on a
// busy machine too.
inline bool close_color(uint32_t actual, uint32_t expected, int tolerance = 2) {
    for (int shift : {16, 8, 0})
        if (std::abs(int(actual >> shift & 0xFF) - int(expected >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

// The same, telling both colours when they differ.
inline ::testing::AssertionResult near_color(uint32_t actual, uint32_t expected, int tolerance = 2) {
    if (close_color(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    char text[64];
    std::snprintf(text, sizeof text, "#%06x, expected #%06x", actual, expected);
    return ::testing::AssertionFailure() << text;
}

class RendererTest : public ::testing::Test {
protected:
    explicit RendererTest(render_mode mode = 0) : mode(mode) {}

    void SetUp() override {
        log_file = testenv::home() / "renderer.log";
        log = JUL_Log_Create(testenv::log_path("renderer.log").c_str(), 15, 0);
        renderer = JGL_Create(mode, log);
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(JGL_Startup(renderer), 0);
    }
    void TearDown() override {
        if (renderer) {
            JGL_RemoveCamera(renderer, -1);
            JGL_DisableSink(renderer);
            JGL_DisableBlend(renderer);
            JGL_Cleanup(renderer);
            JGL_Delete(&renderer);
        }
        JUL_Log_Delete(&log);
    }

    // A camera on its own window, fed by its own decoder.
    int add(int number, platform::HeadlessWindow& window, FakeDecoder& decoder, bool inside = true,
            uint32_t background = 0) {
        return JGL_AddCamera(renderer, number, inside, &window, &decoder.shared, background);
    }
    int render(int number, FakeDecoder& decoder, render_params params) {
        return JGL_Render(renderer, number, &params, &decoder.frame);
    }
    std::vector<std::string> log_messages() const { return testenv::log_messages(log_file); }
    bool logged(const std::string& text) const {
        for (const auto& line : log_messages())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    render_mode mode;
    std::filesystem::path log_file;
    JUL_LOG log = nullptr;
    renderer_handle renderer = nullptr;
};
