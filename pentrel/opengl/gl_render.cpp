// Render, update and the queries of a camera's view in the OpenGL renderer.
#include "common/auto_lock.h"
#include "pentrel/opengl/opengl.h"

// Turns render, update and query requests for a numbered camera into work on its record, under
// camera_lock_. A render, or an update that is forced or finds a new window size, goes through
// draw_camera_scene, which stores the params and sets scene_ready once a picture is finished. The
// two queries go through ready_gl_camera and answer JGL_ERR_VIEW_NOT_READY while it is not set.
int COpenGL::do_render(int number, render_params* params, video_frame* frame) {
    // An aspect below 1 percent has no rectangle to crop to.
    if (params->crop_mode == 1 && crop_aspect_percent(*params) < 1)
        return JGL_ERR_INVALID_CROP;
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    if (camera->source_number < 1 && frame && frame != camera->frame)
        return JGL_ERR_NOT_SOURCE_FRAME;
    draw_camera_scene(camera, params, frame);
    return JGL_OK;
}

int COpenGL::do_update(int number, bool force) {
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    const RECT area = camera_viewport_size(camera);
    if (force || area.right != camera->wgl.width || area.bottom != camera->wgl.height) {
        // The stored params go in again as a copy, and the null frame means that the last picture
        // taken in is drawn anew.
        render_params kept = camera->params;
        draw_camera_scene(camera, &kept, nullptr);
    }
    update_window(camera);
    return JGL_OK;
}

// The caller must hold camera_lock_ across this call and its use of *out, which is set even when
// the view is not ready.
int COpenGL::ready_gl_camera(int number, gl_camera** out) {
    *out = find_camera(number);
    if (!*out)
        return JGL_ERR_CAMERA_NOT_FOUND;
    return InterlockedRead(&(*out)->scene_ready) ? JGL_OK : JGL_ERR_VIEW_NOT_READY;
}

int COpenGL::do_get_max_transfer(int number, int out[2]) {
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = nullptr;
    if (const int code = ready_gl_camera(number, &camera))
        return code;
    out[0] = camera->max_transfer[0];
    out[1] = camera->max_transfer[1];
    return JGL_OK;
}

int COpenGL::do_get_min_scale(int number, int* out) {
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = nullptr;
    if (const int code = ready_gl_camera(number, &camera))
        return code;
    *out = camera->min_scale;
    return JGL_OK;
}
