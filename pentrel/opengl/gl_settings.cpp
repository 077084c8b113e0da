// Camera settings of the OpenGL renderer: its records as the decoration
// setters reach them, under the renderer lock, and the logo and magnifier;
// each is applied at the camera's next drawing.
#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"
#include "pentrel/opengl/opengl.h"

template <typename Apply>
int COpenGL::apply_to_gl_cameras(int number, Apply&& apply) {
    CAutoLock lock(&camera_lock_);
    bool matched = false;
    for (const owned<gl_camera>& camera : gl_cameras_) {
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

int COpenGL::do_set_camera_logo(int number, const camera_logo_params* params, CFTraceVoid& trace) {
    logo_picture picture{};
    const bool made = params && create_camera_logo(params, &picture);
    kept_pixels pixels(picture.pixels);
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    if (params && !made) {
        trace.error("create_camera_logo", "Create camera logo failed");
        return JGL_OK;
    }
    CMakeWGLCtx current(&wgl_);
    release_texture(&camera->logo, log_);
    camera->logo = gl_texture{};
    camera->logo_pixels = std::move(pixels);
    if (!made)
        return JGL_OK;
    camera->logo_position = params->corner;
    camera->logo = gl_texture{GL_RGBA, GL_BGRA, picture.width, picture.height, camera->logo_pixels.get(), 0};
    create_texture(&camera->logo, log_);
    return JGL_OK;
}

// Whether a sink is shown is read under the renderer lock, which guards it.
int COpenGL::update_cameras(int number, const camera_update& update) {
    return apply_to_gl_cameras(number, [&](gl_camera& c) { update(c, c, gl_sink_ != nullptr); });
}

bool COpenGL::update_sink_overlays(const overlay_update& update) { return apply_to_gl_sink(update); }

// The magnifier's switch-off and moves are this renderer's own, with its own
// codes for the camera number (the GDI renderer's in gdi_decorations.cpp).
// A number other than -1 that matches no camera is JGL_ERR_CAMERA_NOT_FOUND
// here even without cameras; the GDI renderer answers it only while there
// are cameras.
int COpenGL::do_disable_magnifier(int number) {
    const auto lens_off = [](overlay_settings& target) { target.magnifier.enabled = false; };
    if (apply_to_gl_sink(lens_off))
        return JGL_OK;
    if (const int code = check_camera_or_all(number))
        return code;
    return apply_to_gl_cameras(number, lens_off);
}

// Without a sink a number below 1 is JGL_ERR_CAMERA_NOT_FOUND here, as no
// camera has it; the GDI renderer answers JGL_ERR_INVALID_CAMERA.
int COpenGL::do_magnifier(int number, int x, int y, CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = gl_sink_ ? nullptr : find_camera(number);
    if (!gl_sink_ && !camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    gl_overlays& target = gl_sink_ ? static_cast<gl_overlays&>(*gl_sink_) : *camera;
    RECT area{};
    if (gl_sink_)
        GetClientRect(gl_sink_->wgl.hwnd, &area);
    else
        area = camera_viewport_size(camera);
    if (const int code = move_lens_settings(&target.magnifier, x, y, area.right, area.bottom, trace))
        return code;
    if (gl_sink_)
        update_sink(gl_sink_.get());
    else
        update_window(camera);
    return JGL_OK;
}
