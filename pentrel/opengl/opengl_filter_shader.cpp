#include "pentrel/opengl/opengl_filter_shader.h"

#include <algorithm>
#include <new>

#include "pentrel/opengl/auto_bind_tex.h"
#include "platform/gl/gl_context.h"

namespace {

constexpr int kHistogramId = 65535;

struct filter_program {
    shader_source_id fragment;
    const char* uniforms[2];
};

// In filter-id order: plain, emboss, negative, grayscale, black-white, beauty.
const filter_program kFilters[COpenGLFilterShader::kFilterCount] = {
    {SHADER_FSCODE, {}},
    {SHADER_FSEMBOSSCODE, {"_TextureSize"}},
    {SHADER_FSNEGATIVECODE, {}},
    {SHADER_FSGRAYSCALECODE, {}},
    {SHADER_FSBWCODE, {"_Threshold"}},
    {SHADER_FSBEAUTYCODE, {"_TextureSize", "_Intensity"}},
};

// The unit square as two triangles, texture coordinates equal to the position.
const quad kUnitSquare{{{1, 1, 1, 1, 0}, {1, 0, 1, 0, 0}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}}};

// Orthographic left 0, right 1, bottom 0, top 1, near 0, far 1, column-major.
const GLfloat kFlatMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, -1, -1, -1, 1};

GLint uniform(const program_record& record, const char* name) {
    const auto found = record.uniforms.find(name);
    return found == record.uniforms.end() ? -1 : found->second;
}

}  // namespace

COpenGLFilterShader::COpenGLFilterShader(JUL_LOG log) : COpenGLShader(log) {
    for (int id = 0; id < kFilterCount; ++id) {
        program_record& record = programs_[id];
        record.id = id;
        record.vertex = &get_shader_source(SHADER_VSCODE);
        record.fragment = &get_shader_source(kFilters[id].fragment);
        for (const char* name : kFilters[id].uniforms)
            if (name)
                record.uniforms[name] = -1;
    }
    // Black-white finds its threshold from a histogram counted on the GPU.
    programs_[4].next = new program_record;
    programs_[4].next->id = kHistogramId;
    programs_[4].next->vertex = &get_shader_source(SHADER_VSCODE);
    programs_[4].next->fragment = &get_shader_source(SHADER_FSHISTCODE);
}

COpenGLFilterShader::~COpenGLFilterShader() {
    release_filter(current_);
    for (program_record& record : programs_)
        delete record.next;
}

int COpenGLFilterShader::set_filter(int argument) {
    const int id = argument & 0xFFFF;
    if (id >= kFilterCount)
        return JGL_ERR_INVALID_FILTER;
    program_record* record = &programs_[id];
    if (id == 5)
        intensity_ = float(std::min((argument >> 16) & 0xFFFF, 100)) / 100.0f;
    if (current_ == record)
        return JGL_OK;
    release_filter(current_);
    current_ = nullptr;
    if (record->next && epoxy_has_gl_extension("GL_ARB_texture_storage") &&
        create_program(record->next) == JGL_OK && create_hist_image() != JGL_OK)
        delete_program(record->next);
    const int result = create_program(record);
    if (result != JGL_OK) {
        release_filter(record);
        return result;
    }
    current_ = record;
    return JGL_OK;
}

void COpenGLFilterShader::release_filter(program_record* record) {
    if (!record)
        return;
    delete_program(record);
    delete_hist_image();
}

int COpenGLFilterShader::create_hist_image() {
    glEnable(GL_TEXTURE_1D);
    glGenTextures(1, &hist_texture_);
    int error = int(glGetError());
    if (!error) {
        glBindTexture(GL_TEXTURE_1D, hist_texture_);
        glTexStorage1D(GL_TEXTURE_1D, 1, GL_R32UI, 256);
        error = int(glGetError());
        glBindTexture(GL_TEXTURE_1D, 0);
    }
    if (error)
        delete_hist_image();
    glDisable(GL_TEXTURE_1D);
    return error;
}

void COpenGLFilterShader::delete_hist_image() {
    if (!hist_texture_)
        return;
    glDeleteTextures(1, &hist_texture_);
    hist_texture_ = 0;
}

void COpenGLFilterShader::run_filter(const gl_texture* source, const int* /*turn_angles*/) {
    constexpr const char* kName = "COpenGLFilterShader::run_filter";
    if (!current_)
        return;
    CAutoBindTex bound(source->name, log_);
    const program_record& record = *current_;
    glUseProgram(record.program);
    glUniformMatrix4fv(record.mvp, 1, GL_FALSE, kFlatMvp);
    check_gl_error(log_, kName, __LINE__);
    glEnableVertexAttribArray(GLuint(record.position));
    glVertexAttribPointer(GLuint(record.position), 2, GL_FLOAT, GL_FALSE, sizeof(quad_vertex), &kUnitSquare[0].x);
    glEnableVertexAttribArray(GLuint(record.uv));
    glVertexAttribPointer(GLuint(record.uv), 2, GL_FLOAT, GL_FALSE, sizeof(quad_vertex), &kUnitSquare[0].u);
    glUniform1i(record.texture, 0);
    check_gl_error(log_, kName, __LINE__);
    const float size[2] = {float(source->width), float(source->height)};
    if (GLint at = uniform(record, "_TextureSize"); at != -1)
        glUniform2f(at, size[0], size[1]);
    if (GLint at = uniform(record, "_Threshold"); at != -1)
        glUniform1f(at, 128.0f / 255.0f);
    if (GLint at = uniform(record, "_Intensity"); at != -1)
        glUniform1f(at, intensity_);
    check_gl_error(log_, kName, __LINE__);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    check_gl_error(log_, kName, __LINE__);
    glDisableVertexAttribArray(GLuint(record.position));
    glDisableVertexAttribArray(GLuint(record.uv));
    glUseProgram(0);
    check_gl_error(log_, kName, __LINE__);
}
