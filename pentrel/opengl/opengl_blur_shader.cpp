/*
 * Draws a texture through a single blur program, which is built on request and kept in program_.
 * Until init_program has succeeded, run_blur returns without drawing. The base class compiles,
 * draws the unit square and deletes, and the GL context has to be current for all three.
 */
#include "pentrel/opengl/opengl_blur_shader.h"

#include "pentrel/opengl/auto_bind_tex.h"
#include "platform/gl/gl_context.h"

COpenGLBlurShader::COpenGLBlurShader(JUL_LOG log) : COpenGLShader(log) {
    program_.id = 255;
    program_.vertex = &get_shader_source(SHADER_VSBLURCODE);
    program_.fragment = &get_shader_source(SHADER_FSBLURCODE);
    // create_program looks up just the names already in this map, so a uniform left out here would
    // stay at -1 and run_blur would skip it.
    for (const char* name : {"_TextureSize", "_BlurRadius", "_RectNegate", "_BlurRect"})
        program_.uniforms[name] = -1;
}

COpenGLBlurShader::~COpenGLBlurShader() { release_program(); }

// A program already built is kept, so repeated calls cost nothing.
int COpenGLBlurShader::init_program() { return program_.program ? JGL_OK : create_program(&program_); }

void COpenGLBlurShader::release_program() { delete_program(&program_); }

void COpenGLBlurShader::run_blur(const gl_texture* source, float radius, float left, float top, float right,
                                 float bottom, bool negate) {
    constexpr const char* kName = "COpenGLBlurShader::run_blur";
    if (!program_.program)
        return;
    CAutoBindTex bound(source->name, log_);
    draw_unit_square(program_, kFlatMvp, kName, [&] {
        if (GLint at = uniform(program_, "_TextureSize"); at != -1)
            glUniform2f(at, float(source->width), float(source->height));
        if (GLint at = uniform(program_, "_BlurRadius"); at != -1)
            glUniform1f(at, radius);
        if (GLint at = uniform(program_, "_RectNegate"); at != -1)
            glUniform1i(at, negate ? 1 : 0);
        if (GLint at = uniform(program_, "_BlurRect"); at != -1)
            glUniform4f(at, left, top, right, bottom);
        check_gl_error(log_, kName, __LINE__);
    });
}
