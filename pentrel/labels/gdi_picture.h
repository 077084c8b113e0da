// Picture labels: an image from a file or a caller's pixel buffer, converted
// once to 32-bit BGRA, fitted into the record's box with its aspect kept, made
// partly transparent, rotated and placed.
#pragma once
#include <memory>

#include "pentrel/labels/label.h"
#include "platform/gdi/gdiplus.h"

class CGdiPicture : public CLabel {
public:
    using CLabel::CLabel;
    ~CGdiPicture() override;

    int32_t load_image_from_file(const char16_t* path);
    int32_t load_image_from_dib(int32_t width, int32_t height, int32_t format, const void* data);

    int32_t get_params(label_params* out, bool clone) const override;
    int32_t measure(int32_t* width, int32_t* height, float scale, HDC dc) override;
    bool update(const label_params& params) override;
    void render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale,
                bool slot) override;

    // Straight-alpha B,G,R,A rows of width * 4 bytes, as drawn.
    const uint8_t* pixels() const { return pixels_; }
    int32_t image_width() const { return width_; }
    int32_t image_height() const { return height_; }

private:
    int32_t keep_alpha(const uint8_t* source, size_t pixel_count);
    void apply_transparency(int32_t transparency);
    int32_t export_pixels(void** out) const;

    int32_t width_ = 0, height_ = 0;
    uint8_t* pixels_ = nullptr;  // JUL_Alloc'd
    uint8_t* alpha_ = nullptr;   // the source's own alpha, one byte a pixel; null without one
    bool stale_ = true;
    std::unique_ptr<Gdiplus::Bitmap> bitmap_;
};

class COpenGLPicture : public CGdiPicture {
public:
    using CGdiPicture::CGdiPicture;
};
