// The blend output: every camera composed on the GPU into the encoder's
// input frame, read back as BGRA for the software encoder, left in a pack
// buffer for the encoder that reads GL buffers itself.
#include <cstring>
#include <new>

#include "common/auto_lock.h"
#include "common/busy_flag.h"
#include "common/trace.h"
#include "pentrel/video_frame_fit.h"
#include "pentrel/gdi/renderer_steps.h"
#include "pentrel/opengl/opengl.h"

// The three framebuffers and the read-back object at width x height; the
// caller has the renderer's context current.
int COpenGL::make_blend_buffers(gl_blend* blend, int width, int height) {
    blend->width = width;
    blend->height = height;
    int result = JGL_OK;
    for (gl_fbo* fbo : {&blend->composed_fbo, &blend->snapshot_fbo, &blend->camera_fbo}) {
        *fbo = texture_fbo(GL_RGB, GL_BGRA, width, height);
        if ((result = create_fbo(fbo, log_)) != JGL_OK)
            return result;
    }
    if (blend->shared->source_kind == 1) {
        blend->readback_texture = gl_texture{GL_RGB, GL_BGRA, width, height, nullptr, 0};
        if ((result = create_texture(&blend->readback_texture, log_)) != JGL_OK)
            return result;
        register_d3d9_device(blend->shared, &blend->interop_device, &blend->interop_object,
                             blend->readback_texture.name);
        return JGL_OK;
    }
    blend->readback = gl_pbo{width, height, width * 4, GL_PIXEL_PACK_BUFFER, 0};
    if ((result = create_pbo(&blend->readback, log_)) != JGL_OK)
        return result;
    if (blend->shared->source_kind == 2) {
        // The encoder reads the composed picture from this buffer itself.
        blend->shared->device = wgl_.hglrc;
        blend->shared->share = blend->readback.name;
    }
    return JGL_OK;
}

void COpenGL::release_blend_buffers(gl_blend* blend) {
    for (gl_fbo* fbo : {&blend->composed_fbo, &blend->snapshot_fbo, &blend->camera_fbo})
        release_fbo(fbo, log_);
    if (blend->interop_device || blend->interop_object)
        unregister_d3d9_device(&blend->interop_device, &blend->interop_object);
    release_texture(&blend->readback_texture, log_);
    release_pbo(&blend->readback, log_);
}

// The buffers again at width x height, the renderer's context current; on
// failure none are left, and the next blend tries again.
int COpenGL::remake_blend_buffers(gl_blend* blend, int width, int height) {
    release_blend_buffers(blend);
    const int result = make_blend_buffers(blend, width, height);
    if (result != JGL_OK) {
        release_blend_buffers(blend);
        blend->width = blend->height = 0;
    }
    return result;
}

void COpenGL::record_release::operator()(gl_blend* blend) const {
    {
        CMakeWGLCtx current(&renderer->wgl_);
        renderer->release_blend_buffers(blend);
    }
    delete blend;
}

namespace {

// A BGRA buffer for the frame, made before the old one goes, so a failure
// leaves the frame as it was.
bool ready_bgra_frame(video_frame* frame, CFTraceVoid& trace) {
    const int64_t stride = int64_t(frame->width) * 4, size = stride * frame->height;
    if (frame->data && frame->pixel_format == FRAME_PIXEL_BGRA && frame->stride >= stride &&
        int64_t(frame->size) >= int64_t(frame->stride) * frame->height)
        return true;
    auto* data = size <= INT32_MAX ? static_cast<uint8_t*>(JUL_Alloc(size_t(size))) : nullptr;
    if (!data) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", static_cast<long long>(size));
        return false;
    }
    JUL_Free(frame->data);
    frame->data = data;
    frame->pixel_format = FRAME_PIXEL_BGRA;
    frame->stride = int32_t(stride);
    frame->size = int32_t(size);
    return true;
}

}  // namespace

int COpenGL::do_enable_blend(d3d9_shared_surface* shared, COLORREF clrBkg, CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    if (gl_blend_)
        return JGL_ERR_BLEND_ENABLED;
    owned<gl_blend> blend = own(new_record<gl_blend>(trace));
    if (!blend)
        return JGL_ERR_OUT_OF_MEMORY;
    blend->shared = shared;
    blend->frame = shared->frame;
    blend->clrBkg = clrBkg;
    {
        // Not current past here: the composition below makes it current itself.
        CMakeWGLCtx current(&wgl_);
        if (const int code = make_blend_buffers(blend.get(), blend->frame->width, blend->frame->height))
            return code;
    }
    // The rows the software encoder reads are made and written through
    // now, before a recording starts: the first writes into fresh pages
    // cost tens of milliseconds for a 1080p picture, which the first
    // blend would pay on the decoder's thread, dropping the camera's next
    // frames and holding the recording's first picture for several slots.
    // The cameras are composed once now too, for the same reason: the
    // first drawing into the new framebuffers and the first read-back cost
    // the driver as much again as a blend.
    video_frame* frame = blend->frame;
    if (take_blend_frame(frame) == JGL_OK) {
        if (shared->source_kind == 0 && ready_bgra_frame(frame, trace))
            std::memset(frame->data, 0, size_t(frame->size));
        int composed = JGL_OK;
        update_blend(blend.get(), trace, &composed);
        release_busy_flag(frame->frame_flag);
    }
    gl_blend_ = std::move(blend);
    return JGL_OK;
}

int COpenGL::do_disable_blend() {
    CAutoLock lock(&camera_lock_);
    if (!gl_blend_)
        return JGL_ERR_BLEND_NOT_ENABLED;
    gl_blend_.reset();
    return JGL_OK;
}

bool COpenGL::holds_blend() {
    CAutoLock lock(&camera_lock_);
    return gl_blend_ != nullptr;
}

int COpenGL::do_blend(video_frame** out, CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    if (!gl_blend_)
        return JGL_ERR_BLEND_NOT_ENABLED;
    video_frame* frame = gl_blend_->frame;
    int result = take_blend_frame(frame);
    if (result != JGL_OK)
        return result;
    update_blend(gl_blend_.get(), trace, &result);
    release_busy_flag(frame->frame_flag);
    if (result == JGL_OK)
        *out = frame;
    return result;
}

void COpenGL::update_blend(gl_blend* blend, CFTraceVoid& trace, int* result) {
    constexpr const char* kName = "COpenGL::update_blend";
    video_frame* frame = blend->frame;
    const int F = frame->width, G = frame->height;
    CMakeWGLCtx current(&wgl_);
    // The encoder may have changed its frame size since blending began.
    if ((F != blend->width || G != blend->height) && (*result = remake_blend_buffers(blend, F, G)) != JGL_OK)
        return;
    clear_fbo(&blend->composed_fbo, blend->clrBkg, log_);
    compose_blend_cameras(&blend->composed_fbo, &blend->camera_fbo, F, G, PASS_BLEND, trace);
    if (gl_sink_)
        draw_sink_outputs(gl_sink_.get(), &blend->composed_fbo, &blend->snapshot_fbo, F, G, PASS_BLEND);
    const int kind = blend->shared->source_kind;
    if (kind == 1) {
        if (blend->interop_device && blend->interop_object) {
            glBindTexture(GL_TEXTURE_2D, blend->readback_texture.name);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, blend->composed_fbo.framebuffer);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, F, G);
            check_gl_error(log_, kName, __LINE__);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        return;
    }
    if (kind != 0 && kind != 2)
        return;
    if (kind == 0 && !ready_bgra_frame(frame, trace)) {
        *result = JGL_ERR_OUT_OF_MEMORY;
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, blend->composed_fbo.framebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, blend->readback.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, F, G, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    check_gl_error(log_, kName, __LINE__);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (kind == 0) {
        const auto* mapped = static_cast<const uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
        if (!mapped) {
            trace.error("glMapBuffer", "%d", last_gl_error_result());
        } else {
            for (int y = 0; y < G; ++y)
                std::memcpy(frame->data + size_t(y) * size_t(frame->stride), mapped + size_t(y) * size_t(F) * 4,
                            size_t(F) * 4);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
}
