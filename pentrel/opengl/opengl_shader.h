// GLSL programs built from the library's shader sources: the base of the
// filter and blur shaders.
#pragma once
#include <epoxy/gl.h>

#include <map>
#include <string>

#include "harnet.h"
#include "pentrel/shaders/shader_sources.h"

struct program_record {
    int id = 0;           // filter id, 255 the blur, 65535 the histogram
    GLuint program = 0;   // 0 while not built
    GLint mvp = -1;       // "_MVP"
    GLint texture = -1;   // "_TextureId"
    GLint position = -1;  // attribute "_TextureXY"
    GLint uv = -1;        // attribute "_TextureUV"
    std::map<std::string, GLint> uniforms;  // further uniforms, -1 until built
    const shader_source* vertex = nullptr;
    const shader_source* fragment = nullptr;
    program_record* next = nullptr;  // built and deleted with this one; owned by the shader
};

class COpenGLShader {
public:
    explicit COpenGLShader(JUL_LOG log);
    virtual ~COpenGLShader();
    COpenGLShader(const COpenGLShader&) = delete;
    COpenGLShader& operator=(const COpenGLShader&) = delete;

    // 0, 2 (a source is missing), 10, 11 (compile), 12 or 13 (link).
    int create_program(program_record* record);
    void delete_program(program_record* record);
    int create_shader(GLenum type, const char* text, GLuint* shader);
    void delete_shader(GLuint* shader);
    // Logs the compiler's (GL_COMPILE_STATUS) or linker's (GL_LINK_STATUS) message.
    void print_info_log(GLenum which, GLuint object);

protected:
    // The orthographic matrix that maps the unit square onto the viewport.
    static const GLfloat kFlatMvp[16];
    // A further uniform's location from the record's map, -1 when unknown.
    static GLint uniform(const program_record& record, const char* name);
    // Draws the unit square, texture coordinates equal to the position,
    // through the record's program with the texture on unit 0; `set_uniforms`
    // runs with the program in use, before the drawing.
    template <typename SetUniforms>
    void draw_unit_square(const program_record& record, const GLfloat* mvp, const char* function,
                          SetUniforms&& set_uniforms) {
        use_unit_square(record, mvp, function);
        set_uniforms();
        finish_unit_square(record, function);
    }

    JUL_LOG log_;

private:
    void use_unit_square(const program_record& record, const GLfloat* mvp, const char* function);
    void finish_unit_square(const program_record& record, const char* function);
};
