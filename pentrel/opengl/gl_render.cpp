// Render, update and the queries of a camera's view in the OpenGL renderer.
#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/renderer_traces.h"
#include "pentrel/opengl/opengl.h"

int COpenGL::render(int number, render_params* params, video_frame* frame) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::render", &result, LOG_LEVEL_TRACE);
    start_render_trace(trace, number, params, frame);
    if ((result = check_render_args(number, params)) != JGL_OK)
        return result;
    // An aspect below 1 percent has no rectangle to crop to.
    if (params->crop_mode == 1 && crop_aspect_percent(*params) < 1)
        return result = JGL_ERR_INVALID_CROP;
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = find_camera(number);
    if (!camera)
        return result = JGL_ERR_CAMERA_NOT_FOUND;
    if (camera->source_number < 1 && frame && frame != camera->frame)
        return result = JGL_ERR_NOT_SOURCE_FRAME;
    draw_camera_scene(camera, params, frame);
    return result;
}

int COpenGL::update(int number, bool force) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::update", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d, force: %s", number, force ? "true" : "false");
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = find_camera(number);
    if (!camera)
        return result = JGL_ERR_CAMERA_NOT_FOUND;
    const RECT area = camera_viewport_size(camera);
    if (force || area.right != camera->wgl.width || area.bottom != camera->wgl.height) {
        render_params kept = camera->params;
        draw_camera_scene(camera, &kept, nullptr);
    }
    update_window(camera);
    return result;
}

int COpenGL::ready_gl_camera(int number, gl_camera** out) {
    if (!is_initialized())
        return JGL_ERR_NOT_STARTED;
    if (number < 1)
        return JGL_ERR_INVALID_CAMERA;
    *out = find_camera(number);
    if (!*out)
        return JGL_ERR_CAMERA_NOT_FOUND;
    return InterlockedRead(&(*out)->scene_ready) ? JGL_OK : JGL_ERR_VIEW_NOT_READY;
}

int COpenGL::get_max_transfer(int number, int out[2]) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::get_max_transfer", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = nullptr;
    if ((result = ready_gl_camera(number, &camera)) != JGL_OK)
        return result;
    out[0] = camera->max_transfer[0];
    out[1] = camera->max_transfer[1];
    return result;
}

int COpenGL::get_min_scale(int number, int* out) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "COpenGL::get_min_scale", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = nullptr;
    if ((result = ready_gl_camera(number, &camera)) != JGL_OK)
        return result;
    *out = camera->min_scale;
    return result;
}
