/*
 * Drives the creation, use and release of GL contexts on headless windows through the real EGL
 * driver, and checks both the result and the exact lines written to the log. A scripted driver
 * sits between the code and EGL and can make a chosen step fail, which shows how creation falls
 * back from a multisampled context to a plain one, or gives up. The fixture owns one log, window,
 * record and driver; a driver must be installed before the contexts it is to affect are created,
 * and stay installed until they are released.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "harnet.h"
#include "platform/gl/egl_driver.h"
#include "platform/gl/gl_context.h"
#include "platform/win/window.h"
#include "tests/support/test_env.h"

namespace {

using Lines = std::vector<std::string>;

// The real EGL driver with failures scripted in where a test asks for them.
struct ScriptedDriver : platform::gl::EglDriver {
    static constexpr int kError = 12297;  // what last_error reports after a scripted failure

    // With every switch at its default each call but last_error passes through to EglDriver, so a
    // test sets only the failure it is about.
    bool no_multisample = false;
    bool choose_arb_fails = false;
    bool choose_arb_finds_nothing = false;
    bool create_attribs_fails = false;
    bool create_fails = false;
    bool create_throws = false;
    bool get_dc_throws = false;
    // Zero runs the real initialisation; any other value is returned in its place, as the loader's
    // error code.
    unsigned loader_result = 0;
    int loader_calls = 0;

    bool has_extension(const char* name) override {
        if (no_multisample && std::string(name) == "WGL_ARB_multisample")
            return false;
        return EglDriver::has_extension(name);
    }
    bool choose_pixel_format_arb(platform::gl::Drawable* dc, const int* ints, const float* floats, unsigned max,
                                 int* formats, unsigned* count) override {
        if (choose_arb_fails)
            return false;
        // Success with a count of zero is a different outcome from a failed call, and creation
        // logs a different line for it.
        if (choose_arb_finds_nothing) {
            *count = 0;
            return true;
        }
        return EglDriver::choose_pixel_format_arb(dc, ints, floats, max, formats, count);
    }
    platform::gl::Context* create_context_attribs_arb(platform::gl::Drawable* dc, platform::gl::Context* share,
                                                      const int* attributes) override {
        return create_attribs_fails ? nullptr : EglDriver::create_context_attribs_arb(dc, share, attributes);
    }
    platform::gl::Context* create_context(platform::gl::Drawable* dc, platform::gl::Context* share) override {
        if (create_throws)
            throw std::runtime_error("driver fault");
        return create_fails ? nullptr : EglDriver::create_context(dc, share);
    }
    platform::gl::Drawable* get_dc(HWND hwnd) override {
        if (get_dc_throws)
            throw std::runtime_error("driver fault");
        return EglDriver::get_dc(hwnd);
    }
    unsigned init_extension_loader() override {
        // Counted before the result is chosen, so scripted failures count as well.
        ++loader_calls;
        return loader_result ? loader_result : EglDriver::init_extension_loader();
    }
    int last_error() override { return kError; }
};

class GlContext : public testing::Test {
protected:
    void SetUp() override {
        log_ = JUL_Log_Create(testenv::log_path("gl.log").c_str(), 15, 1);
        window_ = TevraCommon::create_window(log_, 64, 48);
        ASSERT_NE(window_, nullptr);
        record_.hwnd = window_;
    }
    void TearDown() override {
        // The context goes before the window it draws on, and the driver is reset last because the
        // release still needs the one the test installed.
        TevraCommon::destroy_wgl_context(&record_);
        TevraCommon::destroy_window(window_);
        platform::gl::set_wgl_driver(nullptr);
        if (log_)
            JUL_Log_Delete(&log_);
    }
    Lines log_lines() {
        // Deleting the log writes out its buffered lines and sets log_ to null, so TearDown does
        // not delete it again. Call this last in a test: nothing can be logged through log_
        // afterwards.
        JUL_Log_Delete(&log_);
        return testenv::log_lines_with_level(testenv::home() / "gl.log");
    }
    // Pixel (0, 0) after clearing the record's surface to the colour.
    std::array<uint8_t, 4> clear_and_read(float r, float g, float b) {
        // The context is current only while this object lives, so every GL call has to stay inside
        // its scope.
        CMakeWGLCtx current(&record_);
        EXPECT_EQ(platform::gl::wgl_driver().current_context(), record_.hglrc);
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::array<uint8_t, 4> pixel{};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }
    int samples() {
        CMakeWGLCtx current(&record_);
        // Starts at -1 so that a query that writes nothing cannot pass for a plain context's 0
        // samples.
        GLint value = -1;
        glGetIntegerv(GL_SAMPLES, &value);
        return value;
    }

    // Outlives the test body, so that TearDown releases through it.
    ScriptedDriver& scripted() {
        platform::gl::set_wgl_driver(&scripted_);
        return scripted_;
    }

    JUL_LOG log_ = nullptr;
    HWND window_ = nullptr;
    // Zeroed, so TearDown can release it even when a test never created a context.
    wgl_context record_{};
    ScriptedDriver scripted_;
};

TEST_F(GlContext, HiddenWindowLivesUntilDestroyed) {
    RECT client{};
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.right - client.left, 64);
    EXPECT_EQ(client.bottom - client.top, 48);
    HWND other = TevraCommon::create_window(log_, 10, 10);
    EXPECT_TRUE(IsWindow(other));
    TevraCommon::destroy_window(other);
    EXPECT_FALSE(IsWindow(other));
    TevraCommon::destroy_window(nullptr);  // not a window: nothing happens
}

TEST_F(GlContext, HeadlessContextClearsAndReadsBack) {
    for (bool msaa : {false, true}) {
        SCOPED_TRACE(msaa ? "multisampled" : "plain");
        ASSERT_TRUE(TevraCommon::create_wgl_context(&record_, log_, msaa));
        ASSERT_NE(record_.hdc, nullptr);
        ASSERT_NE(record_.hglrc, nullptr);
        EXPECT_EQ(platform::gl::wgl_driver().current_context(), nullptr);  // not left current

        // The expected bytes are the colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives
        // 153, with one step allowed for rounding.
        const auto pixel = clear_and_read(0.2f, 0.4f, 0.6f);
        EXPECT_NEAR(pixel[0], 51, 1);
        EXPECT_NEAR(pixel[1], 102, 1);
        EXPECT_NEAR(pixel[2], 153, 1);
        EXPECT_EQ(platform::gl::wgl_driver().current_context(), nullptr);  // the scope ended it
        EXPECT_EQ(samples(), msaa ? 4 : 0);

        TevraCommon::destroy_wgl_context(&record_);
        EXPECT_EQ(record_.hdc, nullptr);
        EXPECT_EQ(record_.hglrc, nullptr);
    }
    // Both rounds share this log, so neither kind of context may write a line when it succeeds.
    EXPECT_EQ(log_lines(), Lines{});
}

// One row of the fallback table: what the driver is told to do, whether multisampling is
// requested, and then the expected result, sample count and log lines in order. The sample count
// is checked only when a context is created.
struct FallbackCase {
    const char* name;
    std::function<void(ScriptedDriver&)> script;
    bool msaa;
    bool created;
    int samples;
    Lines lines;
};

TEST_F(GlContext, MultisampledFirstThenPlainWithTheirLogLines) {
    const std::string error = std::to_string(ScriptedDriver::kError);
    const FallbackCase cases[] = {
        {"no multisample extension: quietly plain", [](ScriptedDriver& d) { d.no_multisample = true; }, true, true, 0,
         {}},
        {"msaa not asked for", [](ScriptedDriver&) {}, false, true, 0, {}},
        {"no matching format", [](ScriptedDriver& d) { d.choose_arb_finds_nothing = true; }, true, true, 0,
         {"E create_wgl_context_with_msaa::wglChoosePixelFormatARB(): no matching formats are found"}},
        {"choice fails", [](ScriptedDriver& d) { d.choose_arb_fails = true; }, true, true, 0,
         {"E create_wgl_context_with_msaa::wglChoosePixelFormatARB(): " + error}},
        // The multisampled format was already set; the plain one replaces it.
        {"multisampled context fails", [](ScriptedDriver& d) { d.create_attribs_fails = true; }, true, true, 0,
         {"E create_wgl_context_with_msaa::wglCreateContextAttribsARB(): " + error}},
        {"both fail",
         [](ScriptedDriver& d) {
             d.create_attribs_fails = true;
             d.loader_initialised = true;  // only the window's own context fails
             d.create_fails = true;
         },
         true, false, 0,
         {"E create_wgl_context_with_msaa::wglCreateContextAttribsARB(): " + error,
          "E create_wgl_context_without_msaa::wglCreateContext(): " + error}},
        {"plain context throws",
         [](ScriptedDriver& d) {
             // Marked as ready so that the exception comes from creating the window's own context;
             // one thrown during loader initialisation is reported with another line.
             d.loader_initialised = true;
             d.create_throws = true;
         },
         false, false, 0, {"E create_wgl_context_without_msaa::wglCreateContext(): SEH exception"}},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver for each case, so that neither switches nor loader state carry over from
        // the case before.
        ScriptedDriver driver;
        c.script(driver);
        platform::gl::set_wgl_driver(&driver);
        wgl_context record{};
        record.hwnd = window_;
        // The reference points into the array, so the subtraction gives the row's index: the first
        // case writes case0.log. Separate files keep each case's lines apart.
        const std::string log_name = std::string("case") + std::to_string(&c - cases) + ".log";
        JUL_LOG log = JUL_Log_Create(testenv::log_path(log_name).c_str(), 15, 1);

        EXPECT_EQ(TevraCommon::create_wgl_context(&record, log, c.msaa), c.created);
        if (c.created) {
            // samples() reads the fixture's record, so the case's record is lent to it for the
            // call. It must be put back: TearDown would otherwise release handles that were
            // already released through the local record.
            wgl_context saved = record_;
            record_ = record;
            EXPECT_EQ(samples(), c.samples);
            record_ = saved;
        } else {
            EXPECT_EQ(record.hdc, nullptr);  // released on failure
            EXPECT_EQ(record.hglrc, nullptr);
        }
        // Also runs after a failed creation, where both handles are already null.
        TevraCommon::destroy_wgl_context(&record);
        JUL_Log_Delete(&log);
        EXPECT_EQ(testenv::log_lines_with_level(testenv::home() / log_name), c.lines);
        // The driver is about to go out of scope, so it must not stay installed; its context was
        // released above.
        platform::gl::set_wgl_driver(nullptr);
    }
}

TEST_F(GlContext, FailedLoaderInitialisationIsReportedAndRetried) {
    ScriptedDriver& driver = scripted();
    driver.loader_result = 3;
    EXPECT_FALSE(TevraCommon::create_wgl_context(&record_, log_, false));
    // A failure is not remembered as final: the second call runs the loader again, and each call
    // writes both the loader's code and the refusal.
    EXPECT_FALSE(TevraCommon::create_wgl_context(&record_, log_, false));
    EXPECT_EQ(driver.loader_calls, 2);

    driver.loader_result = 0;
    EXPECT_TRUE(TevraCommon::create_wgl_context(&record_, log_, false));
    TevraCommon::destroy_wgl_context(&record_);
    EXPECT_TRUE(TevraCommon::create_wgl_context(&record_, log_, false));
    // Two failed runs and one that worked make three; the creation after the release adds none.
    EXPECT_EQ(driver.loader_calls, 3);  // once it worked, it is not run again

    const std::string failed = "E TevraCommon::create_wgl_context(): glewInit(): 3";
    const std::string refused = "E TevraCommon::create_wgl_context(): GLEW environment not initialized";
    EXPECT_EQ(log_lines(), (Lines{failed, refused, failed, refused}));
}

TEST_F(GlContext, ExceptionDuringLoaderInitialisationIsCaught) {
    ScriptedDriver& driver = scripted();
    // The exception arises while the loader is being initialised, before a context for the window
    // exists. It must end as a false result and two log lines, not leave create_wgl_context.
    driver.get_dc_throws = true;
    EXPECT_FALSE(TevraCommon::create_wgl_context(&record_, log_, true));
    EXPECT_EQ(log_lines(), (Lines{"E TevraCommon::create_wgl_context(): SEH exception during GLEW init",
                                  "E TevraCommon::create_wgl_context(): GLEW environment not initialized"}));
}

TEST_F(GlContext, RecordWithoutAWindowIsRefused) {
    ScriptedDriver& driver = scripted();
    wgl_context no_window{};
    // The first record has a null hwnd and the second call has no record at all; both are refused
    // with the same line.
    EXPECT_FALSE(TevraCommon::create_wgl_context(&no_window, log_, true));
    EXPECT_FALSE(TevraCommon::create_wgl_context(nullptr, log_, true));
    EXPECT_EQ(driver.loader_calls, 1);  // the loader was ready before the window was checked
    EXPECT_EQ(log_lines(), (Lines{"E TevraCommon::create_wgl_context(): invalid hwnd",
                                  "E TevraCommon::create_wgl_context(): invalid hwnd"}));
}

TEST_F(GlContext, CheckGlErrorWritesOnePendingError) {
    ASSERT_TRUE(TevraCommon::create_wgl_context(&record_, log_, false));
    {
        CMakeWGLCtx current(&record_);
        check_gl_error(log_, "draw", 10);  // nothing pending: nothing written

        glEnable(0x1234);
        check_gl_error(log_, "draw", 11);

        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);  // no attachments: incomplete
        // Clearing an incomplete framebuffer raises an error that check_gl_error writes as a bare
        // number, where the earlier one was written by name.
        glClear(GL_COLOR_BUFFER_BIT);
        check_gl_error(log_, "draw", 12);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
    }
    EXPECT_EQ(log_lines(), (Lines{"W draw(11): GL_INVALID_ENUM", "W draw(12): 1286"}));
}

}  // namespace

namespace {

TEST_F(GlContext, SharedContextsSeeOneTextureAndAllAreCounted) {
    // Contexts are counted from this baseline, so any that are already alive do not disturb the
    // result.
    const int before = platform::gl::live_context_count();
    // Lives on the stack, so the context made on it has to be destroyed before the test returns.
    platform::HeadlessWindow other_window(8, 8);
    wgl_context other{};
    other.hwnd = &other_window;
    ASSERT_TRUE(TevraCommon::create_wgl_context(&record_, log_, false));
    // The sharing partner is plain while this context asks for multisampling, so sharing must work
    // across the two formats.
    ASSERT_TRUE(TevraCommon::create_wgl_context(&other, log_, true, record_.hglrc));
    EXPECT_EQ(platform::gl::live_context_count(), before + 2);

    GLuint texture = 0;
    {
        CMakeWGLCtx current(&record_);
        glGenTextures(1, &texture);
        // glGenTextures only reserves a name; the first bind creates the texture. Without it
        // glIsTexture would return false in both contexts.
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    {
        CMakeWGLCtx current(&other);
        EXPECT_TRUE(glIsTexture(texture));
        // Fixed-function state is there: the context has the compatibility profile.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 1, 0, -1, 1);
        // GL keeps an error until it is read, so this one check covers the three matrix calls
        // above.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    TevraCommon::destroy_wgl_context(&other);
    TevraCommon::destroy_wgl_context(&record_);
    EXPECT_EQ(platform::gl::live_context_count(), before);
}

TEST_F(GlContext, SwapPresentsTopRowFirstAtTheWindowsCurrentSize) {
    auto* window = static_cast<platform::HeadlessWindow*>(window_);
    window->set_client_size(4, 2);
    ASSERT_TRUE(TevraCommon::create_wgl_context(&record_, log_, false));
    // Red over blue: GL's row 1 is the window's top row.
    auto swap = [&](int width, int height) {
        // Still current at the swap below, which is the last step in its scope.
        CMakeWGLCtx current(&record_);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // GL counts rows from the bottom, so the top row is height - 1: row 1 in the 4 x 2 window
        // and row 2 in the 6 x 3 one. glClear respects the scissor box, so the red reaches that
        // row only and the rest stays blue.
        glScissor(0, height - 1, width, 1);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        EXPECT_TRUE(SwapBuffers(record_.hdc));
    };
    // The first size is the one the context was created at; the second is set afterwards, so the
    // drawing surface has to follow the window.
    for (auto [width, height] : {std::pair{4, 2}, std::pair{6, 3}}) {
        window->set_client_size(width, height);
        swap(width, height);
        std::vector<uint8_t> storage;
        const platform::Picture shown = window->last_picture(&storage);
        ASSERT_EQ(shown.width, width);
        ASSERT_EQ(shown.height, height);
        const uint8_t* top = shown.bits;
        // The last row starts height - 1 strides in, for example two strides at 6 x 3.
        const uint8_t* bottom = shown.bits + size_t(height - 1) * size_t(shown.stride);
        EXPECT_EQ((std::array<int, 3>{top[0], top[1], top[2]}), (std::array<int, 3>{0, 0, 255}));  // B, G, R
        EXPECT_EQ((std::array<int, 3>{bottom[0], bottom[1], bottom[2]}), (std::array<int, 3>{255, 0, 0}));
    }
    // One picture for each swap; changing the window's size presents nothing by itself.
    EXPECT_EQ(window->present_count(), 2);
}

}  // namespace
