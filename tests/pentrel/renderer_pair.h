// Both renderers, GDI (mode 0) and OpenGL (mode 1), driven through the exports
// on the same cameras, frames and parameters, so that what their windows show
// and what they capture and blend can be compared pixel by pixel. A failed comparison leaves both pictures and
// their difference as PNG files in the test's folder.
#pragma once
#include <QImage>

#include <array>
#include <map>
#include <memory>
#include <sstream>

#include "tests/pentrel/renderer_fixture.h"

class RendererPair {
public:
    static constexpr int kModes = 2;

    explicit RendererPair(const std::string& log_name) {
        log_ = JUL_Log_Create(testenv::log_path(log_name).c_str(), 15, 0);
        for (int mode = 0; mode < kModes; ++mode) {
            renderers_[mode] = JGL_Create(mode, log_);
            EXPECT_NE(renderers_[mode], nullptr);
            EXPECT_EQ(JGL_Startup(renderers_[mode]), 0);
        }
    }
    ~RendererPair() {
        for (renderer_handle& renderer : renderers_) {
            JGL_RemoveCamera(renderer, -1);
            JGL_Cleanup(renderer);
            JGL_Delete(&renderer);
        }
        JUL_Log_Delete(&log_);
    }
    RendererPair(const RendererPair&) = delete;
    RendererPair& operator=(const RendererPair&) = delete;

    renderer_handle renderer(int mode) const { return renderers_[mode]; }

    // A camera of that number on a window of its own in each renderer.
    void add(int number, int window_w, int window_h, int frame_w, int frame_h, bool inside, uint32_t background = 0) {
        Camera& camera = cameras_[number];
        for (int mode = 0; mode < kModes; ++mode) {
            camera.windows[mode] = std::make_unique<platform::HeadlessWindow>(window_w, window_h);
            camera.decoders[mode] = std::make_unique<FakeDecoder>(frame_w, frame_h);
            EXPECT_EQ(JGL_AddCamera(renderers_[mode], number, inside, camera.windows[mode].get(),
                                    &camera.decoders[mode]->shared, background),
                      0)
                << "mode " << mode;
        }
    }

    // Paints the same new frame into both decoders, renders it with the
    // parameters and presents it.
    void show(int number, const std::function<uint32_t(int, int)>& color, const render_params& params) {
        Camera& camera = cameras_.at(number);
        for (int mode = 0; mode < kModes; ++mode) {
            camera.decoders[mode]->paint(color);
            render_params p = params;
            EXPECT_EQ(JGL_Render(renderers_[mode], number, &p, &camera.decoders[mode]->frame), 0) << "mode " << mode;
            EXPECT_EQ(JGL_Update(renderers_[mode], number, false), 0) << "mode " << mode;
        }
    }

    const platform::HeadlessWindow& window(int mode, int number) const { return *cameras_.at(number).windows[mode]; }

    // Each channel within `tolerance` everywhere, or, with `off_edges`, only
    // where both pictures are flat around the pixel (colour edges land a
    // little differently when a renderer resamples).
    ::testing::AssertionResult same_pictures(int number, int tolerance, bool off_edges, const std::string& name) const {
        const Presented gdi(window(0, number)), gl(window(1, number));
        return same(Picture::of(gdi), Picture::of(gl), tolerance, off_edges, name);
    }

    // Any picture either renderer gave back, read as 0xRRGGBB.
    struct Picture {
        int width = 0, height = 0;
        std::function<uint32_t(int, int)> at;

        static Picture of(const Presented& p) {
            return {p.picture.width, p.picture.height, [&p](int x, int y) { return p.at(x, y); }};
        }
        static Picture of(const Captured& c) {
            return {c.width, c.height, [&c](int x, int y) { return c.at(x, y); }};
        }
        // An encoder frame: BGR24 or BGRA rows.
        static Picture of(const video_frame& f) {
            const int bytes = f.pixel_format == FRAME_PIXEL_BGRA ? 4 : 3;
            return {f.width, f.height, [&f, bytes](int x, int y) {
                        const uint8_t* p = f.data + size_t(y) * f.stride + size_t(x) * bytes;
                        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                    }};
        }
    };

    // Both renderers' captures of camera `number` (-1 all) at w x h (0 x 0 natural).
    void capture(int number, int w, int h, uint32_t background, Captured out[kModes]) const {
        for (int mode = 0; mode < kModes; ++mode) {
            out[mode].width = w;
            out[mode].height = h;
            EXPECT_EQ(JGL_Capture(renderers_[mode], number, &out[mode].width, &out[mode].height, &out[mode].rgb,
                                  background),
                      0)
                << "mode " << mode;
        }
    }

    static ::testing::AssertionResult same(const Picture& gdi, const Picture& gl, int tolerance, bool off_edges,
                                           const std::string& name) {
        const int w = gdi.width, h = gdi.height;
        if (w < 1 || h < 1 || gl.width != w || gl.height != h)
            return ::testing::AssertionFailure() << name << ": sizes " << w << "x" << h << " and " << gl.width << "x"
                                                 << gl.height;
        int compared = 0, differing = 0;
        std::ostringstream first;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (off_edges && (near_edge(gdi, x, y, tolerance) || near_edge(gl, x, y, tolerance)))
                    continue;
                ++compared;
                if (close_color(gl.at(x, y), gdi.at(x, y), tolerance))
                    continue;
                if (!differing++)
                    first << " first at (" << x << ", " << y << "): " << near_color(gl.at(x, y), gdi.at(x, y), tolerance).message();
            }
        // Flat areas must make up most of the picture, or the test says little.
        if (differing == 0 && compared * 2 >= w * h)
            return ::testing::AssertionSuccess();
        const std::string stem = (testenv::home() / name).string();
        save(gdi, stem + "-gdi.png");
        save(gl, stem + "-opengl.png");
        save_difference(gdi, gl, stem + "-difference.png");
        return ::testing::AssertionFailure() << name << ": " << differing << " of " << compared << " compared pixels ("
                                             << w * h << " in all) differ;" << first.str() << "; pictures in " << stem
                                             << "-*.png";
    }

private:
    struct Camera {
        std::unique_ptr<platform::HeadlessWindow> windows[kModes];
        std::unique_ptr<FakeDecoder> decoders[kModes];
    };

    static bool near_edge(const Picture& p, int x, int y, int tolerance) {
        const uint32_t centre = p.at(x, y);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height)
                    continue;
                if (!close_color(p.at(nx, ny), centre, tolerance))
                    return true;
            }
        return false;
    }

    static void save(const Picture& p, const std::string& path) {
        QImage image(p.width, p.height, QImage::Format_RGB32);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                image.setPixel(x, y, p.at(x, y));
        image.save(QString::fromStdString(path));
    }

    static void save_difference(const Picture& a, const Picture& b, const std::string& path) {
        const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
        QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
        image.fill(0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t d = 0;
                for (int shift : {16, 8, 0}) {
                    const int c = std::abs(int(a.at(x, y) >> shift & 0xFF) - int(b.at(x, y) >> shift & 0xFF));
                    d |= uint32_t(std::min(255, c * 16)) << shift;  // small differences made visible
                }
                image.setPixel(x, y, d);
            }
        image.save(QString::fromStdString(path));
    }

    JUL_LOG log_ = nullptr;
    std::array<renderer_handle, kModes> renderers_{};
    std::map<int, Camera> cameras_;
};

// An encoder's input record: a frame the renderer fills, with its busy flag.
struct EncoderFrame {
    volatile int32_t busy = 0;
    video_frame frame{};
    d3d9_shared_surface shared{};

    EncoderFrame(int width, int height) {
        frame.frame_flag = &busy;
        frame.width = width;
        frame.height = height;
        shared.frame = &frame;
    }
    ~EncoderFrame() { JUL_Free(frame.data); }
};
