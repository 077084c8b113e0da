// Placing a frame's quad: turned by whole degrees inside a box, mirrored by
// swapping texture coordinates.
#pragma once
#include "pentrel/opengl/gl_records.h"

// Mirror bit 2 swaps left and right, bit 1 top and bottom; then the corners
// of an a x b rectangle turned by `angle` are put inside x0..x1, y0..y1.
void make_rotated_quad(int angle, int flip, float x0, float y0, float x1, float y1, float a, float b, quad* q);
void flip_quad_vertical(quad* q);
void flip_quad_horizontal(quad* q);

// Draws the quad's two triangles from client-side arrays with the texture
// bound, under the current projection.
void draw_textured_quad(const quad& q, GLuint texture, JUL_LOG log, const char* function);
// glClearColor of a COLORREF.
void clear_color(COLORREF color, float alpha);
// Draws the quad over what is there: source alpha blended (GL_SRC_ALPHA), or
// premultiplied pixels (GL_ONE).
void draw_blended_quad(const quad& q, GLuint texture, GLenum source_factor, JUL_LOG log, const char* function);
// Viewport on x0, y0, x1, y1 and a projection that puts y0 on the target's
// first row, or, with `rows_down`, on its top as a window shows it.
void set_area_projection(int x0, int y0, int x1, int y1, bool rows_down);
// A vertex's colour bytes from an rgba_color, red first; alpha kept or zeroed.
uint32_t vertex_color(rgba_color color, bool with_alpha);
