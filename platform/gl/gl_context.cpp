/*
 * Creates and destroys OpenGL contexts for windows through wgl_driver(), logging failures.
 * create_wgl_context first gets the extension loader ready with a throwaway window and context,
 * then takes the window's drawable and tries the multisampled path, if asked, before the plain
 * one. Both paths choose a format, set it on the drawable and create the context, with these
 * driver calls wrapped in guarded. destroy_wgl_context undoes the result, and CMakeWGLCtx makes a
 * context current for a scope.
 */
#include "platform/gl/gl_context.h"

#include <epoxy/gl.h>

#include <cerrno>
#include <new>

#include "platform/win/window.h"

using platform::gl::PixelFormatDescriptor;
using platform::gl::wgl_driver;

namespace {

constexpr unsigned kError = 1;
constexpr unsigned kWarning = 2;

// Runs one driver call; an exception from it is logged with `line` and
// counts as a failure.
template <typename Call>
bool guarded(JUL_LOG log, const char* line, Call&& call) {
    try {
        return call();
    } catch (...) {
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        JUL_Log_PrintA(log, kError, "%s", line);
        return false;
    }
}

// Each step in the chain runs only if the one before it worked. The context comes from
// create_wgl_context_without_msaa directly, because create_wgl_context would call back here while
// the loader flag is still unset.
void initialise_extension_loader(JUL_LOG log) {
    // Declared outside the try block, so that the cleanup below can release whatever was made
    // before a failure.
    HWND hwnd = nullptr;
    wgl_context temporary{};
    try {
        hwnd = TevraCommon::create_window(log, 200, 200);
        temporary.hwnd = hwnd;
        if (!hwnd) {
            JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): failed to create window");
        } else if (!(temporary.hdc = wgl_driver().get_dc(hwnd))) {
            JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): GetDC(): %d", wgl_driver().last_error());
        } else if (!create_wgl_context_without_msaa(&temporary, log)) {
            JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): failed to create WGL context");
        } else if (!wgl_driver().make_current(temporary.hdc, temporary.hglrc)) {
            JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): failed to make WGL context");
        } else {
            const unsigned result = wgl_driver().init_extension_loader();
            if (result)
                JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): glewInit(): %u", result);
            // On failure the flag stays false, so the next create_wgl_context runs this setup
            // again.
            wgl_driver().loader_initialised = result == 0;
        }
    } catch (...) {
        wgl_driver().loader_initialised = false;
        JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): SEH exception during GLEW init");
    }
    try {
        // The context and drawable go before the window they belong to. If a context was made,
        // this thread has none current afterwards, even if the caller had one before.
        TevraCommon::destroy_wgl_context(&temporary);
        TevraCommon::destroy_window(hwnd);
    } catch (...) {
        // Nothing more can be released; the failure was reported above.
    }
}

}  // namespace

namespace TevraCommon {

// The caller owns the window and hands it to destroy_window; null means that allocation failed.
HWND create_window(JUL_LOG log, int32_t width, int32_t height) {
    auto* window = new (std::nothrow) platform::HeadlessWindow(width, height);
    if (!window)
        JUL_Log_PrintA(log, kError, "TevraCommon::create_window::CreateWindowEx(): %d", ENOMEM);
    return window;
}

void destroy_window(HWND hwnd) {
    // The handle is the window object itself, so deleting it ends the window; handles that
    // IsWindow rejects are left alone.
    if (IsWindow(hwnd))
        delete hwnd;
}

bool create_wgl_context(wgl_context* context, JUL_LOG log, bool msaa, HGLRC share) {
    if (!wgl_driver().loader_initialised)
        initialise_extension_loader(log);
    if (!wgl_driver().loader_initialised) {
        JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): GLEW environment not initialized");
        return false;
    }
    if (!context || !IsWindow(context->hwnd)) {
        JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): invalid hwnd");
        return false;
    }
    context->hdc = wgl_driver().get_dc(context->hwnd);
    // An old context in the structure is forgotten here, not deleted, so call destroy_wgl_context
    // before reusing it.
    context->hglrc = nullptr;
    if (!context->hdc) {
        JUL_Log_PrintA(log, kError, "TevraCommon::create_wgl_context(): GetDC(): %d", wgl_driver().last_error());
        return false;
    }
    // A failed multisampled attempt falls through to the plain one on the same drawable, where
    // set_pixel_format may replace the format already set.
    if ((msaa && create_wgl_context_with_msaa(context, log, share)) ||
        create_wgl_context_without_msaa(context, log, share))
        return true;
    // Both paths leave hglrc null on failure, so this releases just the drawable and clears hdc.
    destroy_wgl_context(context);
    return false;
}

void destroy_wgl_context(wgl_context* context) {
    if (context->hglrc) {
        // Releases whatever context is current on this thread, even one other than the context
        // being deleted.
        wgl_driver().make_current(nullptr, nullptr);
        wgl_driver().delete_context(context->hglrc);
        context->hglrc = nullptr;
    }
    if (context->hdc) {
        wgl_driver().release_dc(context->hwnd, context->hdc);
        // With both handles cleared, a second call does nothing.
        context->hdc = nullptr;
    }
}

}  // namespace TevraCommon

bool create_wgl_context_without_msaa(wgl_context* context, JUL_LOG log, HGLRC share) {
    if (!context || !context->hdc) {
        JUL_Log_PrintA(log, kError, "create_wgl_context_without_msaa(): invalid ctx/hdc");
        return false;
    }
    PixelFormatDescriptor request{};
    request.size = sizeof(PixelFormatDescriptor);
    request.version = 1;
    request.flags = platform::gl::PFD_DRAW_TO_WINDOW | platform::gl::PFD_SUPPORT_OPENGL | platform::gl::PFD_DOUBLEBUFFER;
    request.pixel_type = platform::gl::PFD_TYPE_RGBA;
    request.color_bits = 24;
    // A wish, not a minimum: EglDriver takes the nearest depth, so a 24-bit format, 8 away, can
    // still be chosen.
    request.depth_bits = 32;
    request.layer_type = platform::gl::PFD_MAIN_PLANE;

    int format = 0;
    if (!guarded(log, "create_wgl_context_without_msaa::ChoosePixelFormat(): SEH exception", [&] {
            format = wgl_driver().choose_pixel_format(context->hdc, &request);
            if (!format)
                JUL_Log_PrintA(log, kError, "create_wgl_context_without_msaa::ChoosePixelFormat(): %d",
                               wgl_driver().last_error());
            return format != 0;
        }))
        return false;
    // The format must be set before the context is created, because EglDriver takes the context's
    // config from the drawable.
    if (!guarded(log, "create_wgl_context_without_msaa::SetPixelFormat(): SEH exception", [&] {
            if (wgl_driver().set_pixel_format(context->hdc, format, &request))
                return true;
            JUL_Log_PrintA(log, kError, "create_wgl_context_without_msaa::SetPixelFormat(): %d",
                           wgl_driver().last_error());
            return false;
        }))
        return false;
    const bool created = guarded(log, "create_wgl_context_without_msaa::wglCreateContext(): SEH exception", [&] {
        // Cleared first, so that an exception from create_context leaves null here and not a stale
        // handle.
        context->hglrc = nullptr;
        context->hglrc = wgl_driver().create_context(context->hdc, share);
        if (!context->hglrc)
            JUL_Log_PrintA(log, kError, "create_wgl_context_without_msaa::wglCreateContext(): %d",
                           wgl_driver().last_error());
        return context->hglrc != nullptr;
    });
    return created;
}

bool create_wgl_context_with_msaa(wgl_context* context, JUL_LOG log, HGLRC share) {
    if (!context || !context->hdc)
        return false;
    auto& driver = wgl_driver();
    // The path needs all three extensions. Without them it returns false and logs nothing, and
    // create_wgl_context goes on to the plain path.
    if (!driver.has_extension("WGL_ARB_multisample") || !driver.has_extension("WGL_ARB_pixel_format") ||
        !driver.has_extension("WGL_ARB_create_context"))
        return false;

    using namespace platform::gl;
    // Name and value pairs ended by 0. EglDriver treats the sizes as minimums: 24 colour, 8 alpha
    // and 24 depth bits with 4 samples qualify, while the same format with 2 samples does not.
    const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1,  WGL_SUPPORT_OPENGL_ARB, 1,
                              WGL_DOUBLE_BUFFER_ARB,  1,  WGL_PIXEL_TYPE_ARB,     WGL_TYPE_RGBA_ARB,
                              WGL_COLOR_BITS_ARB,     24, WGL_ALPHA_BITS_ARB,     8,
                              WGL_DEPTH_BITS_ARB,     16, WGL_SAMPLE_BUFFERS_ARB, 1,
                              WGL_SAMPLES_ARB,        4,  0};
    // The leading 0 marks an empty list; EglDriver rejects any float attribute.
    const float no_float_attributes[] = {0.0f, 0.0f};
    int format = -1;
    unsigned count = 0;
    if (!guarded(log, "create_wgl_context_with_msaa::wglChoosePixelFormatARB(): SEH exception", [&] {
            // Room for one format only, so EglDriver returns its closest match.
            if (!driver.choose_pixel_format_arb(context->hdc, attributes, no_float_attributes, 1, &format, &count)) {
                JUL_Log_PrintA(log, kError, "create_wgl_context_with_msaa::wglChoosePixelFormatARB(): %d",
                               driver.last_error());
                return false;
            }
            // The driver can succeed without a match, leaving count at 0 and format at -1, so both
            // are checked before format is used.
            if (format == -1 || count == 0) {
                JUL_Log_PrintA(log, kError,
                               "create_wgl_context_with_msaa::wglChoosePixelFormatARB(): no matching formats are found");
                return false;
            }
            return true;
        }))
        return false;
    PixelFormatDescriptor descriptor{};
    if (!guarded(log, "create_wgl_context_with_msaa::DescribePixelFormat(): SEH exception", [&] {
            if (driver.describe_pixel_format(context->hdc, format, sizeof descriptor, &descriptor))
                return true;
            JUL_Log_PrintA(log, kError, "create_wgl_context_with_msaa::DescribePixelFormat(): %d", driver.last_error());
            return false;
        }))
        return false;
    if (!guarded(log, "create_wgl_context_with_msaa::SetPixelFormat(): SEH exception", [&] {
            if (driver.set_pixel_format(context->hdc, format, &descriptor))
                return true;
            JUL_Log_PrintA(log, kError, "create_wgl_context_with_msaa::SetPixelFormat(): %d", driver.last_error());
            return false;
        }))
        return false;
    return guarded(log, "create_wgl_context_with_msaa::wglCreateContextAttribsARB(): SEH exception", [&] {
        // Null attributes ask for the driver's default context; EglDriver rejects a list that is
        // not empty.
        context->hglrc = driver.create_context_attribs_arb(context->hdc, share, nullptr);
        if (!context->hglrc)
            JUL_Log_PrintA(log, kError, "create_wgl_context_with_msaa::wglCreateContextAttribsARB(): %d",
                           driver.last_error());
        return context->hglrc != nullptr;
    });
}

bool SwapBuffers(HGLDC dc) { return wgl_driver().swap_buffers(dc); }

// The context must not be null, and the object belongs on the thread that draws, since being
// current is per thread.
CMakeWGLCtx::CMakeWGLCtx(const wgl_context* context) {
    wgl_driver().make_current(context->hdc, context->hglrc);
}

// Leaves no context current instead of restoring an earlier one, so after a nested scope ends the
// outer one has lost its context.
CMakeWGLCtx::~CMakeWGLCtx() { wgl_driver().make_current(nullptr, nullptr); }

// Other codes give nullptr, which makes check_gl_error print the number:
// GL_INVALID_FRAMEBUFFER_OPERATION, 0x0506, is logged as 1286.
const char* classic_gl_error_name(unsigned error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return nullptr;
    }
}

void check_gl_error(JUL_LOG log, const char* function, int32_t line) {
    // glGetError returns one recorded error and clears it, so an error left by earlier calls is
    // reported here under this function and line.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return;
    if (const char* name = classic_gl_error_name(error))
        JUL_Log_PrintA(log, kWarning, "%s(%d): %s", function, line, name);
    else
        JUL_Log_PrintA(log, kWarning, "%s(%d): %d", function, line, static_cast<int>(error));
}
