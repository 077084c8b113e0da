// Frame intake: the decoder's newest frame into the camera's upload texture,
// then through the camera's filter into its frame framebuffer.
#include "common/busy_flag.h"
#include "common/trace.h"
#include "pentrel/opengl/auto_bind_tex.h"
#include "pentrel/opengl/opengl.h"
#include "pentrel/opengl/opengl_filter_shader.h"
#include "pentrel/video_frame_fit.h"

namespace {

// Brings a camera's next picture into frame_fbo, from which the scene is drawn.
// update_camera_frame sends the texture of a clone's parent straight to filter_frame; for other
// cameras it passes the frame through take_new_frame, lets upload_frame fill the upload texture
// according to frame_source, gives the frame back and then filters. filter_frame sets
// frame_uploaded, which clones check on their parent before they read its texture. The calls need
// a current GL context and the renderer lock held by the caller.
GLenum transfer_format(int pixel_format) {
    switch (pixel_format) {
    case FRAME_PIXEL_RGB24: return GL_RGB;
    case FRAME_PIXEL_BGR24: return GL_BGR;
    default: return GL_BGRA;
    }
}

// Uploads the frame's rows as they lie in memory, whatever their padding.
void upload_rows(const video_frame& frame, JUL_LOG log) {
    constexpr const char* kName = "COpenGL::update_camera_frame";
    const int bytes = frame_bits_per_pixel(frame.pixel_format) / 8;
    const GLenum format = transfer_format(frame.pixel_format);
    // The default alignment of 4 would make GL round up the length of rows that are not padded to
    // it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, so a single upload works only when the stride is a whole
    // number of them. A 24-bit row of 638 pixels has 1914 bytes; padded to 1916 it leaves a
    // remainder of 2 and goes up row by row.
    if (frame.stride % bytes == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.stride / bytes);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, format, GL_UNSIGNED_BYTE, frame.data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        for (int y = 0; y < frame.height; ++y)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, frame.width, 1, format, GL_UNSIGNED_BYTE,
                            frame.data + size_t(y) * size_t(frame.stride));
    }
    // The alignment, like the row length, belongs to the context, so it goes back to the GL
    // default for later uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    check_gl_error(log, kName, __LINE__);
}

}  // namespace

// Takes the frame into the upload texture by its source; false when nothing
// could be taken.
bool COpenGL::upload_frame(gl_camera* camera, video_frame* frame, CFTraceVoid& trace) {
    constexpr const char* kName = "COpenGL::update_camera_frame";
    const int source = camera->frame_source;
    if (source == 0) {
        if (!frame_fits_camera(*frame, camera->frame_width, camera->frame_height, camera->number, trace))
            return false;
        CAutoBindTex bound(camera->upload_fbo.texture.name, log_);
        upload_rows(*frame, log_);
        return true;
    }
    // Without an interop link a shared surface has nothing to copy, and a
    // source of no known kind gives nothing at all.
    if (source != 2 || !camera->upload_pbo.name)
        return source == 1;
    CAutoBindTex bound(camera->upload_fbo.texture.name, log_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, camera->upload_pbo.name);
    check_gl_error(log_, kName, __LINE__);
    // With an unpack buffer bound, the last argument is an offset into it, so null means its first
    // byte. The buffer is unbound afterwards because upload_rows passes real memory addresses.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, camera->frame_width, camera->frame_height, GL_BGRA, GL_UNSIGNED_BYTE,
                    nullptr);
    check_gl_error(log_, kName, __LINE__);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
    return true;
}

void COpenGL::filter_frame(gl_camera* camera, const gl_texture& source) {
    constexpr const char* kName = "COpenGL::update_camera_frame";
    clear_fbo(&camera->frame_fbo, camera->clrBkg, log_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, camera->frame_fbo.framebuffer);
    glViewport(0, 0, camera->frame_width, camera->frame_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    check_gl_error(log_, kName, __LINE__);
    camera->filter_shader->set_filter(camera->params.filter);
    const int turn_angles[2] = {camera->params.filter_arg1, camera->params.filter_arg2};
    camera->filter_shader->run_filter(&source, turn_angles);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
    InterlockedExchange(&camera->frame_uploaded, 1);
}

void COpenGL::update_camera_frame(gl_camera* camera, video_frame* frame) {
    CFTraceVoid trace(owner_, log_, "COpenGL::update_camera_frame", LOG_LEVEL_TRACE);
    trace.start();
    // A clone ignores the frame argument, so it is also refreshed by a redraw without one.
    if (camera->source_number >= 1) {
        const gl_camera* parent = find_camera(camera->source_number);
        if (!parent) {
            trace.warning(nullptr, "The parent(%d) camera of %dth camera is not existed", camera->source_number,
                          camera->number);
            return;
        }
        if (!InterlockedRead(&parent->frame_uploaded)) {
            trace.warning(nullptr, "The parent(%d) of %dth camera frame is not updated", camera->source_number,
                          camera->number);
            return;
        }
        // A clone of a clone shows what its parent shows.
        filter_frame(camera, parent->upload_fbo.texture.name ? parent->upload_fbo.texture : parent->frame_fbo.texture);
        return;
    }
    if (!frame)
        return;
    if (!take_new_frame(frame, camera->number, trace))
        return;
    const bool taken = upload_frame(camera, frame, trace);
    // Given back whether or not the upload worked, so a rejected frame does not stay held. After a
    // successful upload the filter works from the texture and needs no more of the frame.
    release_busy_flag(frame->frame_flag);
    if (taken)
        filter_frame(camera, camera->upload_fbo.texture);
}
