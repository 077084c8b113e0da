/*
 * Compiles and links shader programs and draws a unit square through them for the effect classes
 * built on this one. create_program fills a program_record with the program and its locations,
 * use_unit_square and finish_unit_square read that record around a draw, and delete_program marks
 * it unbuilt again. A draw needs a successful create_program first, and the two square calls
 * belong together in that order. The GL objects live in the current context, so it must be current
 * throughout.
 */
#include "pentrel/opengl/opengl_shader.h"

#include "pentrel.h"
#include "pentrel/opengl/gl_records.h"
#include "platform/gl/gl_context.h"

namespace {

// The unit square as two triangles, texture coordinates equal to the position.
const quad kUnitSquare{{{1, 1, 1, 1, 0}, {1, 0, 1, 0, 0}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}}};

}  // namespace

// Orthographic left 0, right 1, bottom 0, top 1, near 0, far 1, column-major.
const GLfloat COpenGLShader::kFlatMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, -1, -1, -1, 1};

// -1 stands both for a name the record never listed and for one the linked program does not use,
// so callers need just one test before setting a value.
GLint COpenGLShader::uniform(const program_record& record, const char* name) {
    const auto found = record.uniforms.find(name);
    return found == record.uniforms.end() ? -1 : found->second;
}

void COpenGLShader::use_unit_square(const program_record& record, const GLfloat* mvp, const char* function) {
    glUseProgram(record.program);
    glUniformMatrix4fv(record.mvp, 1, GL_FALSE, mvp);
    check_gl_error(log_, function, __LINE__);
    glEnableVertexAttribArray(GLuint(record.position));
    // The pointer is an address in client memory, so no buffer may be bound to GL_ARRAY_BUFFER, or
    // GL would take it for an offset. GL reads the vertices at the draw call, which is fine for a
    // constant that outlives it.
    glVertexAttribPointer(GLuint(record.position), 2, GL_FLOAT, GL_FALSE, sizeof(quad_vertex), &kUnitSquare[0].x);
    glEnableVertexAttribArray(GLuint(record.uv));
    glVertexAttribPointer(GLuint(record.uv), 2, GL_FLOAT, GL_FALSE, sizeof(quad_vertex), &kUnitSquare[0].u);
    glUniform1i(record.texture, 0);
    check_gl_error(log_, function, __LINE__);
}

// Draws the two triangles, then turns off the arrays and the program, so that later fixed-function
// drawing, such as the window pass, is not affected by them.
void COpenGLShader::finish_unit_square(const program_record& record, const char* function) {
    glDrawArrays(GL_TRIANGLES, 0, 6);
    check_gl_error(log_, function, __LINE__);
    glDisableVertexAttribArray(GLuint(record.position));
    glDisableVertexAttribArray(GLuint(record.uv));
    glUseProgram(0);
    check_gl_error(log_, function, __LINE__);
}

COpenGLShader::COpenGLShader(JUL_LOG log) : log_(log) {}

COpenGLShader::~COpenGLShader() = default;

// On success the caller owns the shader. After a failed compile the handle is back at 0; for null
// text it is not written, so callers start it at 0.
int COpenGLShader::create_shader(GLenum type, const char* text, GLuint* shader) {
    if (!text)
        return JGL_ERR_NULL_POINTER;
    *shader = glCreateShader(type);
    if (!*shader)
        return JGL_ERR_SHADER_CREATE;
    glShaderSource(*shader, 1, &text, nullptr);
    check_gl_error(log_, "COpenGLShader::create_shader", __LINE__);
    glCompileShader(*shader);
    check_gl_error(log_, "COpenGLShader::create_shader", __LINE__);
    GLint status = 1;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    check_gl_error(log_, "COpenGLShader::create_shader", __LINE__);
    if (status == 1)
        return JGL_OK;
    // The log belongs to the shader object and must be read before the object is deleted.
    print_info_log(GL_COMPILE_STATUS, *shader);
    delete_shader(shader);
    return JGL_ERR_SHADER_COMPILE;
}

void COpenGLShader::delete_shader(GLuint* shader) {
    if (!*shader)
        return;
    glDeleteShader(*shader);
    check_gl_error(log_, "COpenGLShader::delete_shader", __LINE__);
    *shader = 0;
}

namespace {

// A missing source becomes null text, which create_shader reports as JGL_ERR_NULL_POINTER.
const char* text_of(const shader_source* source) { return source ? source->text : nullptr; }

}  // namespace

// Each step runs only if the ones before it succeeded, and the record is written only after a good
// link. A program already in the record is overwritten, not deleted, so callers build only into a
// record whose program is 0.
int COpenGLShader::create_program(program_record* record) {
    GLuint vertex = 0, fragment = 0;
    int result = create_shader(GL_VERTEX_SHADER, text_of(record->vertex), &vertex);
    if (result == JGL_OK)
        result = create_shader(GL_FRAGMENT_SHADER, text_of(record->fragment), &fragment);
    GLuint program = 0;
    if (result == JGL_OK && !(program = glCreateProgram()))
        result = JGL_ERR_PROGRAM_CREATE;
    if (result == JGL_OK) {
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        // The linked program keeps its own executable. Detaching lets the deletes at the end free
        // the shaders at once; while attached they would only be marked for deletion.
        glDetachShader(program, vertex);
        glDetachShader(program, fragment);
        check_gl_error(log_, "COpenGLShader::create_program", __LINE__);
        GLint status = 1;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != 1) {
            result = JGL_ERR_PROGRAM_LINK;
            print_info_log(GL_LINK_STATUS, program);
            glDeleteProgram(program);
        }
    }
    if (result == JGL_OK) {
        record->program = program;
        record->mvp = glGetUniformLocation(program, "_MVP");
        record->texture = glGetUniformLocation(program, "_TextureId");
        record->position = glGetAttribLocation(program, "_TextureXY");
        record->uv = glGetAttribLocation(program, "_TextureUV");
        // Just the names put in the map beforehand are looked up; one the linker dropped gets -1.
        for (auto& [name, location] : record->uniforms)
            location = glGetUniformLocation(program, name.c_str());
        check_gl_error(log_, "COpenGLShader::create_program", __LINE__);
    }
    // Reached on success and failure alike; a handle still at 0 is skipped.
    delete_shader(&vertex);
    delete_shader(&fragment);
    return result;
}

// Follows the next links, so a filter's histogram program goes with it. The records themselves
// stay, and their zeroed program makes a second call harmless and a rebuild possible.
void COpenGLShader::delete_program(program_record* record) {
    for (; record; record = record->next) {
        if (!record->program)
            continue;
        glDeleteProgram(record->program);
        check_gl_error(log_, "COpenGLShader::delete_program", __LINE__);
        record->program = 0;
    }
}

// The status name tells which kind of object was passed; any other value is ignored. An empty log
// or a failed allocation prints nothing, and the caller still returns its own error.
void COpenGLShader::print_info_log(GLenum which, GLuint object) {
    const bool shader = which == GL_COMPILE_STATUS;
    if (!shader && which != GL_LINK_STATUS)
        return;
    GLint length = 0;
    if (shader)
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return;
    auto* text = static_cast<char*>(JUL_Alloc(size_t(length) + 1));
    if (!text)
        return;
    if (shader)
        glGetShaderInfoLog(object, length, nullptr, text);
    else
        glGetProgramInfoLog(object, length, nullptr, text);
    JUL_Log_PrintA(log_, LOG_LEVEL_WARNING, "%s: %s", shader ? "compile error" : "link error", text);
    JUL_Free(text);
}
