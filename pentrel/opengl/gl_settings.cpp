// Camera settings of the OpenGL renderer: stored under the renderer lock and
// applied at the camera's next drawing.
#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"
#include "pentrel/decoration_setters.h"
#include "pentrel/renderer_traces.h"
#include "pentrel/opengl/opengl.h"

template <typename Apply>
int COpenGL::apply_to_gl_cameras(int number, Apply&& apply) {
    CAutoLock lock(&camera_lock_);
    bool matched = false;
    for (gl_camera* camera : gl_cameras_) {
        if (number != -1 && camera->number != number)
            continue;
        apply(*camera);
        matched = true;
        if (number != -1)
            break;
    }
    return matched || number == -1 ? JGL_OK : JGL_ERR_CAMERA_NOT_FOUND;
}

template <typename Apply>
bool COpenGL::apply_to_gl_sink(Apply&& apply) {
    CAutoLock lock(&camera_lock_);
    if (!gl_sink_)
        return false;
    apply(*gl_sink_);
    return true;
}

int COpenGL::set_camera_logo(int number, camera_logo_params* params) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::set_camera_logo", &result, LOG_LEVEL_TRACE);
    camera_logo_params safe{};
    start_logo_trace(trace, number, params, &safe);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    logo_picture picture{};
    const bool made = params && create_camera_logo(&safe, &picture);
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = find_camera(number);
    if (!camera) {
        JUL_Free(picture.pixels);
        return result = JGL_ERR_CAMERA_NOT_FOUND;
    }
    if (params && !made) {
        trace.error("create_camera_logo", "Create camera logo failed");
        return result;
    }
    CMakeWGLCtx current(&wgl_);
    release_texture(&camera->logo, log_);
    JUL_Free(const_cast<void*>(camera->logo.pixels));
    camera->logo = gl_texture{};
    if (!made)
        return result;
    camera->logo_position = safe.corner;
    camera->logo = gl_texture{GL_RGBA, GL_BGRA, picture.width, picture.height, picture.pixels, 0};
    create_texture(&camera->logo, log_);
    return result;
}

// Whether a sink is shown is read under the renderer lock, which guards it.
auto COpenGL::gl_setting_records() {
    return setting_records{
        [this](int number, auto&& update) { return apply_to_gl_cameras(number, update); },
        [this](auto&& update) { return apply_to_gl_sink(update); },
        [this](int number, auto&& update) {
            return apply_to_gl_cameras(number, [&](gl_camera& c) { update(c, gl_sink_ != nullptr); });
        }};
}

int COpenGL::set_camera_position(int number, camera_position position) {
    return store_position("COpenGL::set_camera_position", gl_setting_records(), number, position);
}

int COpenGL::set_camera_border(int number, unsigned width, COLORREF clrBorder) {
    return store_border("COpenGL::set_camera_border", gl_setting_records(), number, width, clrBorder);
}

int COpenGL::set_camera_gridlines(int number, unsigned hlines, unsigned vlines, unsigned width, rgba_color clrLine) {
    return store_gridlines("COpenGL::set_camera_gridlines", gl_setting_records(), number, hlines, vlines, width,
                           clrLine);
}

int COpenGL::set_scanbox(int number, const float slider[4], const rgba_color clrGradient[2], const float box[4],
                         unsigned width, rgba_color clrBox) {
    return store_scanbox("COpenGL::set_scanbox", gl_setting_records(), number, slider, clrGradient, box, width,
                         clrBox);
}

int COpenGL::set_glassmask(int number, const float position[4], bool negate, rgba_color clrGlass) {
    return store_glassmask("COpenGL::set_glassmask", gl_setting_records(), number, position, negate, clrGlass);
}

int COpenGL::set_blur(int number, const float position[4], unsigned radius, bool negate) {
    return store_blur("COpenGL::set_blur", gl_setting_records(), number, position, radius, negate);
}

int COpenGL::enable_magnifier(int number, int xCap, int yCap, int xShow, int yShow, unsigned width,
                              rgba_color clrBorder) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::enable_magnifier", &result, LOG_LEVEL_TRACE);
    start_magnifier_trace(trace, number, xCap, yCap, xShow, yShow, width, clrBorder);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (xCap < 1 || yCap < 1 || xShow < 1 || yShow < 1)
        return result = JGL_ERR_INVALID_SIZE;
    int enabled = JGL_OK;
    auto enable = [&](gl_overlays& target) {
        enabled = enable_lens_settings(&target.magnifier, xCap, yCap, xShow, yShow, width, clrBorder);
    };
    if (!apply_to_gl_sink(enable)) {
        if (number < 1)
            return result = JGL_ERR_INVALID_CAMERA;
        if ((result = apply_to_gl_cameras(number, enable)) != JGL_OK)
            return result;
    }
    return result = enabled;
}

int COpenGL::disable_magnifier(int number) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::disable_magnifier", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    auto disable = [](gl_overlays& target) { target.magnifier.enabled = false; };
    if (apply_to_gl_sink(disable))
        return result;
    if (number != -1 && number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    return result = apply_to_gl_cameras(number, disable);
}

int COpenGL::magnifier(int number, int x, int y) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::magnifier", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d, center: {%d, %d}", number, x, y);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = gl_sink_ ? nullptr : find_camera(number);
    if (!gl_sink_ && !camera)
        return result = JGL_ERR_CAMERA_NOT_FOUND;
    gl_overlays& target = gl_sink_ ? static_cast<gl_overlays&>(*gl_sink_) : *camera;
    RECT area{};
    if (gl_sink_)
        GetClientRect(gl_sink_->wgl.hwnd, &area);
    else
        area = camera_viewport_size(camera);
    if ((result = move_lens_settings(&target.magnifier, x, y, area.right, area.bottom, trace)) != JGL_OK)
        return result;
    if (gl_sink_)
        update_sink(gl_sink_);
    else
        update_window(camera);
    return result;
}
