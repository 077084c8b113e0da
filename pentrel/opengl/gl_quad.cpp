/*
 * Builds and draws the six-vertex quads that carry pictures to a framebuffer or window. Mirroring
 * changes only texture coordinates and turning only positions, so the two combine freely; both
 * work on corners 0, 1, 2 and 5 and then copy the shared ones. Drawing uses fixed-function OpenGL
 * in the current context: the caller sets the projection first, then draws the quad plain or
 * blended.
 */
#include "pentrel/opengl/gl_quad.h"

#include <utility>

#include "pentrel/opengl/auto_bind_tex.h"
#include "pentrel/view_math.h"

namespace {

void swap_uv(quad_vertex& a, quad_vertex& b) {
    std::swap(a.u, b.u);
    std::swap(a.v, b.v);
}

// Vertices 3 and 4 repeat 1 and 2.
void repeat_shared_corners(quad* q) {
    (*q)[3] = (*q)[1];
    (*q)[4] = (*q)[2];
}

void place(quad_vertex& vertex, float x, float y) {
    vertex.x = x;
    vertex.y = y;
}

}  // namespace

quad plain_quad(float w, float h) {
    return quad{{{0, 0, 0, 0, 0}, {0, h, 0, 1, 0}, {w, 0, 1, 0, 0}, {0, h, 0, 1, 0}, {w, 0, 1, 0, 0}, {w, h, 1, 1, 0}}};
}

void flip_quad_vertical(quad* q) {
    swap_uv((*q)[0], (*q)[1]);
    swap_uv((*q)[2], (*q)[5]);
    repeat_shared_corners(q);
}

void flip_quad_horizontal(quad* q) {
    swap_uv((*q)[0], (*q)[2]);
    swap_uv((*q)[1], (*q)[5]);
    repeat_shared_corners(q);
}

// The quad is changed in place, so mirroring one that is already mirrored undoes it. Example: 90
// degrees with a = 4, b = 2 in the box 0,0 to 2,4 puts corner 0 at 2,0 and corner 1 at 0,0, a
// clockwise turn with y downwards.
void make_rotated_quad(int angle, int flip, float x0, float y0, float x1, float y1, float a, float b, quad* q) {
    if (flip & 2)
        flip_quad_horizontal(q);
    if (flip & 1)
        flip_quad_vertical(q);
    // The placements need sine and cosine as magnitudes, so 181 to 270 goes in unreduced: 200
    // gives the same pair as 20.
    const int t = angle <= 90 ? angle : angle <= 180 ? angle - 90 : angle <= 270 ? angle : angle - 270;
    float sn = 0, cs = 1;
    abs_sin_cos(t, &sn, &cs);
    quad& v = *q;
    if (angle <= 90) {
        place(v[0], x0 + sn * b, y0);
        place(v[1], x0, y0 + cs * b);
        place(v[2], x1, y0 + sn * a);
        place(v[5], x0 + cs * a, y1);
    } else if (angle <= 180) {
        place(v[0], x1, y0 + sn * b);
        place(v[1], x0 + sn * a, y0);
        place(v[2], x0 + cs * b, y1);
        place(v[5], x0, y0 + cs * a);
    } else if (angle <= 270) {
        place(v[0], x0 + cs * a, y1);
        place(v[1], x1, y0 + sn * a);
        place(v[2], x0, y0 + cs * b);
        place(v[5], x0 + sn * b, y0);
    } else {
        place(v[0], x0, y0 + cs * a);
        place(v[1], x0 + cs * b, y1);
        place(v[2], x0 + sn * a, y0);
        place(v[5], x1, y0 + sn * b);
    }
    repeat_shared_corners(q);
}

void draw_textured_quad(const quad& q, GLuint texture, JUL_LOG log, const char* function) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    {
        CAutoBindTex bound(texture, log);
        glVertexPointer(2, GL_FLOAT, sizeof(quad_vertex), &q[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(quad_vertex), &q[0].u);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        check_gl_error(log, function, __LINE__);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    check_gl_error(log, function, __LINE__);
}

void clear_color(COLORREF color, float alpha) {
    glClearColor(float(color & 0xFF) / 255.0f, float(color >> 8 & 0xFF) / 255.0f, float(color >> 16 & 0xFF) / 255.0f,
                 alpha);
}

void draw_blended_quad(const quad& q, GLuint texture, GLenum source_factor, JUL_LOG log, const char* function) {
    // With GL_ONE, premultiplied half-transparent red (0.5, 0, 0, 0.5) over white gives 1, 0.5,
    // 0.5. Blending is switched off afterwards so that plain quads overwrite.
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(source_factor, GL_ONE_MINUS_SRC_ALPHA);
    check_gl_error(log, function, __LINE__);
    draw_textured_quad(q, texture, log, function);
    glDisable(GL_BLEND);
    check_gl_error(log, function, __LINE__);
}

void set_area_projection(int x0, int y0, int x1, int y1, bool rows_down) {
    glViewport(x0, y0, x1 - x0, y1 - y0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glOrtho takes bottom before top: without rows_down y0 is the bottom edge, with it y1 is.
    glOrtho(x0, x1, rows_down ? y1 : y0, rows_down ? y0 : y1, -100, 100);
}

uint32_t vertex_color(rgba_color color, bool with_alpha) {
    // Bytes in memory: red, green, blue, alpha, the order of the colour itself.
    return with_alpha ? uint32_t(color) : uint32_t(color) & 0x00FFFFFFu;
}
