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
