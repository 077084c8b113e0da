// Textures, framebuffers and pixel buffers, and the GL errors their creation
// reports as result codes.
#include "common/trace.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"

// Creates, clears and frees the GL objects the renderer draws with: textures, framebuffers with a
// colour texture, and pixel buffers. A creation function drains old errors before a call whose
// failure matters and then reads glGetError once, so its result code speaks of that call alone. A
// failed creation and a release both set the name to 0, and the release functions pass over a 0
// name, so they can run on half-made or already released objects. create_fbo gets its texture from
// create_texture and undoes a failure through release_fbo. The owning GL context must be current
// throughout.
void COpenGL::drain_gl_errors() {
    // GL can hold several error flags at once and each glGetError clears only one, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
}

int COpenGL::gl_error_to_result(GLenum error) {
    switch (error) {
    case GL_NO_ERROR: return JGL_OK;
    case GL_INVALID_ENUM: return JGL_ERR_GL_INVALID_ENUM;
    case GL_INVALID_VALUE: return JGL_ERR_GL_INVALID_VALUE;
    // Both errors share one result code; only the log line tells them apart.
    case GL_INVALID_OPERATION:
    case GL_INVALID_FRAMEBUFFER_OPERATION: return JGL_ERR_GL_INVALID_OPERATION;
    case GL_STACK_OVERFLOW: return JGL_ERR_GL_STACK_OVERFLOW;
    case GL_STACK_UNDERFLOW: return JGL_ERR_GL_STACK_UNDERFLOW;
    case GL_OUT_OF_MEMORY: return JGL_ERR_OUT_OF_MEMORY;
    default: return JGL_ERR_GL_OTHER;
    }
}

// Reading clears the error, so a second call straight after does not report it again.
int COpenGL::last_gl_error_result() { return gl_error_to_result(glGetError()); }

void COpenGL::log_gl_error(JUL_LOG log, const char* function, int line, GLenum error) {
    const char* name = error == GL_INVALID_FRAMEBUFFER_OPERATION ? "GL_INVALID_FRAMEBUFFER_OPERATION"
                                                                   : classic_gl_error_name(error);
    // An error without a name is logged in hex, and GL_NO_ERROR without one logs nothing, so
    // callers need not test the error first.
    if (name)
        JUL_Log_PrintA(log, LOG_LEVEL_WARNING, "%s(%d): %s", function, line, name);
    else if (error != GL_NO_ERROR)
        JUL_Log_PrintA(log, LOG_LEVEL_WARNING, "%s(%d): GL_ERROR(0x%X)", function, line, unsigned(error));
}

namespace {

// Reads the error of the call just made; logs and maps it.
int creation_result(JUL_LOG log, const char* function, int line) {
    // Read once into a local, because the log and the result both need it and glGetError would not
    // return it twice.
    const GLenum error = glGetError();
    COpenGL::log_gl_error(log, function, line, error);
    return COpenGL::gl_error_to_result(error);
}

}  // namespace

int COpenGL::create_texture(gl_texture* texture, JUL_LOG log) {
    constexpr const char* kName = "COpenGL::create_texture";
    glEnable(GL_TEXTURE_2D);
    check_gl_error(log, kName, __LINE__);
    drain_gl_errors();
    glGenTextures(1, &texture->name);
    int result = creation_result(log, kName, __LINE__);
    if (result != JGL_OK) {
        texture->name = 0;
        return result;
    }
    glBindTexture(GL_TEXTURE_2D, texture->name);
    check_gl_error(log, kName, __LINE__);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's default minifying filter wants mipmaps; only level 0 is filled here, so without this
    // line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    check_gl_error(log, kName, __LINE__);
    drain_gl_errors();
    // Null pixels reserve storage with undefined contents. No pixel unpack buffer may be bound
    // here, or GL would take the pointer as an offset into it.
    glTexImage2D(GL_TEXTURE_2D, 0, texture->internal_format, texture->width, texture->height, 0, texture->format,
                 GL_UNSIGNED_BYTE, texture->pixels);
    result = creation_result(log, kName, __LINE__);
    if (result != JGL_OK) {
        glDeleteTextures(1, &texture->name);
        texture->name = 0;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    check_gl_error(log, kName, __LINE__);
    return result;
}

int COpenGL::create_fbo(gl_fbo* fbo, JUL_LOG log) {
    constexpr const char* kName = "COpenGL::create_fbo";
    drain_gl_errors();
    glGenFramebuffers(1, &fbo->framebuffer);
    int result = creation_result(log, kName, __LINE__);
    if (result != JGL_OK) {
        fbo->framebuffer = 0;
        return result;
    }
    // Only kind 0 owns a colour texture; release_fbo makes the same test before it deletes one.
    if (fbo->kind == 0) {
        result = create_texture(&fbo->texture, log);
        if (result == JGL_OK) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo->framebuffer);
            check_gl_error(log, kName, __LINE__);
            drain_gl_errors();
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo->texture.name, 0);
            result = creation_result(log, kName, __LINE__);
        }
    }
    if (result == JGL_OK) {
        // Bound again because the branch above binds it only for kind 0.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo->framebuffer);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            JUL_Log_PrintA(log, LOG_LEVEL_WARNING, "%s(%d): glCheckFramebufferStatus(): 0x%X", kName, __LINE__,
                           unsigned(status));
            result = JGL_ERR_GL_OTHER;
        }
    }
    // GL_FRAMEBUFFER sets the draw and read bindings together, so both are 0 afterwards; whatever
    // the caller had bound is not restored.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log, kName, __LINE__);
    // Runs after the unbinding and covers each stage of failure: a texture that was never made has
    // name 0 and is skipped.
    if (result != JGL_OK)
        release_fbo(fbo, log);
    return result;
}

void COpenGL::clear_fbo(gl_fbo* fbo, uint32_t color, JUL_LOG log) {
    if (!fbo || !fbo->framebuffer)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo->framebuffer);
    check_gl_error(log, "COpenGL::clear_fbo", __LINE__);
    clear_color(color, 0.0f);
    // glClear ignores the viewport but obeys the scissor box, so the whole buffer is cleared only
    // while the scissor test is off.
    glClear(GL_COLOR_BUFFER_BIT);
    check_gl_error(log, "COpenGL::clear_fbo", __LINE__);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    check_gl_error(log, "COpenGL::clear_fbo", __LINE__);
}

void COpenGL::release_fbo(gl_fbo* fbo, JUL_LOG log) {
    if (!fbo)
        return;
    if (fbo->kind == 0 && fbo->texture.name) {
        glDeleteTextures(1, &fbo->texture.name);
        check_gl_error(log, "COpenGL::release_fbo", __LINE__);
        fbo->texture.name = 0;
    }
    if (fbo->framebuffer) {
        glDeleteFramebuffers(1, &fbo->framebuffer);
        check_gl_error(log, "COpenGL::release_fbo", __LINE__);
        fbo->framebuffer = 0;
    }
}

int COpenGL::create_pbo(gl_pbo* pbo, JUL_LOG log) {
    constexpr const char* kName = "COpenGL::create_pbo";
    drain_gl_errors();
    glGenBuffers(1, &pbo->name);
    int result = creation_result(log, kName, __LINE__);
    if (result != JGL_OK) {
        pbo->name = 0;
        return result;
    }
    glBindBuffer(pbo->target, pbo->name);
    check_gl_error(log, kName, __LINE__);
    drain_gl_errors();
    // The product is worked out in GLsizeiptr rather than int; a stride of 7680 and 1080 rows give
    // 8,294,400 bytes. Null reserves the storage without filling it.
    glBufferData(pbo->target, GLsizeiptr(pbo->stride) * pbo->height, nullptr, GL_STREAM_COPY);
    result = creation_result(log, kName, __LINE__);
    if (result != JGL_OK) {
        glDeleteBuffers(1, &pbo->name);
        pbo->name = 0;
    }
    // A pixel buffer left bound would turn the pointers of later glReadPixels or glTexImage2D
    // calls into offsets within it.
    glBindBuffer(pbo->target, 0);
    check_gl_error(log, kName, __LINE__);
    return result;
}

void COpenGL::release_pbo(gl_pbo* pbo, JUL_LOG log) {
    if (!pbo || !pbo->name)
        return;
    glDeleteBuffers(1, &pbo->name);
    check_gl_error(log, "COpenGL::release_pbo", __LINE__);
    pbo->name = 0;
}

void COpenGL::release_texture(gl_texture* texture, JUL_LOG log) {
    if (!texture || !texture->name)
        return;
    glDeleteTextures(1, &texture->name);
    check_gl_error(log, "COpenGL::release_texture", __LINE__);
    texture->name = 0;
}
