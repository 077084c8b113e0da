// The GL objects the OpenGL renderer keeps its pictures in, the records of
// its cameras, and the quad every full-rectangle draw uses.
#pragma once
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include "common/color_text.h"
#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "pentrel/gdi/camera_record.h"
#include "platform/gdi/dib_surface.h"
#include "platform/gl/gl_context.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"

class CLabel;
class COpenGLBlurShader;
class COpenGLFilterShader;

// Pixels the renderer holds for itself, from JUL_Alloc, freed with their holder.
struct jul_free {
    void operator()(void* pixels) const { JUL_Free(pixels); }
};
using kept_pixels = std::unique_ptr<void, jul_free>;

struct gl_texture {
    GLint internal_format;
    GLenum format;  // of the pixels handed over at creation
    int32_t width;
    int32_t height;
    const void* pixels;  // contents to make the texture with, or null; never owned here
    GLuint name;
};

// One colour attachment; kind 0 (a texture) is the only kind the renderer makes.
struct gl_fbo {
    GLuint framebuffer;
    int32_t kind;
    gl_texture texture;
};

struct gl_pbo {
    int32_t width;
    int32_t height;
    int32_t stride;  // bytes per row
    GLenum target;   // GL_PIXEL_UNPACK_BUFFER or GL_PIXEL_PACK_BUFFER
    GLuint name;
};

// Six vertices, two triangles: 0 top-left, 1 bottom-left, 2 top-right,
// 3 = 1, 4 = 2, 5 bottom-right.
struct quad_vertex {
    float x, y, u, v;
    uint32_t unused;
};
static_assert(sizeof(quad_vertex) == 20);
using quad = std::array<quad_vertex, 6>;

// A texture-backed framebuffer description of w x h, names still to be made.
inline gl_fbo texture_fbo(GLint internal_format, GLenum format, int32_t w, int32_t h) {
    gl_fbo fbo{};
    fbo.texture = gl_texture{internal_format, format, w, h, nullptr, 0};
    return fbo;
}

// The plain quad of w x h, texture coordinates 0..1.
quad plain_quad(float w, float h);

// Where a pass's labels lie, written by the frame drawing for the label passes.
struct label_geometry {
    int32_t width;
    int32_t height;
    RECT rect;
    quad area;
};

// One pass's labels: where they lie, and their picture as a DIB (drawn by
// the label classes, premultiplied BGRA) and as the texture made from it.
struct label_pass_slot {
    label_geometry geometry;
    float label_scale;
    bool dirty;
    uint64_t seen_changes;  // the manager's change count when last drawn
    const void* seen_manager;
    dib_surface dib;
    gl_texture texture;
};

// What a camera and the sink both carry: the label manager they show, the
// temporary label and the overlays drawn over the finished picture.
struct gl_overlays : overlay_settings {
    label_handle hLabel = nullptr;
    int32_t reference_width = 0;  // the frame width labels are laid out for: the part a crop shows
    bool temp_label_constant = false;
    CLabel* temp_label = nullptr;
    label_pass_slot perm_labels[3]{};
    label_pass_slot temp_labels[3]{};
};

// Which output a drawing serves.
enum render_pass : int { PASS_WINDOW = 0, PASS_BLEND = 1, PASS_CAPTURE = 2 };

struct gl_camera : gl_overlays, camera_decorations {
    int32_t source_number = 0;  // the camera a clone copies; 0 for a camera with its own frames
    int32_t number = 0;
    bool bInside = false;
    volatile LONG frame_uploaded = 0;
    volatile LONG scene_ready = 0;
    int32_t decoded_width = 0;
    int32_t decoded_height = 0;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    bool main = false;
    gl_texture logo{};        // made from logo_pixels
    kept_pixels logo_pixels;  // the logo's picture, from which a start-up makes the texture again
    int32_t logo_position = 0;
    wgl_context wgl{};  // on the camera's window; width and height: the scene's size
    COLORREF clrBkg = 0;
    d3d9_shared_surface* shared = nullptr;
    video_frame* frame = nullptr;
    // The decoder's frame source (0 memory, 1 shared surface, 2 unpack buffer)
    // as it was at add time; -1 for a clone. Kept, so that removing a camera
    // never reads a decoder record that may be gone.
    int32_t frame_source = -1;
    gl_texture glassmask_texture{};
    rgba_color glassmask_filled = 0;  // the colour the glass texture holds
    float crop_factor_x = 1.0f;
    float crop_factor_y = 1.0f;
    int32_t max_transfer[2] = {0, 0};
    int32_t min_scale = 0;
    render_params params{};
    COpenGLFilterShader* filter_shader = nullptr;
    COpenGLBlurShader* blur_shader = nullptr;
    gl_fbo blur_fbo[3]{};  // one per pass
    gl_fbo frame_fbo{};     // the filtered frame
    gl_fbo scene_fbo[3]{};  // 0 before the label update, 1 the drawing, 2 what the window shows
    gl_fbo upload_fbo{};  // its texture takes the decoder's frames
    // What frame_fbo and upload_fbo held, from a clean-up to the next
    // start-up, which makes them again with these pictures.
    kept_pixels kept_frame;
    kept_pixels kept_upload;
    gl_pbo upload_pbo{};  // frame source 2: the decoder writes here
    gl_texture upload_texture{};  // frame source 1: bound to the decoder's surface
    void* interop_device = nullptr;  // frame source 1: the interop link, null when none
    void* interop_object = nullptr;
};

// The encoder's frame as the blend output fills it.
struct gl_blend {
    d3d9_shared_surface* shared = nullptr;
    video_frame* frame = nullptr;
    COLORREF clrBkg = 0;
    int32_t width = 0;  // the encoder frame's size the buffers were made for
    int32_t height = 0;
    gl_fbo composed_fbo{};
    gl_fbo snapshot_fbo{};
    gl_fbo camera_fbo{};
    gl_pbo readback{};            // frame sources 0 and 2
    gl_texture readback_texture{};  // frame source 1
    void* interop_device = nullptr;
    void* interop_object = nullptr;
};

// The second window that shows every camera composed.
struct gl_sink : gl_overlays {
    wgl_context wgl{};  // width and height: the client size the buffers were made for
    COLORREF clrBkg = 0;
    int32_t reference_height = 0;
    gl_fbo composed_fbo{};
    gl_fbo labelled_fbo{};
};
