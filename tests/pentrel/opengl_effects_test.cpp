// The OpenGL renderer's colour filters against their arithmetic on the CPU,
// and its label cache, each on a context of its own.
#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "pentrel/labels/label_mgr.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"
#include "pentrel/opengl/opengl_filter_shader.h"
#include "tests/pentrel/gl_context_fixture.h"
#include "tests/pentrel/label_fixtures.h"

namespace {

using Rgba = std::array<int, 4>;
using Picture = std::vector<Rgba>;

constexpr float kLuma[3] = {0.2125f, 0.7154f, 0.0721f};

int to_byte(double value) { return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

class OpenGLFilters : public OpenGLInternals {
protected:
    // The w x h picture through the filter, read back as R, G, B, A.
    Picture filtered(COpenGLFilterShader& shader, int w, int h, const Picture& in, const int turn[2] = nullptr) {
        std::vector<uint8_t> bgra;
        for (const Rgba& c : in)
            bgra.insert(bgra.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0]), uint8_t(c[3])});
        gl_texture source{GL_RGBA, GL_BGRA, w, h, bgra.data(), 0};
        EXPECT_EQ(COpenGL::create_texture(&source, log_), 0);
        gl_fbo target{};
        target.texture = gl_texture{GL_RGBA, GL_BGRA, w, h, nullptr, 0};
        EXPECT_EQ(COpenGL::create_fbo(&target, log_), 0);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, w, h);
        const int flat[2] = {0, 0};
        shader.run_filter(&source, turn ? turn : flat);
        std::vector<uint8_t> out(size_t(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        COpenGL::release_fbo(&target, log_);
        COpenGL::release_texture(&source, log_);
        Picture result;
        for (size_t i = 0; i < out.size(); i += 4)
            result.push_back({out[i], out[i + 1], out[i + 2], out[i + 3]});
        return result;
    }
    static Picture paint(int w, int h, const std::function<Rgba(int, int)>& color) {
        Picture p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.push_back(color(x, y));
        return p;
    }
    static ::testing::AssertionResult within(const Picture& actual, const Picture& expected, int tolerance) {
        for (size_t i = 0; i < actual.size(); ++i)
            for (int k = 0; k < 4; ++k)
                if (std::abs(actual[i][k] - expected[i][k]) > tolerance)
                    return ::testing::AssertionFailure()
                           << "texel " << i << " channel " << k << ": " << actual[i][k] << ", expected " << expected[i][k];
        return ::testing::AssertionSuccess();
    }
};

// A picture of varied colours and alphas.
Rgba varied(int x, int y) { return {x * 37 % 256, y * 53 % 256, (x * y * 11 + 40) % 256, 100 + x * 9}; }

double luma(const Rgba& c) { return (kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2]) / 255.0; }

TEST_F(OpenGLFilters, GrayscaleEmbossAndNegativeFollowTheArithmetic) {
    const int w = 12, h = 9;
    const Picture in = paint(w, h, varied);
    COpenGLFilterShader shader(log_);

    ASSERT_EQ(shader.set_filter(3), 0);
    const Picture gray = paint(w, h, [&](int x, int y) {
        const int g = to_byte(luma(in[size_t(y * w + x)]));
        return Rgba{g, g, g, in[size_t(y * w + x)][3]};
    });
    EXPECT_TRUE(within(filtered(shader, w, h, in), gray, 1));

    ASSERT_EQ(shader.set_filter(1), 0);
    // Each texel against the one up and to the left, the edges clamped.
    const Picture emboss = paint(w, h, [&](int x, int y) {
        const Rgba& c = in[size_t(y * w + x)];
        const Rgba& p = in[size_t(std::max(y - 1, 0) * w + std::max(x - 1, 0))];
        double g = 0;
        for (int k = 0; k < 3; ++k)
            g += kLuma[k] * ((c[k] - p[k]) / 255.0 + 0.5);
        return Rgba{to_byte(g), to_byte(g), to_byte(g), 255};
    });
    EXPECT_TRUE(within(filtered(shader, w, h, in), emboss, 1));

    ASSERT_EQ(shader.set_filter(2), 0);
    EXPECT_EQ(filtered(shader, 1, 1, {{200, 100, 0, 255}}), (Picture{{55, 155, 255, 255}}));
    EXPECT_EQ(shader.set_filter(6), 49);
    EXPECT_EQ(filtered(shader, 1, 1, {{200, 100, 0, 255}}), (Picture{{55, 155, 255, 255}}));  // still negative
}

// Red, green, blue and black quarters land in their luma's bins; a picture
// of two greys splits into black and white at Otsu's threshold.
TEST_F(OpenGLFilters, HistogramCountsAndBlackWhiteThreshold) {
    COpenGLFilterShader shader(log_);
    ASSERT_EQ(shader.set_filter(4), 0);
    const Picture quarters = paint(8, 8, [](int x, int y) {
        const int q = (x / 4) + 2 * (y / 4);
        return q == 0 ? Rgba{255, 0, 0, 255} : q == 1 ? Rgba{0, 255, 0, 255} : q == 2 ? Rgba{0, 0, 255, 255} : Rgba{0, 0, 0, 255};
    });
    std::vector<uint8_t> bgra;
    for (const Rgba& c : quarters)
        bgra.insert(bgra.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0]), uint8_t(c[3])});
    gl_texture source{GL_RGBA, GL_BGRA, 8, 8, bgra.data(), 0};
    ASSERT_EQ(COpenGL::create_texture(&source, log_), 0);
    GLuint counts[256] = {};
    ASSERT_TRUE(shader.count_levels(&source, counts));
    COpenGL::release_texture(&source, log_);
    std::array<GLuint, 256> expected{};
    expected[0] = expected[18] = expected[54] = expected[182] = 16;  // black, blue, red, green
    EXPECT_EQ(std::vector<GLuint>(counts, counts + 256), std::vector<GLuint>(expected.begin(), expected.end()));

    const Picture greys = paint(10, 4, [](int x, int) { return x < 4 ? Rgba{20, 20, 20, 255} : Rgba{230, 230, 230, 255}; });
    const Picture split = paint(10, 4, [](int x, int) { return x < 4 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255}; });
    EXPECT_EQ(filtered(shader, 10, 4, greys), split);
}

// Beauty at intensity 0 gives the picture back, opaque; the same id again
// keeps its program and takes the new intensity.
TEST_F(OpenGLFilters, BeautyIntensityChangesWithoutARebuild) {
    COpenGLFilterShader shader(log_);
    ASSERT_EQ(shader.set_filter(5 | 50 << 16), 0);
    const GLuint program = shader.current()->program;
    ASSERT_EQ(shader.set_filter(5), 0);
    EXPECT_EQ(shader.current()->program, program);
    const Picture in = paint(6, 6, [](int x, int y) { return Rgba{180 + x, 120 + y, 90, 60}; });
    const Picture opaque = paint(6, 6, [](int x, int y) { return Rgba{180 + x, 120 + y, 90, 255}; });
    EXPECT_TRUE(within(filtered(shader, 6, 6, in), opaque, 1));
}

// A turn about the vertical axis swings one side of the picture towards the
// viewer about the other, which stays in place: the target's column at the
// swung side then shows texels from further in.
TEST_F(OpenGLFilters, TurnAnglesSwingThePictureAboutOneEdge) {
    COpenGLFilterShader shader(log_);
    ASSERT_EQ(shader.set_filter(0), 0);
    const int w = 32, h = 18;
    const Picture ramp = paint(w, h, [](int x, int) { return Rgba{4 + x * 8, 0, 0, 255}; });  // red grows with x
    const struct {
        int turn[2];
        bool left_moves, right_moves;
    } cases[] = {{{0, 0}, false, false}, {{-30, 0}, true, false}, {{30, 0}, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn[0] << ", " << c.turn[1]);
        const Picture out = filtered(shader, w, h, ramp, c.turn);
        const int row = h / 2 * w;
        const int left = out[size_t(row)][0], right = out[size_t(row + w - 1)][0];
        EXPECT_EQ(std::abs(left - 4) > 12, c.left_moves) << left;
        EXPECT_EQ(std::abs(right - (4 + 31 * 8)) > 12, c.right_moves) << right;
    }
}

// The label cache of a pass: drawn again only when the labels change, at
// every call while a time stamp is among them; labels outside the drawing
// order come after the ordered ones.
class OpenGLLabelCache : public OpenGLInternals {
protected:
    void SetUp() override {
        OpenGLInternals::SetUp();
        manager_ = new CLabelMgr(false, log_);
        ASSERT_TRUE(label_registry_add(manager_));
        target_.hLabel = manager_;
        target_.reference_width = 64;
        target_.perm_labels[0].geometry = label_geometry{64, 32, RECT{0, 0, 64, 32}, plain_quad(64, 32)};
    }
    void TearDown() override {
        label_pass_slot& slot = target_.perm_labels[0];
        COpenGL::release_texture(&slot.texture, log_);
        release_dib_dc(&slot.dib);
        label_registry_release(manager_);
        OpenGLInternals::TearDown();
    }
    // Whether drawing the cache put anything into a cleared picture.
    bool redrawn() {
        label_pass_slot& slot = target_.perm_labels[0];
        clear_dib_dc(&slot.dib, 0);
        renderer_.draw_perm_label(&target_, 0, 0.0f);
        for (int i = 0; i < dib_stride(64, 32) * 32; ++i)
            if (slot.dib.bits[i])
                return true;
        return false;
    }
    const uint8_t* pixel(int x, int y) const {
        return target_.perm_labels[0].dib.bits + size_t(y) * dib_stride(64, 32) + size_t(x) * 4;
    }

    CLabelMgr* manager_ = nullptr;
    gl_overlays target_{};
    COpenGL renderer_{nullptr};
};

TEST_F(OpenGLLabelCache, TextDrawsOnceATimeStampEveryCall) {
    label_params text = labels_test::text_record(u"Text", 14);
    ASSERT_EQ(manager_->add(1, text, false, nullptr), 0);
    EXPECT_TRUE(redrawn());
    EXPECT_FALSE(redrawn());
    text.text.color = 0xFF00FF00;
    ASSERT_EQ(manager_->update(1, text), 0);
    EXPECT_TRUE(redrawn());
    EXPECT_FALSE(redrawn());
    ASSERT_EQ(manager_->add(2, labels_test::timestamp_record(TIMESTAMP_DASH_DATE_TIME), false, nullptr), 0);
    EXPECT_TRUE(redrawn());
    EXPECT_TRUE(redrawn());
}

TEST_F(OpenGLLabelCache, UnorderedLabelsFollowOrderedOnes) {
    const std::vector<uint8_t> red(16 * 16 * 4, 0), blue(16 * 16 * 4, 0);
    auto solid = [](std::vector<uint8_t> pixels, int channel) {
        for (size_t i = 0; i < pixels.size(); i += 4)
            pixels[i + size_t(channel)] = pixels[i + 3] = 255;
        return pixels;
    };
    const std::vector<uint8_t> red_rgba = solid(red, 0), blue_rgba = solid(blue, 2);
    label_params first = labels_test::memory_picture(16, 16, PICTURE_RGBA, red_rgba.data());
    label_params second = labels_test::memory_picture(16, 16, PICTURE_RGBA, blue_rgba.data());
    first.position = second.position = POSITION_CENTER;
    ASSERT_EQ(manager_->add(1, first, false, nullptr), 0);
    ASSERT_EQ(manager_->add(2, second, false, nullptr), 0);
    const struct {
        int32_t order[2];
        int top_blue;  // the B byte of the top label's colour
    } cases[] = {{{2, 0}, 0}, {{1, 0}, 255}};
    for (const auto& c : cases) {
        ASSERT_EQ(manager_->set_order(c.order), 0);
        ASSERT_TRUE(redrawn());
        EXPECT_EQ(pixel(32, 16)[0], c.top_blue) << "ordered " << c.order[0];
        EXPECT_EQ(pixel(32, 16)[3], 255);
    }
}

}  // namespace
