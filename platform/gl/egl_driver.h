// WGL-style calls over EGL on Mesa (surfaceless platform, llvmpipe when no
// GPU is present), with libepoxy resolving GL.
#pragma once
#include "platform/gl/wgl_driver.h"

namespace platform::gl {

class EglDriver : public WglDriver {
public:
    Drawable* get_dc(HWND hwnd) override;
    void release_dc(HWND hwnd, Drawable* dc) override;
    int choose_pixel_format(Drawable* dc, const PixelFormatDescriptor* request) override;
    int describe_pixel_format(Drawable* dc, int format, unsigned size, PixelFormatDescriptor* out) override;
    bool set_pixel_format(Drawable* dc, int format, const PixelFormatDescriptor* descriptor) override;
    Context* create_context(Drawable* dc, Context* share) override;
    bool delete_context(Context* context) override;
    bool make_current(Drawable* dc, Context* context) override;
    Context* current_context() override;
    bool swap_buffers(Drawable* dc) override;
    unsigned init_extension_loader() override;
    bool has_extension(const char* name) override;
    bool choose_pixel_format_arb(Drawable* dc, const int* int_attributes, const float* float_attributes,
                                 unsigned max_formats, int* formats, unsigned* count) override;
    Context* create_context_attribs_arb(Drawable* dc, Context* share, const int* attributes) override;
    int last_error() override;
};

// Contexts this driver made that are not deleted yet, across the process.
int live_context_count();

}  // namespace platform::gl
