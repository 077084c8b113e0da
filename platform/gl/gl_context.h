// Hidden windows and GL contexts for the renderers and codecs, and a logger
// for pending GL errors.
#pragma once
#include <cstdint>

#include "harnet.h"
#include "platform/gl/wgl_driver.h"
#include "platform/win/types.h"

// A context on a window. The caller sets hwnd; the functions fill hdc and hglrc.
struct wgl_context {
    int32_t width;   // the client size last drawn through it: the renderer's
    int32_t height;  // bookkeeping, neither read nor written here
    HWND hwnd;
    HGLDC hdc;    // the window's drawable, null when none
    HGLRC hglrc;  // null when none
};

namespace TevraCommon {

// A window that is never shown, of the given client size; null on failure.
HWND create_window(JUL_LOG log, int32_t width, int32_t height);
void destroy_window(HWND hwnd);

// A context on context->hwnd, multisampled when msaa is set and the driver
// has it, plain otherwise. It is not left current. With `share`, the two
// contexts see each other's textures and buffers: EGL shares only at
// creation, so this stands for the share-lists call on every present.
bool create_wgl_context(wgl_context* context, JUL_LOG log, bool msaa, HGLRC share = nullptr);
void destroy_wgl_context(wgl_context* context);

}  // namespace TevraCommon

bool create_wgl_context_without_msaa(wgl_context* context, JUL_LOG log, HGLRC share = nullptr);
bool create_wgl_context_with_msaa(wgl_context* context, JUL_LOG log, HGLRC share = nullptr);

// Shows what was drawn into the window's drawable, whose context is current.
bool SwapBuffers(HGLDC dc);

// Makes the record's context current for one scope; the thread has no current
// context afterwards, whatever it had before.
class CMakeWGLCtx {
public:
    explicit CMakeWGLCtx(const wgl_context* context);
    virtual ~CMakeWGLCtx();
    CMakeWGLCtx(const CMakeWGLCtx&) = delete;
    CMakeWGLCtx& operator=(const CMakeWGLCtx&) = delete;
};

// The name of one of the six errors of the first OpenGL, or null.
const char* classic_gl_error_name(unsigned error);
// Writes one pending GL error, if any, as a warning naming function and line.
void check_gl_error(JUL_LOG log, const char* function, int32_t line);
