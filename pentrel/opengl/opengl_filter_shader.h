// A camera's colour effect: the frame texture drawn through the selected
// filter program into the camera's frame framebuffer.
#pragma once
#include <cmath>

#include "pentrel/opengl/gl_records.h"
#include "pentrel/opengl/opengl_shader.h"

class COpenGLFilterShader : public COpenGLShader {
public:
    static constexpr int kFilterCount = 6;

    explicit COpenGLFilterShader(JUL_LOG log);
    ~COpenGLFilterShader() override;

    // Low 16 bits the filter id, high 16 bits the beauty intensity in percent.
    // 0, 49 for an unknown id, or the build's result.
    int set_filter(int argument);
    // Draws the source over the bound framebuffer's viewport.
    void run_filter(const gl_texture* source, const int* turn_angles);
    void release_filter(program_record* record);
    int create_hist_image();
    // The source's texels per luma level, counted on the GPU; false without
    // the black-white filter's histogram program.
    bool count_levels(const gl_texture* source, GLuint counts[256]);
    const program_record* current() const { return current_; }
    void delete_hist_image();

private:
    float histogram_threshold(const gl_texture* source);

    program_record programs_[kFilterCount];
    program_record* current_ = nullptr;
    float intensity_ = 0.5f;
    GLuint hist_texture_ = 0;
    float half_angle_tangent_ = std::tan(0.5f * 45.0f * 0.0174533f);
};
