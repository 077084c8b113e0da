/*
 * Turns a decoded file or a caller's pixels into one 32-bit buffer and draws that buffer at the
 * placements of a slot. Both loaders end with pixels_ holding four bytes a pixel and, for sources
 * with alpha, alpha_ holding an untouched copy of it. A change of transparency rewrites the alpha
 * bytes in pixels_, starting from that copy where there is one, and sets stale_; the next render
 * then builds the GDI+ bitmap anew. A load has to come first, since measuring, drawing and
 * exporting work from the size it stored. get_params can convert the buffer back to the record's
 * layout for the caller.
 */
#include "pentrel/labels/gdi_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numeric.h"
#include "common/trace.h"
#include "pixolt.h"
#include "platform/gdi/gdiplus.h"

namespace {

using Conversion = int32_t (*)(JIL_HANDLE, int, int, const void*, void**);

// Pairs a converter with its name so that one error path can log whichever of them failed.
struct NamedConversion {
    Conversion convert;
    const char* name;
};

// Image-library handle for one operation.
class JilHandle {
public:
    // Creation can fail and leave the handle null, so users test get() before their first library
    // call.
    JilHandle() : handle_(JIL_Create()) {}
    ~JilHandle() { JIL_Delete(&handle_); }
    // A copy would make two destructors delete the same handle.
    JilHandle(const JilHandle&) = delete;
    JilHandle& operator=(const JilHandle&) = delete;
    JIL_HANDLE get() const { return handle_; }

private:
    JIL_HANDLE handle_;
};

// Expects a non-zero code: 0 would come out as JGL_ERR_IMAGE too.
int32_t conversion_code(int32_t jil) { return jil == JIL_ERR_OUT_OF_MEMORY ? JGL_ERR_OUT_OF_MEMORY : JGL_ERR_IMAGE; }

// Reading a file can fail in more ways than a conversion, so access, format and damage errors keep
// codes of their own. Like conversion_code, it is for non-zero codes.
int32_t file_code(int32_t jil) {
    switch (jil) {
    case JIL_ERR_OUT_OF_MEMORY: return JGL_ERR_OUT_OF_MEMORY;
    case JIL_ERR_FILE_ACCESS: return JGL_ERR_PICTURE_FILE_6;
    case JIL_ERR_UNSUPPORTED_FORMAT: return JGL_ERR_PICTURE_FILE_9;
    case JIL_ERR_DAMAGED_DATA: return JGL_ERR_PICTURE_FILE_29;
    default: return JGL_ERR_IMAGE;
    }
}

bool has_alpha(int32_t format) { return format == PICTURE_RGBA || format == PICTURE_BGRA; }

}  // namespace

CGdiPicture::~CGdiPicture() {
    JUL_Free(pixels_);
    JUL_Free(alpha_);
}

// Copies the fourth byte of each 4-byte source pixel into the alpha mask.
int32_t CGdiPicture::keep_alpha(const uint8_t* source, size_t pixel_count) {
    alpha_ = static_cast<uint8_t*>(JUL_Alloc(pixel_count));
    if (!alpha_) {
        CFTraceVoid trace(this, log_, "CGdiPicture::load_image", LOG_LEVEL_TRACE);
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", int(pixel_count));
        return JGL_ERR_OUT_OF_MEMORY;
    }
    // The source must hold pixel_count * 4 bytes: pixel 0 gives byte 3, pixel 1 gives byte 7.
    // Later transparency changes start from this copy, so they do not build on each other.
    for (size_t i = 0; i < pixel_count; ++i)
        alpha_[i] = source[4 * i + 3];
    return JGL_OK;
}

int32_t CGdiPicture::load_image_from_file(const char16_t* path) {
    int32_t result = JGL_OK;
    // The trace holds the address of result, so the exits below assign result before returning and
    // the trace sees the same code as the caller.
    CFTrace<int> trace(this, log_, "CGdiPicture::load_image_from_file", &result, LOG_LEVEL_TRACE);
    trace.start_w(u"Image: %s", path ? path : u"");
    if (!path)
        return result = JGL_ERR_NULL_POINTER;
    const JilHandle jil;
    if (!jil.get()) {
        trace.error("JIL_Create", "OUT_OF_MEMORY");
        return result = JGL_ERR_OUT_OF_MEMORY;
    }
    int bit_count = 0, format = 0, width = 0, height = 0, stride = 0;
    void* decoded = nullptr;
    if (const int32_t code = JIL_Image_To_DIB(jil.get(), path, &bit_count, &format, &width, &height, &stride, &decoded)) {
        trace.error_w(u"JIL_Image_To_DIB", u"%d(%s)", int(code), path);
        return result = file_code(code);
    }
    width_ = width;
    height_ = height;
    auto* source = static_cast<uint8_t*>(decoded);
    const NamedConversion conversions[] = {{JIL_BGR_To_BGRA, "JIL_BGR_To_BGRA"},
                                           {JIL_Gray_To_BGRA, "JIL_Gray_To_BGRA"},
                                           {JIL_BW_To_BGRA, "JIL_BW_To_BGRA"}};
    // BGRA needs no conversion and so has no row here; it yields null just like an unknown layout,
    // which is why it must be dealt with before the null test.
    const NamedConversion* conversion = format == JIL_PIXEL_BGR     ? &conversions[0]
                                        : format == JIL_PIXEL_GRAY  ? &conversions[1]
                                        : format == JIL_PIXEL_BLACK_WHITE ? &conversions[2]
                                                                    : nullptr;
    // The decoded buffer already has the wanted layout, so pixels_ takes it over without a copy.
    // Until that assignment it belongs to this function, which therefore frees it when saving the
    // alpha fails.
    if (format == JIL_PIXEL_BGRA) {
        if ((result = keep_alpha(source, size_t(width) * size_t(height)))) {
            JUL_Free(source);
            return result;
        }
        pixels_ = source;
        return result;
    }
    if (!conversion) {  // a layout this label cannot draw
        JUL_Free(source);
        return result = JGL_ERR_IMAGE;
    }
    void* converted = nullptr;
    const int32_t code = conversion->convert(jil.get(), width, height, source, &converted);
    // The decoded buffer is finished with whether or not the conversion worked; freeing it before
    // the test covers both exits.
    JUL_Free(source);
    if (code) {
        trace.error(conversion->name, "%d", int(code));
        return result = conversion_code(code);
    }
    pixels_ = static_cast<uint8_t*>(converted);
    return result;
}

int32_t CGdiPicture::load_image_from_dib(int32_t width, int32_t height, int32_t format, const void* data) {
    int32_t result = JGL_OK;
    CFTrace<int> trace(this, log_, "CGdiPicture::load_image_from_dib", &result, LOG_LEVEL_TRACE);
    trace.start("width: %d, height: %d, format: %d, data: 0x%p", width, height, format, data);
    if (width < 1 || height < 1)
        return result = JGL_ERR_INVALID_SIZE;
    // This range check also keeps the table index format - 1 below within bounds.
    if (format < PICTURE_BLACK_WHITE || format > PICTURE_BGRA)
        return result = JGL_ERR_INVALID_PIXEL_FORMAT;
    if (!data)
        return result = JGL_ERR_NULL_POINTER;
    const JilHandle jil;
    if (!jil.get()) {
        trace.error("JIL_Create", "OUT_OF_MEMORY");
        return result = JGL_ERR_OUT_OF_MEMORY;
    }
    // Multiplied as size_t because 50,000 by 50,000 pixels would already overflow a 32-bit int.
    const size_t count = size_t(width) * size_t(height);
    // Taken from the caller's data before any conversion: alpha is byte 3 in both RGBA and BGRA,
    // so one loop serves both.
    if (has_alpha(format) && (result = keep_alpha(static_cast<const uint8_t*>(data), count)))
        return result;
    if (format == PICTURE_BGRA) {
        // The caller keeps its buffer, so BGRA data is copied here rather than taken over as in
        // the file loader.
        pixels_ = static_cast<uint8_t*>(JUL_Alloc(count * 4));
        if (!pixels_) {
            trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", int(count * 4));
            return result = JGL_ERR_OUT_OF_MEMORY;
        }
        std::memcpy(pixels_, data, count * 4);
    } else {
        // Indexed by format - 1, so the rows must stay in the order of the PICTURE_ values; BGRA,
        // the last one, is handled above.
        const NamedConversion conversions[] = {{JIL_BW_To_BGRA, "JIL_BW_To_BGRA"},
                                               {JIL_Gray_To_BGRA, "JIL_Gray_To_BGRA"},
                                               {JIL_RGB_To_BGRA, "JIL_RGB_To_BGRA"},
                                               {JIL_RGBA_To_BGRA, "JIL_RGBA_To_BGRA"},
                                               {JIL_BGR_To_BGRA, "JIL_BGR_To_BGRA"}};
        const NamedConversion& conversion = conversions[format - 1];
        void* converted = nullptr;
        if (const int32_t code = conversion.convert(jil.get(), width, height, data, &converted)) {
            trace.error(conversion.name, "%d", int(code));
            return result = conversion_code(code);
        }
        pixels_ = static_cast<uint8_t*>(converted);
    }
    // Stored once the pixels are in place, so a failed load from memory leaves the former size.
    width_ = width;
    height_ = height;
    return result;
}

int32_t CGdiPicture::measure(int32_t* width, int32_t* height, float scale, HDC) {
    // Without a loaded height the image counts as square, which avoids a division by zero.
    const float ratio = height_ > 0 ? float(width_) / float(height_) : 1.0f;
    const picture_parameter& p = params_.picture;
    float fitted_w = float(p.width), fitted_h = float(p.height);
    // A box wider in proportion than the image is limited by its height, otherwise by its width. A
    // 400 by 200 image (ratio 2) in a 300 by 100 box becomes 200 by 100; in a 100 by 100 box it
    // becomes 100 by 50. The scale is applied after the fit, and neither side drops below 1 pixel.
    if (float(p.width) / float(p.height) > ratio)
        fitted_w = std::trunc(float(p.height) * ratio);
    else
        fitted_h = std::trunc(float(p.width) / ratio);
    *width = std::max(1, int32_t(fitted_w * scale));
    *height = std::max(1, int32_t(fitted_h * scale));
    return JGL_OK;
}

// Scales the drawn alpha by the transparency, from the source's own alpha
// where there is one. In floating point: integer percentages would round
// every partial transparency to 0 or 100.
void CGdiPicture::apply_transparency(int32_t transparency) {
    const size_t count = size_t(width_) * size_t(height_);
    const float keep = float(100 - transparency) / 100.0f;
    for (size_t i = 0; pixels_ && i < count; ++i) {
        // A source alpha of 0 stays 0 at whatever transparency, so there is nothing to compute.
        if (alpha_ && !alpha_[i])
            continue;
        // At transparency 50 a source alpha of 200 becomes 100; without source alpha the pixel
        // gets 0.5 * 255, cut to 127. Colour bytes stay as they are because the alpha is straight,
        // not premultiplied.
        pixels_[4 * i + 3] = alpha_ ? uint8_t(float(alpha_[i]) - float(transparency) / 100.0f * float(alpha_[i]))
                                    : uint8_t(keep * 255.0f);
    }
    stale_ = true;
}

bool CGdiPicture::update(const label_params& params) {
    const picture_parameter &old = params_.picture, &now = params.picture;
    // Must run before params_ is overwritten: old refers into params_, so after the assignment
    // both sides would be equal and no change would be found.
    if (old.transparency != now.transparency)
        apply_transparency(now.transparency);
    // x and y count as a change for these two positions alone; for others the record is still
    // stored, but a new x or y does not report one.
    const bool placed_freely = params.position == POSITION_CUSTOM || params.position == POSITION_TILE;
    const bool changed =
        old.transparency != now.transparency || old.rotation != now.rotation ||
        params_.position != params.position || old.width != now.width || old.height != now.height ||
        params_.spacing_x != params.spacing_x || params_.spacing_y != params.spacing_y ||
        old.keep_inside != now.keep_inside ||
        (placed_freely && (!is_equal_float(params_.x, params.x, 2) || !is_equal_float(params_.y, params.y, 2))) ||
        frame_differs(params_, params);
    params_ = params;
    return changed;
}

void CGdiPicture::render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale,
                         bool slot) {
    CFTraceVoid trace(this, log_, "CGdiPicture::render", LOG_LEVEL_TRACE);
    trace.start();
    store_area(left, top, right, bottom, scale, slot);
    if (stale_) {
        // Cleared before the attempt, so a bitmap that cannot be built is not retried at each
        // render, but after the next transparency change.
        stale_ = false;
        bitmap_ = std::make_unique<Gdiplus::Bitmap>(width_, height_, width_ * 4, Gdiplus::PixelFormat32bppARGB,
                                                    pixels_);
        if (bitmap_->GetLastStatus() != Gdiplus::Ok) {
            bitmap_.reset();
            trace.warning("new", "OUT_OF_MEMORY");
        }
    }
    if (!bitmap_)
        return;
    int32_t width = 0, height = 0;
    measure(&width, &height, scale, dc);
    generate_item(width, height, slot);
    Gdiplus::Graphics graphics(dc);
    const label_slot& s = slots_[slot];
    for (uint32_t i = 0; i < s.count; ++i) {
        const label_placement& p = s.placements[i];
        // Moving to the origin, rotating and moving back turns the image about that point instead
        // of the corner of the device. Truncation puts the origin and the anchor on whole pixels.
        const float ox = std::trunc(p.origin_x), oy = std::trunc(p.origin_y);
        graphics.TranslateTransform(ox, oy);
        graphics.RotateTransform(float(rotation()));
        graphics.TranslateTransform(-ox, -oy);
        if (const Gdiplus::Status status = graphics.DrawImage(bitmap_.get(), std::trunc(p.anchor_x),
                                                              std::trunc(p.anchor_y), float(width), float(height)))
            trace.warning("DrawImage", "%d", int(status));
        // Without the reset the next placement would add its rotation to this one, and the frame
        // below would be drawn rotated.
        graphics.ResetTransform();
    }
    // A tiled label has many placements but gets one frame, around the first.
    if (s.count)
        draw_frame(graphics, s.placements[0].box_left, s.placements[0].box_top, s.placements[0].box_right,
                   s.placements[0].box_bottom);
}

// The image in the record's own layout; 4-byte layouts get the source's alpha
// back rather than the transparency-scaled one.
int32_t CGdiPicture::export_pixels(void** out) const {
    const JilHandle jil;
    if (!jil.get())
        return JGL_ERR_OUT_OF_MEMORY;
    const int32_t format = params_.picture.image_format;
    const size_t count = size_t(width_) * size_t(height_);
    int32_t code = JIL_OK;
    const char* name = "JUL_Alloc";
    if (format == PICTURE_BGRA) {
        *out = JUL_Alloc(count * 4);
        if (*out)
            std::memcpy(*out, pixels_, count * 4);
        else
            code = JIL_ERR_OUT_OF_MEMORY;
    } else {
        // Same row order as the table in load_image_from_dib, in the opposite direction; the
        // record's format must be one of these five or BGRA.
        const NamedConversion conversions[] = {{JIL_BGRA_To_BW, "JIL_BGRA_To_BW"},
                                               {JIL_BGRA_To_Gray, "JIL_BGRA_To_Gray"},
                                               {JIL_BGRA_To_RGB, "JIL_BGRA_To_RGB"},
                                               {JIL_BGRA_To_RGBA, "JIL_BGRA_To_RGBA"},
                                               {JIL_BGRA_To_BGR, "JIL_BGRA_To_BGR"}};
        name = conversions[format - 1].name;
        code = conversions[format - 1].convert(jil.get(), width_, height_, pixels_, out);
    }
    if (code) {
        *out = nullptr;
        CFTraceVoid trace(this, log_, "CGdiPicture::get_params", LOG_LEVEL_TRACE);
        trace.error(name, "%d", int(code));
        return conversion_code(code);
    }
    // pixels_ carries alpha already reduced by the transparency. Restoring the source's values
    // means that loading the copy and applying the record's transparency again does not reduce it
    // twice.
    if (has_alpha(format) && alpha_)
        for (size_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(*out)[4 * i + 3] = alpha_[i];
    return JGL_OK;
}

int32_t CGdiPicture::get_params(label_params* out, bool clone) const {
    std::memcpy(out, &params_, sizeof params_);
    // Without a clone, or for source 1, the record goes out as stored, with its own image_data
    // pointer. Otherwise image_data becomes a new buffer that the caller owns, or null when the
    // export failed.
    if (!clone || params_.picture.source == 1)
        return JGL_OK;
    void* copy = nullptr;
    const int32_t result = export_pixels(&copy);
    out->picture.image_data = copy;
    // An update does not reload the image, so the stored record may name
    // another size: the copy is described by its own.
    out->picture.image_width = width_;
    out->picture.image_height = height_;
    return result;
}
