/*
 * Draws a source texture through one of six effect programs, optionally turned in perspective.
 * set_filter builds the chosen program and makes it current_; run_filter then draws with it, and
 * draws nothing while current_ is null. Black-white takes an extra pass first: count_levels fills
 * a 256-entry texture on the GPU, and histogram_threshold turns the counts into the cut between
 * black and white. One filter's programs and the histogram texture are held at a time, so changing
 * the filter releases the old ones first. Building, drawing and releasing need the GL context
 * current.
 */
#include "pentrel/opengl/opengl_filter_shader.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "common/numeric.h"
#include "pentrel/opengl/auto_bind_tex.h"
#include "platform/gl/gl_context.h"

namespace {

constexpr int kHistogramId = 65535;

// Unused uniform slots are null, and the constructor skips them.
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

// The turned picture's matrix: the square stretched to the source's aspect,
// turned about the horizontal axis, then the vertical one, each about the
// edge that stays put, and seen in perspective so that it fills the height.
glm::mat4 turned_mvp(const int* turn_angles, float aspect, float half_angle_tangent) {
    // Each glm call multiplies on the right, so a vertex meets these steps from the bottom up:
    // first the turn by the second angle, then the turn by the first, and the stretch to the
    // aspect last.
    glm::mat4 m(1.0f);
    m = glm::translate(m, glm::vec3(0.5f, 0.5f, 0));
    m = glm::scale(m, glm::vec3(aspect, 1, 1));
    m = glm::translate(m, glm::vec3(-0.5f, -0.5f, 0));
    const float a0 = float(turn_angles[0]), a1 = float(turn_angles[1]);
    // The sign picks the edge that stays: x = 1 for a negative angle, x = 0 otherwise. The free
    // edge swings towards the eye either way. With 30 degrees, the point x = 1 moves to x = 0.866,
    // z = 0.5 before the stretch.
    if (a0 < 0) {
        m = glm::translate(m, glm::vec3(1, 0, 0));
        m = glm::rotate(m, glm::radians(-a0), glm::vec3(0, 1, 0));
        m = glm::translate(m, glm::vec3(-1, 0, 0));
    } else {
        m = glm::rotate(m, glm::radians(-a0), glm::vec3(0, 1, 0));
    }
    // The same rule upright: a negative angle holds y = 0, any other holds y = 1.
    if (a1 < 0) {
        m = glm::rotate(m, glm::radians(-a1), glm::vec3(1, 0, 0));
    } else {
        m = glm::translate(m, glm::vec3(0, 1, 0));
        m = glm::rotate(m, glm::radians(-a1), glm::vec3(1, 0, 0));
        m = glm::translate(m, glm::vec3(0, -1, 0));
    }
    // With a tangent of about 0.414 the eye stands about 1.207 from the picture's plane, where the
    // 45 degree view below is exactly 1 unit high. An unturned picture therefore fills the
    // viewport, and a change to either angle must be made to both.
    const glm::mat4 v = glm::lookAt(glm::vec3(0.5f, 0.5f, 0.5f / half_angle_tangent), glm::vec3(0.5f, 0.5f, 0),
                                    glm::vec3(0, 1, 0));
    const glm::mat4 p = glm::perspective(glm::radians(45.0f), aspect, 0.0f, 1.0f);
    return p * v * m;
}

}  // namespace

// Just fills in the records; compiling waits for set_filter. The names stored with -1 are the ones
// create_program will look up later.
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
    // delete_program walks the next links, so the GL programs must go before the linked records
    // are freed.
    release_filter(current_);
    for (program_record& record : programs_)
        delete record.next;
}

// An unknown id returns before anything is touched, so the filter in use stays. A failed build, by
// contrast, leaves no current filter. For example 0x00500005 selects filter 5 with 0x50 = 80
// percent, an intensity of 0.8; percentages above 100 count as 100.
int COpenGLFilterShader::set_filter(int argument) {
    const int id = argument & 0xFFFF;
    if (id >= kFilterCount)
        return JGL_ERR_INVALID_FILTER;
    program_record* record = &programs_[id];
    // Set ahead of the early return below, so that a new intensity for the filter already in use
    // takes effect without a rebuild.
    if (id == 5)
        intensity_ = float(std::min((argument >> 16) & 0xFFFF, 100)) / 100.0f;
    if (current_ == record)
        return JGL_OK;
    release_filter(current_);
    current_ = nullptr;
    // The histogram is optional. If the extension, its program or its texture is missing, its
    // program stays 0, count_levels reports false and black-white still works with the fixed
    // threshold.
    if (record->next && epoxy_has_gl_extension("GL_ARB_texture_storage") &&
        create_program(record->next) == JGL_OK && create_hist_image() != JGL_OK)
        delete_program(record->next);
    const int result = create_program(record);
    if (result != JGL_OK) {
        // Also drops the histogram program and texture that may have been made just above.
        release_filter(record);
        return result;
    }
    current_ = record;
    return JGL_OK;
}

// Accepts null. current_ is left as it is, so set_filter resets that pointer itself.
void COpenGLFilterShader::release_filter(program_record* record) {
    if (!record)
        return;
    delete_program(record);
    delete_hist_image();
}

// Makes 256 unsigned 32-bit counters, one per level. Returns the GL error number, 0 for success,
// and keeps no texture after a failure.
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

bool COpenGLFilterShader::count_levels(const gl_texture* source, GLuint counts[256]) {
    constexpr const char* kName = "COpenGLFilterShader::run_filter";
    const program_record* histogram = current_ ? current_->next : nullptr;
    if (!histogram || !histogram->program || !hist_texture_)
        return false;
    static const GLuint kZeros[256] = {};
    CAutoBindTex bound(source->name, log_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_1D, hist_texture_);
    // Counts from the previous frame are still in the texture, so they are zeroed before each
    // counting draw.
    glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 256, GL_RED_INTEGER, GL_UNSIGNED_INT, kZeros);
    glBindImageTexture(1, hist_texture_, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
    glActiveTexture(GL_TEXTURE0);
    check_gl_error(log_, kName, __LINE__);
    // The counting draw writes no colour.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    draw_unit_square(*histogram, kFlatMvp, kName, [] {});
    // Without this the filter's own draw, which comes next, would write nothing either.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The atomic counts must land before they are read back.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    // glGetTexImage reads from the active unit, and the counters are bound to unit 1. Unit 0 is
    // made active again afterwards because the shaders sample their source there.
    glActiveTexture(GL_TEXTURE1);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, counts);
    glBindTexture(GL_TEXTURE_1D, 0);
    glActiveTexture(GL_TEXTURE0);
    check_gl_error(log_, kName, __LINE__);
    return true;
}

// Otsu's threshold over the counted levels, as the lowest level drawn white;
// 128 when nothing could be counted.
float COpenGLFilterShader::histogram_threshold(const gl_texture* source) {
    GLuint counts[256] = {};
    if (!count_levels(source, counts))
        return 128.0f;
    float p[256];
    // Counts become shares of the picture: 20736 of the 2073600 texels in a 1920 x 1080 source
    // give 0.01. An empty source gives zeros instead of a division by zero.
    const double texels = double(source->width) * double(source->height);
    for (int i = 0; i < 256; ++i)
        p[i] = texels > 0 ? float(double(counts[i]) / texels) : 0.0f;
    // Otsu's level ends the dark class, so white starts one level above it.
    return float(otsu_threshold(p)) + 1.0f;
}

void COpenGLFilterShader::run_filter(const gl_texture* source, const int* turn_angles) {
    constexpr const char* kName = "COpenGLFilterShader::run_filter";
    if (!current_)
        return;
    // Counting is a complete draw with its own program, so it has to finish before the filter's
    // draw is set up. Filters without a histogram record get 128 at once.
    const float threshold = histogram_threshold(source);
    CAutoBindTex bound(source->name, log_);
    glm::mat4 mvp = glm::make_mat4(kFlatMvp);
    // Without angles, or with a source of no height, whose aspect could not be computed, the flat
    // matrix stays.
    if (turn_angles && (turn_angles[0] || turn_angles[1]) && source->height > 0)
        mvp = turned_mvp(turn_angles, float(source->width) / float(source->height), half_angle_tangent_);
    const program_record& record = *current_;
    draw_unit_square(record, glm::value_ptr(mvp), kName, [&] {
        if (GLint at = uniform(record, "_TextureSize"); at != -1)
            glUniform2f(at, float(source->width), float(source->height));
        // The level becomes a fraction of 255: an Otsu level of 99 gives 100 and so 0.392, and the
        // fallback of 128 gives 0.502.
        if (GLint at = uniform(record, "_Threshold"); at != -1)
            glUniform1f(at, threshold / 255.0f);
        if (GLint at = uniform(record, "_Intensity"); at != -1)
            glUniform1f(at, intensity_);
        check_gl_error(log_, kName, __LINE__);
    });
}
