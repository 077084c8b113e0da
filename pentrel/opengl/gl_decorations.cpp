// A camera's decorations in its own picture: the border, the logo in a
// corner and the glass mask, drawn into the bound framebuffer with the
// area's first row at y0.
#include <cstring>
#include <vector>

#include "common/trace.h"
#include "pentrel/opengl/auto_bind_tex.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"

namespace {

// The quad on x0, y0, x1, y1 with texture coordinates as fractions of the
// w x h area from ax, ay.
void add_band(std::vector<quad_vertex>* out, int ax, int ay, int w, int h, int x0, int y0, int x1, int y1) {
    // An empty band adds no vertices, so callers may pass bands that shrink to nothing at an edge.
    if (x1 <= x0 || y1 <= y0)
        return;
    // Texture coordinates run from 0 to 1 over the whole area, not over the band: with ax 100 and
    // w 400, x 200 gives 0.25.
    auto at = [&](int x, int y) {
        return quad_vertex{float(x), float(y), float(x - ax) / float(w), float(y - ay) / float(h), 0};
    };
    const quad_vertex tl = at(x0, y0), bl = at(x0, y1), tr = at(x1, y0), br = at(x1, y1);
    // Two triangles that share the bl-tr diagonal. Separate triangles, unlike a strip, let several
    // unconnected bands go out in one draw call.
    out->insert(out->end(), {tl, bl, tr, bl, tr, br});
}

// The list must not be empty, as its first element is addressed; draw_camera_glassmask checks that
// before calling.
void draw_triangles(const std::vector<quad_vertex>& vertices, GLuint texture, JUL_LOG log, const char* function) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    {
        CAutoBindTex bound(texture, log);
        // These are pointers into the vector itself, so it must stay unchanged until glDrawArrays
        // returns, and no GL_ARRAY_BUFFER may be bound.
        glVertexPointer(2, GL_FLOAT, sizeof(quad_vertex), &vertices[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(quad_vertex), &vertices[0].u);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
        check_gl_error(log, function, __LINE__);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    check_gl_error(log, function, __LINE__);
}

}  // namespace

void COpenGL::draw_rectangle_border(int x0, int y0, int x1, int y1, gl_camera* camera) {
    constexpr const char* kName = "COpenGL::draw_rectangle_border";
    // Zero means no border; glLineWidth would also reject it with GL_INVALID_VALUE.
    if (camera->border_width == 0)
        return;
    set_area_projection(x0, y0, x1, y1, false);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    // GL centres a line on its path, so with a width of 4 about 2 pixels lie inside the area's
    // edge.
    glLineWidth(float(camera->border_width));
    check_gl_error(log_, kName, __LINE__);
    const uint32_t color = vertex_color(camera->border_color, false);
    // Four corners and the first one again, which closes the strip.
    const quad_vertex strip[5] = {{float(x0), float(y0), 0, 0, color}, {float(x1), float(y0), 0, 0, color},
                                  {float(x1), float(y1), 0, 0, color}, {float(x0), float(y1), 0, 0, color},
                                  {float(x0), float(y0), 0, 0, color}};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(quad_vertex), &strip[0].x);
    // The vertex's field named unused carries the colour here. Three components are read, so GL
    // takes alpha as 1.
    glColorPointer(3, GL_UNSIGNED_BYTE, sizeof(quad_vertex), &strip[0].unused);
    glDrawArrays(GL_LINE_STRIP, 0, 5);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_LINE_SMOOTH);
    // Line width and smoothing are context state; both are put back so that later lines do not
    // inherit them.
    glLineWidth(1.0f);
    check_gl_error(log_, kName, __LINE__);
}

void COpenGL::draw_camera_logo(int x0, int y0, int x1, int y1, gl_camera* camera) {
    constexpr const char* kName = "COpenGL::draw_camera_logo";
    CFTraceVoid trace(owner_, log_, kName, LOG_LEVEL_TRACE);
    trace.start();
    if (!camera->logo.name) {
        trace.trace("Invalid camera icon texture id");
        return;
    }
    const int w = x1 - x0, h = y1 - y0, lw = camera->logo.width, lh = camera->logo.height;
    int x = 0, y = 0;
    // Corners 1 to 4 go round from x0, y0, each 8 pixels in from the edges. In a 640 x 480 area, a
    // 100 x 40 logo at position 3 gets x 532 and y 432.
    switch (camera->logo_position) {
    case 1: x = 8, y = 8; break;
    case 2: x = w - 8 - lw, y = 8; break;
    case 3: x = w - 8 - lw, y = h - 8 - lh; break;
    case 4: x = 8, y = h - 8 - lh; break;
    default: return;  // no corner: nothing shows
    }
    set_area_projection(x0, y0, x1, y1, false);
    quad q = plain_quad(float(lw), float(lh));
    for (quad_vertex& v : q) {
        // x and y count from the area's own corner; adding x0 and y0 moves the quad to where the
        // area lies in the framebuffer.
        v.x += float(x0 + x);
        v.y += float(y0 + y);
    }
    draw_blended_quad(q, camera->logo.name, GL_SRC_ALPHA, log_, kName);
}

// The glass texture at w x h filled with the glass colour; false (and no
// texture) when the colour buffer cannot be had, so no unfilled glass shows.
bool COpenGL::ready_glass_texture(gl_camera* camera, int w, int h, CFTraceVoid& trace) {
    gl_texture& texture = camera->glassmask_texture;
    const rgba_color color = camera->glassmask.color;
    // The texture is kept from one drawing to the next and filled again only when the area's size
    // or the glass colour changes.
    if (texture.name && texture.width == w && texture.height == h && camera->glassmask_filled == color)
        return true;
    release_texture(&texture, log_);
    const int64_t bytes = int64_t(w) * h * 4;
    auto* pixels = bytes <= INT32_MAX ? static_cast<uint8_t*>(JUL_Alloc(size_t(bytes))) : nullptr;
    if (!pixels) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%lld)", static_cast<long long>(bytes));
        return false;
    }
    // The colour has red in its lowest byte and alpha in its highest, while the texture is
    // uploaded as BGRA: 0x80332211 becomes the bytes 33 22 11 80.
    const uint8_t bgra[4] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), uint8_t(color >> 24)};
    for (int64_t i = 0; i < bytes; i += 4)
        std::memcpy(pixels + i, bgra, 4);
    texture = gl_texture{GL_RGBA, GL_BGRA, w, h, pixels, 0};
    const int result = create_texture(&texture, log_);
    // glTexImage2D has taken its copy, so the pointer is cleared before the buffer it names is
    // freed.
    texture.pixels = nullptr;
    JUL_Free(pixels);
    // Recorded even if the creation failed; the texture's name is then 0, so the next call does
    // not match and tries again.
    camera->glassmask_filled = color;
    return result == JGL_OK;
}

void COpenGL::draw_camera_glassmask(int x0, int y0, int x1, int y1, gl_camera* camera) {
    constexpr const char* kName = "COpenGL::draw_camera_glassmask";
    CFTraceVoid trace(owner_, log_, kName, LOG_LEVEL_TRACE);
    trace.start();
    const glassmask_settings& mask = camera->glassmask;
    if (!mask.enabled)
        return;
    const int w = x1 - x0, h = y1 - y0;
    // The mask's rectangle is in fractions of the area: with x0 100 and w 400, a left of 0.25
    // gives 200. The casts drop any part of a pixel.
    const int gl = int(float(x0) + float(w) * mask.rect.left), gt = int(float(y0) + float(h) * mask.rect.top);
    const int gr = int(float(x0) + float(w) * mask.rect.right), gb = int(float(y0) + float(h) * mask.rect.bottom);
    // A rectangle that is empty or reaches outside the area draws nothing; touching the area's
    // edges is allowed.
    if (gl < x0 || gr > x1 || gr <= gl || gt < y0 || gb > y1 || gb <= gt) {
        trace.trace("Invalid position(%d, %d, %d, %d)", gl, gt, gr, gb);
        return;
    }
    if (!ready_glass_texture(camera, w, h, trace))
        return;
    std::vector<quad_vertex> vertices;
    if (!mask.negate) {
        add_band(&vertices, x0, y0, w, h, gl, gt, gr, gb);
    } else {
        // Negated, the glass covers all but the rectangle, in four bands: full-width ones before
        // and after it, and one on either side between gt and gb. They do not overlap, so
        // translucent glass is nowhere blended twice.
        add_band(&vertices, x0, y0, w, h, x0, y0, x1, gt);
        add_band(&vertices, x0, y0, w, h, x0, gt, gl, gb);
        add_band(&vertices, x0, y0, w, h, gr, gt, x1, gb);
        add_band(&vertices, x0, y0, w, h, x0, gb, x1, y1);
    }
    // A negated mask whose rectangle fills the area leaves no band at all.
    if (vertices.empty())
        return;
    set_area_projection(x0, y0, x1, y1, false);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    check_gl_error(log_, kName, __LINE__);
    draw_triangles(vertices, camera->glassmask_texture.name, log_, kName);
    glDisable(GL_BLEND);
    check_gl_error(log_, kName, __LINE__);
}
