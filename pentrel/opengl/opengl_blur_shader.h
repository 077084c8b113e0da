// A camera's blur: a 3 x 3 Gaussian whose taps lie 0.3 x radius texels
// apart, inside a rectangle or everywhere outside it.
#pragma once
#include "pentrel/opengl/gl_records.h"
#include "pentrel/opengl/opengl_shader.h"

class COpenGLBlurShader : public COpenGLShader {
public:
    explicit COpenGLBlurShader(JUL_LOG log);
    ~COpenGLBlurShader() override;

    // 0 when the program is there, else the build's result.
    int init_program();
    void release_program();
    // Draws the source over the viewport; the rectangle is in fractions of
    // the target, its top at the target's first row.
    void run_blur(const gl_texture* source, float radius, float left, float top, float right, float bottom,
                  bool negate);

private:
    program_record program_;
};
