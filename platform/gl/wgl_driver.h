// The WGL-style calls that hidden GL contexts are made with, as an interface:
// the EGL driver (egl_driver.h) serves them over Mesa, and tests put a driver
// with scripted failures in its place.
//
// Model: a window's "device context" is a drawable; its pixel format is one
// of the display's OpenGL configs, numbered from 1, and setting it gives the
// drawable an off-screen surface of the window's client size, which follows
// the window's size whenever it is made current. Swapping reads the surface
// back and presents it to the window.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/win/types.h"

namespace platform::gl {

class Drawable;
class Context;

// The legacy pixel-format request and description (40 bytes, as on Windows).
struct PixelFormatDescriptor {
    uint16_t size;
    uint16_t version;
    uint32_t flags;
    uint8_t pixel_type;
    uint8_t color_bits;
    uint8_t red_bits, red_shift, green_bits, green_shift, blue_bits, blue_shift;
    uint8_t alpha_bits, alpha_shift;
    uint8_t accum_bits, accum_red_bits, accum_green_bits, accum_blue_bits, accum_alpha_bits;
    uint8_t depth_bits;
    uint8_t stencil_bits;
    uint8_t aux_buffers;
    uint8_t layer_type;
    uint8_t reserved;
    uint32_t layer_mask, visible_mask, damage_mask;
};
static_assert(sizeof(PixelFormatDescriptor) == 40);

constexpr uint32_t PFD_DOUBLEBUFFER = 0x01;
constexpr uint32_t PFD_DRAW_TO_WINDOW = 0x04;
constexpr uint32_t PFD_SUPPORT_OPENGL = 0x20;
constexpr uint8_t PFD_TYPE_RGBA = 0;
constexpr uint8_t PFD_MAIN_PLANE = 0;

// Attributes of the extended pixel-format choice; a list ends with 0.
enum : int {
    WGL_DRAW_TO_WINDOW_ARB = 0x2001,
    WGL_SUPPORT_OPENGL_ARB = 0x2010,
    WGL_DOUBLE_BUFFER_ARB = 0x2011,
    WGL_PIXEL_TYPE_ARB = 0x2013,
    WGL_COLOR_BITS_ARB = 0x2014,
    WGL_ALPHA_BITS_ARB = 0x201B,
    WGL_DEPTH_BITS_ARB = 0x2022,
    WGL_TYPE_RGBA_ARB = 0x202B,
    WGL_SAMPLE_BUFFERS_ARB = 0x2041,
    WGL_SAMPLES_ARB = 0x2042,
};

class WglDriver {
public:
    virtual ~WglDriver() = default;

    virtual Drawable* get_dc(HWND hwnd) = 0;
    virtual void release_dc(HWND hwnd, Drawable* dc) = 0;

    // 0 when nothing fits.
    virtual int choose_pixel_format(Drawable* dc, const PixelFormatDescriptor* request) = 0;
    // The number of formats, or 0 for a format that does not exist.
    virtual int describe_pixel_format(Drawable* dc, int format, unsigned size, PixelFormatDescriptor* out) = 0;
    virtual bool set_pixel_format(Drawable* dc, int format, const PixelFormatDescriptor* descriptor) = 0;

    // With `share`, the new context shares the objects of that one.
    virtual Context* create_context(Drawable* dc, Context* share) = 0;
    virtual bool delete_context(Context* context) = 0;
    // Null and null leave the calling thread without a current context.
    virtual bool make_current(Drawable* dc, Context* context) = 0;
    virtual Context* current_context() = 0;
    // Puts the drawable's picture on its window; its context is current.
    virtual bool swap_buffers(Drawable* dc) = 0;

    // The extension loader (GLEW's part): 0 when it found a working GL.
    virtual unsigned init_extension_loader() = 0;
    // "WGL_ARB_multisample", "WGL_ARB_pixel_format", "WGL_ARB_create_context".
    virtual bool has_extension(const char* name) = 0;
    virtual bool choose_pixel_format_arb(Drawable* dc, const int* int_attributes, const float* float_attributes,
                                         unsigned max_formats, int* formats, unsigned* count) = 0;
    virtual Context* create_context_attribs_arb(Drawable* dc, Context* share, const int* attributes) = 0;

    // The error of the last failing call on this thread.
    virtual int last_error() = 0;

    // Whether the extension loader has been initialised through this driver;
    // it only goes from false to true. Atomic because renderers and codecs
    // create their contexts on their own threads.
    std::atomic<bool> loader_initialised{false};
};

// The process's driver: the EGL one unless a test installed another.
WglDriver& wgl_driver();
// Installs a driver (the caller keeps ownership); null restores the EGL one.
void set_wgl_driver(WglDriver* driver);

}  // namespace platform::gl

using HGLDC = platform::gl::Drawable*;
using HGLRC = platform::gl::Context*;
