// The OpenGL renderer's life: its hidden window's context, start-up and
// clean-up, and the camera lookups every operation shares.
#include "pentrel/opengl/opengl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"

bool opengl_renderer_supported() {
    return epoxy_gl_version() >= 21 && epoxy_has_gl_extension("GL_ARB_framebuffer_object");
}

namespace {

// Mesa's rasterisers that run on the CPU. Where they are the machine's only
// OpenGL, the GDI renderer draws the same pictures at a fraction of the CPU:
// llvmpipe spends several times the GDI renderer's time on each camera.
bool software_rasteriser(const char* renderer) {
    static const char* const names[] = {"llvmpipe", "softpipe", "Software Rasterizer"};
    return renderer && std::any_of(std::begin(names), std::end(names),
                                   [renderer](const char* name) { return std::strstr(renderer, name); });
}

render_mode test_current_context(JUL_LOG log) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    JUL_Log_PrintA(log, LOG_LEVEL_INFO, "OpenGL Renderer: %s, Version: %s", renderer,
                   reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (software_rasteriser(renderer)) {
        JUL_Log_PrintA(log, LOG_LEVEL_INFO, "OpenGL runs in software: GDI renderer");
        return 0;
    }
    return opengl_renderer_supported() ? 1 : 0;
}

}  // namespace

render_mode opengl_render_mode(JUL_LOG log) {
    if (platform::gl::wgl_driver().current_context())
        return test_current_context(log);
    wgl_context context{};
    context.hwnd = TevraCommon::create_window(log, 200, 200);
    if (!context.hwnd)
        return 0;
    render_mode mode = 0;
    if (TevraCommon::create_wgl_context(&context, log, false)) {
        CMakeWGLCtx current(&context);
        mode = test_current_context(log);
    }
    TevraCommon::destroy_wgl_context(&context);
    TevraCommon::destroy_window(context.hwnd);
    return mode;
}

COpenGL::COpenGL(JUL_LOG log) : CGdi(this, log) {}

// Deleted while started, the renderer cleans up first, so that the GL objects
// go with their context; the records the caller left go with their owners.
COpenGL::~COpenGL() {
    if (is_initialized())
        deinitialize();
}

const char* COpenGL::class_name() const { return "COpenGL"; }

render_mode COpenGL::get_render_mode() const { return 1; }

int COpenGL::do_initialize(CFTraceVoid& trace) {
    // Nothing kept through a clean-up is drawn before it has its objects
    // again; a kept sink that cannot have them is taken away.
    CAutoLock sink_lock(&sink_lock_);
    CAutoLock lock(&camera_lock_);
    wgl_context context{};
    context.hwnd = TevraCommon::create_window(log_, 200, 200);
    if (!context.hwnd)
        return JGL_ERR_HIDDEN_WINDOW;
    int result = JGL_OK;
    if (!TevraCommon::create_wgl_context(&context, log_, false)) {
        result = JGL_ERR_GL_CONTEXT;
    } else {
        CMakeWGLCtx current(&context);
        if (!opengl_renderer_supported()) {
            result = JGL_ERR_GL_UNSUPPORTED;
        } else if (InterlockedCompareExchange(&initialized_, 1, 0) != 0) {
            result = JGL_ERR_ALREADY_STARTED;
        } else {
            wgl_ = context;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
            check_gl_error(log_, "COpenGL::initialize", __LINE__);
            trace.info("Renderer Name: %s, Version: %s, MaxTextureSize: %d",
                       reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                       reinterpret_cast<const char*>(glGetString(GL_VERSION)), max_texture_size_);
        }
    }
    if (result != JGL_OK) {
        TevraCommon::destroy_wgl_context(&context);
        TevraCommon::destroy_window(context.hwnd);
    } else {
        restore_cameras(trace);
        restore_outputs(trace);
    }
    return result;
}

void COpenGL::do_deinitialize(CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    if (InterlockedCompareExchange(&initialized_, 0, 1) != 1)
        return;
    // The cameras' and outputs' objects belong to the context that goes now.
    set_cameras_aside(trace);
    set_outputs_aside();
    TevraCommon::destroy_wgl_context(&wgl_);
    TevraCommon::destroy_window(wgl_.hwnd);
    wgl_ = wgl_context{};
}

int COpenGL::do_get_max_supported_resolution(int* width, int* height) {
    if (*width <= max_texture_size_ && *height <= max_texture_size_)
        return JGL_OK;
    const float aspect = float(*width) / float(*height);
    RECT fitted{};
    fit_aspect_rect(std::min(*width, max_texture_size_), std::min(*height, max_texture_size_), aspect, &fitted);
    const int w = fitted.right - fitted.left, h = fitted.bottom - fitted.top;
    *width = w + (w & 1);
    *height = h + (h & 1);
    return JGL_OK;
}

gl_camera* COpenGL::find_camera(int number) {
    for (const owned<gl_camera>& camera : gl_cameras_)
        if (camera->number == number)
            return camera.get();
    return nullptr;
}

RECT COpenGL::camera_viewport_rect(const gl_camera* camera) {
    RECT client{};
    GetClientRect(camera->wgl.hwnd, &client);
    const float W = float(client.right), H = float(client.bottom);
    const camera_position& p = camera->window_position;
    return RECT{int(W * p.left), int(H * p.top), int(W * p.right), int(H * p.bottom)};
}

RECT COpenGL::camera_viewport_size(const gl_camera* camera) {
    const RECT r = camera_viewport_rect(camera);
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}
