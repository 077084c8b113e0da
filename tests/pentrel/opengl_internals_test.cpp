// The OpenGL renderer's building blocks on a context of their own: buffer
// records, GL errors as result codes, quads and shader programs.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <regex>
#include <vector>

#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"
#include "pentrel/opengl/opengl_shader.h"
#include "platform/gl/gl_context.h"
#include "tests/pentrel/gl_context_fixture.h"

// These tests drive the renderer's lower layers directly, without a camera or renderer handle.
// Framebuffer and buffer records are created, read back through plain GL calls and released, and a
// failure has to show both as a result code and as a log line. The quad test is pure arithmetic
// and needs no context. The shader tests swap the library's shared source table for one of their
// own, build programs from it by slot and put the shipped table back afterwards.
extern const embedded_resource pentrel_shader_resources[];

namespace {

// Describes the texture only and leaves the framebuffer name at 0, so a test can tell from the
// record whether create_fbo filled it in or cleaned up after a failure.
gl_fbo texture_fbo(int width, int height) {
    gl_fbo fbo{};
    fbo.texture = gl_texture{GL_RGBA, GL_BGRA, width, height, nullptr, 0};
    return fbo;
}

TEST_F(OpenGLInternals, FramebufferCreationFailsCleanly) {
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // One texel over the driver's limit makes GL itself reject the texture, so this failure comes
    // before any completeness check.
    gl_fbo wide = texture_fbo(max + 1, 4);
    EXPECT_EQ(COpenGL::create_fbo(&wide, log_), 5);  // GL_INVALID_VALUE
    EXPECT_EQ(wide.framebuffer, 0u);
    EXPECT_EQ(wide.texture.name, 0u);
    // GL accepts a 0 x 0 texture without an error. The failure appears only when the framebuffer's
    // status is checked, hence a different code from the case above.
    gl_fbo empty = texture_fbo(0, 0);
    EXPECT_EQ(COpenGL::create_fbo(&empty, log_), 9);  // incomplete
    EXPECT_EQ(empty.framebuffer, 0u);
    EXPECT_EQ(empty.texture.name, 0u);

    gl_fbo fine = texture_fbo(4, 2);
    ASSERT_EQ(COpenGL::create_fbo(&fine, log_), 0);
    // The name is copied out before the release so that GL can still be asked about it afterwards.
    const GLuint texture = fine.texture.name;
    COpenGL::release_fbo(&fine, log_);
    EXPECT_FALSE(glIsTexture(texture));
    COpenGL::release_fbo(&fine, log_);  // nothing left to delete
    COpenGL::release_fbo(nullptr, log_);

    const auto lines = log_lines();
    EXPECT_TRUE(any_matches(lines, "W COpenGL::create_texture\\([0-9]+\\): GL_INVALID_VALUE"));
    // Only the leading 0x8C is fixed, so the test does not depend on which incomplete status the
    // driver picks.
    EXPECT_TRUE(any_matches(lines, "W COpenGL::create_fbo\\([0-9]+\\): glCheckFramebufferStatus\\(\\): 0x8C[0-9A-F]{2}"));
}

TEST_F(OpenGLInternals, ClearLeavesAlphaZero) {
    gl_fbo fbo = texture_fbo(2, 2);
    ASSERT_EQ(COpenGL::create_fbo(&fbo, log_), 0);
    // Red sits in the lowest byte of the colour: 0x00FF0000 clears to blue. The last case sets the
    // top byte to 0xFF and still expects alpha 0. Channels are only 0 or 1, so the floats can be
    // compared exactly.
    const struct {
        uint32_t color;
        std::array<float, 4> rgba;
    } cases[] = {{0x0000FF00, {0, 1, 0, 0}}, {0x00FF0000, {0, 0, 1, 0}}, {0xFF0000FF, {1, 0, 0, 0}}};
    for (const auto& c : cases) {
        COpenGL::clear_fbo(&fbo, c.color, log_);
        std::array<float, 4> pixel{};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo.framebuffer);
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(pixel, c.rgba) << std::hex << c.color;
    }
    COpenGL::release_fbo(&fbo, log_);
}

TEST_F(OpenGLInternals, PixelBufferHoldsStrideTimesHeight) {
    // 641 pixels of 4 bytes make a stride of 2564, and three rows need 7692 bytes. The size is
    // read back from GL rather than from the record.
    gl_pbo pbo{641, 3, 2564, GL_PIXEL_UNPACK_BUFFER, 0};
    ASSERT_EQ(COpenGL::create_pbo(&pbo, log_), 0);
    GLint size = 0;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo.name);
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    EXPECT_EQ(size, 2564 * 3);
    COpenGL::release_pbo(&pbo, log_);
    EXPECT_EQ(pbo.name, 0u);
}

TEST_F(OpenGLInternals, GlErrorsAsResultsAndLogLines) {
    // Both invalid-operation errors share result 6, and a code GL does not define falls back to 9
    // with its hexadecimal value in the line.
    const struct {
        GLenum error;
        int result;
        const char* line;
    } cases[] = {
        {GL_NO_ERROR, 0, nullptr},
        {GL_INVALID_ENUM, 4, "W f(1): GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, 5, "W f(1): GL_INVALID_VALUE"},
        {GL_INVALID_OPERATION, 6, "W f(1): GL_INVALID_OPERATION"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, 6, "W f(1): GL_INVALID_FRAMEBUFFER_OPERATION"},
        {GL_STACK_OVERFLOW, 7, "W f(1): GL_STACK_OVERFLOW"},
        {GL_STACK_UNDERFLOW, 8, "W f(1): GL_STACK_UNDERFLOW"},
        {GL_OUT_OF_MEMORY, 3, "W f(1): GL_OUT_OF_MEMORY"},
        {0x1234, 9, "W f(1): GL_ERROR(0x1234)"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(COpenGL::gl_error_to_result(c.error), c.result) << c.error;
        COpenGL::log_gl_error(log_, "f", 1, c.error);
        if (c.line)
            expected.push_back(c.line);
    }
    // The whole log is compared, so a line written for GL_NO_ERROR would fail the test too.
    EXPECT_EQ(log_lines(), expected);
}

TEST(OpenGLQuad, TurnsAndFlipsPlaceTheTextureCorners) {
    // A 40 x 30 rectangle in a box from (10, 20).
    quad q = plain_quad(1, 1);
    // After the angle and the flips come the box's left, top, right and bottom edges, then the
    // size before turning. Here 10 + 40 = 50 and 20 + 30 = 50, so the picture fills the box
    // exactly.
    make_rotated_quad(0, 0, 10, 20, 50, 50, 40, 30, &q);
    EXPECT_EQ(std::pair(q[0].x, q[0].y), std::pair(10.0f, 20.0f));
    EXPECT_EQ(std::pair(q[1].x, q[1].y), std::pair(10.0f, 50.0f));
    EXPECT_EQ(std::pair(q[2].x, q[2].y), std::pair(50.0f, 20.0f));
    EXPECT_EQ(std::pair(q[5].x, q[5].y), std::pair(50.0f, 50.0f));
    EXPECT_EQ(std::pair(q[3].x, q[4].y), std::pair(q[1].x, q[2].y));

    q = plain_quad(1, 1);
    // About the box's centre (25, 40) the top-left corner lies at (-20, -15). A clockwise quarter
    // turn takes it to (15, -20), which is (40, 20) on screen.
    make_rotated_quad(90, 0, 10, 20, 40, 60, 40, 30, &q);  // the box is 30 x 40 now
    EXPECT_EQ(std::pair(q[0].x, q[0].y), std::pair(40.0f, 20.0f));  // top-left of the texture at the top right
    EXPECT_EQ(std::pair(q[5].x, q[5].y), std::pair(10.0f, 60.0f));

    q = plain_quad(1, 1);
    make_rotated_quad(0, 3, 0, 0, 4, 4, 4, 4, &q);  // both flips: a half turn of the texture
    EXPECT_EQ(std::pair(q[0].u, q[0].v), std::pair(1.0f, 1.0f));
    EXPECT_EQ(std::pair(q[5].u, q[5].v), std::pair(0.0f, 0.0f));
    EXPECT_EQ(std::pair(q[2].u, q[2].v), std::pair(0.0f, 1.0f));
    EXPECT_EQ(std::pair(q[4].u, q[4].v), std::pair(q[2].u, q[2].v));
}

// Each test loads the sources from a table of its own; the library's own load
// at attach counts as one user.
class ShaderPrograms : public OpenGLInternals {
protected:
    void SetUp() override {
        OpenGLInternals::SetUp();
        // Drops the load made at attach, so that the table a test loads next is the one in use.
        free_shader_sources();
    }
    void TearDown() override {
        // Gives back the test's one load before restoring the shipped sources. A test must
        // therefore load exactly once, or the user count is off for the tests after it.
        free_shader_sources();
        load_shader_sources();
        OpenGLInternals::TearDown();
    }
    int build(shader_source_id vertex, shader_source_id fragment, program_record* record) {
        record->vertex = &get_shader_source(vertex);
        record->fragment = &get_shader_source(fragment);
        return shader_.create_program(record);
    }
    COpenGLShader shader_{nullptr};
};

TEST_F(ShaderPrograms, LoadingStopsAtAMissingSourceAndItsProgramsGiveTwo) {
    std::vector<embedded_resource> table;
    for (const embedded_resource* r = pentrel_shader_resources; r->name; ++r)
        if (std::string(r->name) != "FSEMBOSSCODE")
            table.push_back(*r);
    table.push_back({nullptr, nullptr, 0});
    load_shader_sources_from(table.data());
    // Every slot from SHADER_FSCODE to the end is built as a fragment shader, so a vertex source
    // added in that range would break this loop.
    for (int slot = SHADER_FSCODE; slot < SHADER_SOURCE_COUNT; ++slot) {
        program_record record;
        const auto vertex = slot == SHADER_FSBLURCODE ? SHADER_VSBLURCODE : SHADER_VSCODE;
        const int result = build(vertex, shader_source_id(slot), &record);
        // Sources after the missing one are in the table, yet their programs fail as well, because
        // loading ends at the gap instead of skipping it.
        EXPECT_EQ(result, slot < SHADER_FSEMBOSSCODE ? 0 : 2) << "slot " << slot;
        EXPECT_EQ(record.program != 0, result == 0) << "slot " << slot;
        shader_.delete_program(&record);
    }
}

TEST_F(ShaderPrograms, EveryShippedProgramBuildsAndFindsItsInputs) {
    load_shader_sources();
    for (int slot = SHADER_FSCODE; slot < SHADER_SOURCE_COUNT; ++slot) {
        program_record record;
        // No location exists for a name the shaders do not use, and that must not fail the build.
        record.uniforms["_Unused"] = -1;
        const auto vertex = slot == SHADER_FSBLURCODE ? SHADER_VSBLURCODE : SHADER_VSCODE;
        ASSERT_EQ(build(vertex, shader_source_id(slot), &record), 0) << "slot " << slot;
        EXPECT_NE(record.mvp, -1) << "slot " << slot;
        EXPECT_NE(record.position, -1) << "slot " << slot;
        EXPECT_EQ(record.uniforms["_Unused"], -1);
        shader_.delete_program(&record);
        EXPECT_EQ(record.program, 0u);
    }
}

TEST_F(ShaderPrograms, EmptySourceFailsToCompileWithTheCompilersMessage) {
    static const unsigned char kEmpty[] = "";
    std::vector<embedded_resource> table;
    // A size of 0 with a valid pointer counts as present, so loading continues past it. The build
    // then reaches the compiler and gives 11, not the 2 of a missing source.
    for (const embedded_resource* r = pentrel_shader_resources; r->name; ++r)
        table.push_back(std::string(r->name) == "FSCODE" ? embedded_resource{r->name, kEmpty, 0} : *r);
    table.push_back({nullptr, nullptr, 0});
    load_shader_sources_from(table.data());
    EXPECT_EQ(get_shader_source(SHADER_FSCODE).size, 0u);
    ASSERT_NE(get_shader_source(SHADER_FSCODE).text, nullptr);
    EXPECT_EQ(get_shader_source(SHADER_FSCODE).text[0], '\0');

    COpenGLShader logged(log_);
    program_record record;
    record.vertex = &get_shader_source(SHADER_VSCODE);
    record.fragment = &get_shader_source(SHADER_FSCODE);
    EXPECT_EQ(logged.create_program(&record), 11);
    EXPECT_EQ(record.program, 0u);
    // In this regex syntax a dot stops at a line break, while [^] accepts any character.
    EXPECT_TRUE(any_matches(log_lines(), "W compile error: [^]+"));  // the message may end in a line break
}

// The next program of a record is deleted with it, even when the record's own
// was never built.
TEST_F(ShaderPrograms, DeletingFollowsTheChain) {
    load_shader_sources();
    program_record first, second;
    first.next = &second;
    ASSERT_EQ(build(SHADER_VSCODE, SHADER_FSCODE, &second), 0);
    const GLuint program = second.program;
    shader_.delete_program(&first);
    EXPECT_EQ(second.program, 0u);
    // GL keeps a deleted program alive while it is current, so this also shows that the build did
    // not leave it in use.
    EXPECT_FALSE(glIsProgram(program));
}

}  // namespace
