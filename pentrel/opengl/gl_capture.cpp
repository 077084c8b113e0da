// Pictures read back for photos: one camera's frame as its window shows it
// without overlays, or every camera composed as the blend output does.
#include <cstdint>

#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/gdi/renderer_steps.h"
#include "pentrel/opengl/opengl.h"

// 24-bit rows padded to four bytes, R, G, B, the framebuffer's row 0 first.
// The size is worked out in 64 bits, so a huge picture is refused, never cut.
int COpenGL::read_rgb(gl_fbo* fbo, int width, int height, uint8_t** rgb, CFTraceVoid& trace) {
    // Rounds the row's bits up to whole 32-bit words: a width of 5 has 120 bits, (120 + 31) / 32
    // is 4 words, so 16 bytes hold 15 bytes of colour.
    const int64_t row = (int64_t(width) * 24 + 31) / 32 * 4;
    const int64_t size = row * height;
    *rgb = size <= INT32_MAX ? static_cast<uint8_t*>(JUL_Alloc(size_t(size))) : nullptr;
    // A size over INT32_MAX and a failed allocation both end here, before any GL state is touched.
    if (!*rgb) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", static_cast<long long>(size));
        return JGL_ERR_OUT_OF_MEMORY;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo->framebuffer);
    check_gl_error(log_, "COpenGL::read_rgb", __LINE__);
    // Must agree with the row size above; for a width of 5, an alignment of 1 would start each row
    // a byte earlier than the caller expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, *rgb);
    check_gl_error(log_, "COpenGL::read_rgb", __LINE__);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    check_gl_error(log_, "COpenGL::read_rgb", __LINE__);
    return JGL_OK;
}

int COpenGL::do_capture(int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    gl_camera* camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    // Checked before any GL object is made, so a refusal has nothing to undo.
    if (const int code = ready_camera_picture(InterlockedRead(&camera->frame_uploaded) != 0, number,
                                              camera->decoded_width, camera->decoded_height, width, height, trace))
        return code;
    // Stays current to the end of the function, since release_fbo needs the context as much as the
    // drawing does.
    CMakeWGLCtx current(&wgl_);
    gl_fbo fbo = texture_fbo(GL_RGB, GL_RGB, *width, *height);
    if (const int code = create_fbo(&fbo, log_))
        return code;
    clear_fbo(&fbo, clrBkg, log_);
    // clear_fbo leaves the draw binding at 0, so the framebuffer is bound again before the camera
    // is drawn.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
    check_gl_error(log_, "COpenGL::capture", __LINE__);
    draw_camera_frame(0, 0, *width, *height, camera, PASS_CAPTURE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log_, "COpenGL::capture", __LINE__);
    const int result = read_rgb(&fbo, *width, *height, rgb, trace);
    release_fbo(&fbo, log_);
    return result;
}

int COpenGL::do_capture2(COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    if (gl_cameras_.empty())
        return JGL_ERR_NO_CAMERA;
    // A size of 0 x 0 asks for a default: the decoded size of the main camera, or of the first
    // camera in the table when none is marked main.
    if (*width == 0 && *height == 0) {
        const std::vector<gl_camera*> order = cameras_main_first();
        const gl_camera* chosen = order.front()->main ? order.front() : gl_cameras_.front().get();
        *width = chosen->decoded_width;
        *height = chosen->decoded_height;
    }
    CMakeWGLCtx current(&wgl_);
    gl_fbo target = texture_fbo(GL_RGB, GL_RGB, *width, *height);
    // The cameras and the sink outputs are composed with the help of this second buffer; only the
    // target is read back.
    gl_fbo scratch = texture_fbo(GL_RGB, GL_RGB, *width, *height);
    int result = create_fbo(&target, log_);
    if (result == JGL_OK && (result = create_fbo(&scratch, log_)) == JGL_OK) {
        clear_fbo(&target, clrBkg, log_);
        // The order counts: the sink outputs are drawn onto the target after the cameras, as
        // update_blend does it.
        compose_blend_cameras(&target, &scratch, *width, *height, PASS_CAPTURE, trace);
        if (gl_sink_)
            draw_sink_outputs(gl_sink_.get(), &target, &scratch, *width, *height, PASS_CAPTURE);
        result = read_rgb(&target, *width, *height, rgb, trace);
    }
    // Reached on failure too; a failed create_fbo has already set its names to 0, so nothing is
    // deleted twice.
    release_fbo(&scratch, log_);
    release_fbo(&target, log_);
    return result;
}
