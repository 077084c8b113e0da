// Camera logos: an icon and a text in a rounded box, made once as a picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_layers.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/labels/gdi_text.h"
#include "pixolt.h"
#include "platform/gdi/gdiplus.h"

using namespace pentrel::gdi;

namespace {

constexpr int kCorner = 14;  // the rounded corners' squares

// The zeros and the null are the "no icon" state: load_icon writes here only on success, so after
// a failure the height counts as 0 in the box size and paint_logo skips the icon.
struct icon_picture {
    int width = 0;
    int height = 0;
    void* pixels = nullptr;  // BGRA, straight alpha, JUL_Alloc'd
};

// The rounded box's outline: four quarter arcs in 14 x 14 squares.
std::vector<Gdiplus::PointF> rounded_outline(float W, float H) {
    // The arcs run clockwise on screen, because y grows downwards: 180 to 270 degrees goes from
    // the left edge to the top edge. FillPolygon joins the end of one arc to the start of the
    // next, which gives the straight sides. With W = 100 the first arc goes from (0, 7) to (7, 0)
    // and the second starts at (93, 0).
    std::vector<Gdiplus::PointF> points;
    const float r = kCorner / 2.0f;
    const struct {
        float cx, cy, start;
    } arcs[] = {{r, r, 180}, {W - r, r, 270}, {W - r, H - r, 0}, {r, H - r, 90}};
    for (const auto& arc : arcs)
        for (int step = 0; step <= 8; ++step) {
            // Nine points per arc, 11.25 degrees apart and turned into radians. Step 4 of the
            // first arc is 225 degrees, about (2.05, 2.05).
            const float a = (arc.start + 90.0f * float(step) / 8.0f) * 0.0174533f;
            points.push_back({arc.cx + r * std::cos(a), arc.cy + r * std::sin(a)});
        }
    return points;
}

// The icon file as straight-alpha BGRA; only the layouts Pixolt names are read.
bool load_icon(JIL_HANDLE pixolt, const char16_t* file, icon_picture* icon, CFTraceVoid& trace) {
    if (!file[0]) {
        trace.warning(nullptr, "Empty icon file name");
        return false;
    }
    int bits = 0, format = 0, w = 0, h = 0, stride = 0;
    void* loaded = nullptr;
    int code = JIL_Image_To_DIB(pixolt, file, &bits, &format, &w, &h, &stride, &loaded);
    if (code != JIL_OK) {
        trace.warning("JIL_Image_To_DIB", "%d", code);
        return false;
    }
    using convert_fn = int32_t (*)(JIL_HANDLE, int, int, const void*, void**);
    convert_fn convert = nullptr;
    const char* name = nullptr;
    // Picks the conversion to BGRA for the layout that was loaded. BGRA needs none, so convert
    // stays null and the loaded buffer itself becomes the icon. An unknown layout has to free the
    // buffer here, since the caller never gets to see it.
    switch (format) {
    case JIL_PIXEL_BLACK_WHITE: convert = JIL_BW_To_BGRA, name = "JIL_BW_To_BGRA"; break;
    case JIL_PIXEL_GRAY: convert = JIL_Gray_To_BGRA, name = "JIL_Gray_To_BGRA"; break;
    case JIL_PIXEL_BGR: convert = JIL_BGR_To_BGRA, name = "JIL_BGR_To_BGRA"; break;
    case JIL_PIXEL_BGRA: break;
    default:
        JUL_Free(loaded);
        trace.warning("JIL_Image_To_DIB", "unknown pixel format %d", format);
        return false;
    }
    if (convert) {
        void* converted = nullptr;
        code = convert(pixolt, w, h, loaded, &converted);
        // The source buffer is finished with whether or not the conversion worked, so it is freed
        // before the code is tested. That leaves just the converted buffer to hand over.
        JUL_Free(loaded);
        if (code != JIL_OK) {
            trace.warning(name, "%d", code);
            return false;
        }
        loaded = converted;
    }
    *icon = icon_picture{w, h, loaded};
    return true;
}

// The surface is premultiplied; the logo keeps straight alpha, as its users expect.
void unpremultiply(uint8_t* pixels, size_t count) {
    // Divides each colour by its alpha, with a / 2 added to round to the nearest value. A colour
    // of 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 must be skipped, as it would
    // divide by zero, and alpha 255 would change nothing. The limit of 255 catches a colour larger
    // than its alpha, which would otherwise wrap in the byte.
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        const int a = pixels[3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            pixels[c] = uint8_t(std::min(255, (pixels[c] * 255 + a / 2) / a));
    }
}

// Gives the label the logo's text and measures it at scale 1; false (and a
// warning) when there is no text to draw.
bool measure_text(CGdiText& text, const camera_logo_params& params, int* tw, int* th, CFTraceVoid& trace) {
    *tw = *th = 0;
    // A missing text, font or size returns without a warning. The warning below is for a text that
    // measured as empty or a probe surface that could not be made.
    if (!params.text[0] || !params.font[0] || params.size < 1)
        return false;
    label_params record{};
    record.kind = LABEL_TEXT;
    JUL_Wcscopy(record.text.font, 32, params.font);
    record.text.size = params.size;
    record.text.color = params.text_color;
    JUL_Wcscopy(record.text.text, 1024, params.text);
    text.set_id(1);
    text.update(record);
    // The probe is only there to lend its device context for measuring; nothing is drawn on it.
    dib_surface probe;
    if (make_surface(&probe, 200, 200, 32)) {
        text.measure(tw, th, 1.0f, probe.hdc);
        release_dib_dc(&probe);
    }
    if (*tw >= 1 && *th >= 1)
        return true;
    trace.warning("get_size", "Cannot get string size(%d, %d)", *tw, *th);
    *tw = *th = 0;
    return false;
}

// The rounded box with the icon at its left and the text after it.
void paint_logo(dib_surface& surface, const camera_logo_params& params, const icon_picture& icon, CGdiText* text,
                int tw, int th, CFTraceVoid& trace) {
    const int W = surface.width, H = surface.height;
    Gdiplus::Graphics graphics(surface.hdc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::SolidBrush brush(gdiplus_color(params.back_color));
    const auto outline = rounded_outline(float(W), float(H));
    graphics.FillPolygon(&brush, outline.data(), int(outline.size()));
    // The text starts at 4 when there is no icon or when drawing it failed. After a drawn icon it
    // starts 2 pixels past the icon's right edge: 4 + width + 2.
    int x = 4;
    if (icon.pixels) {
        // This constructor wraps the pixels without copying them, so they have to outlive the
        // bitmap. The caller frees them after painting.
        Gdiplus::Bitmap bitmap(icon.width, icon.height, icon.width * 4, Gdiplus::PixelFormat32bppARGB,
                               static_cast<uint8_t*>(icon.pixels));
        const Gdiplus::Status status = graphics.DrawImage(&bitmap, 4.0f, float((H - icon.height) / 2),
                                                          float(icon.width), float(icon.height));
        if (status == Gdiplus::Ok)
            x = icon.width + 6;
        else
            trace.warning("DrawImage", "%d", int(status));
    }
    if (text) {
        const int top = (H - th) / 2;
        text->render(x, top, x + tw, top + th, surface.hdc, 1.0f, false);
    }
}

// The surface's pixels as the logo picture, with straight alpha.
bool store_logo(const dib_surface& surface, logo_picture* out, CFTraceVoid& trace) {
    const int size = dib_stride(surface.width, 32) * surface.height;
    auto* pixels = static_cast<uint8_t*>(JUL_Alloc(size_t(size)));
    if (!pixels) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%d)", size);
        return false;
    }
    std::memcpy(pixels, surface.bits, size_t(size));
    // Rows of 32-bit pixels have no padding, so the whole buffer can be walked as one run of width
    // * height pixels.
    unpremultiply(pixels, size_t(surface.width) * surface.height);
    *out = logo_picture{0x1908, 0x80E1, surface.width, surface.height, pixels, 0};
    return true;
}

}  // namespace

// Measures the text and loads the icon first, because the box size depends on both, then paints
// and copies the surface out. Either part alone is enough for a logo; with neither, the result is
// false. out is written only on success, and its pixels then belong to the caller, to be freed
// with JUL_Free.
bool CGdi::create_camera_logo(const camera_logo_params* params, logo_picture* out) {
    bool result = false;
    CFTrace<bool> trace(owner_, log_, "CGdi::create_camera_logo", &result, LOG_LEVEL_TRACE);
    trace.start();
    if (!params)
        return result;
    JIL_HANDLE pixolt = JIL_Create();
    if (!pixolt) {
        trace.error("JIL_Create", "OUT_OF_MEMORY");
        return result;
    }
    auto* text = new (std::nothrow) CGdiText(log_);
    if (!text) {
        JIL_Delete(&pixolt);
        trace.error("new", "OUT_OF_MEMORY");
        return result;
    }
    int tw = 0, th = 0;
    const bool has_text = measure_text(*text, *params, &tw, &th, trace);
    icon_picture icon;
    const bool has_icon = load_icon(pixolt, params->icon_file, &icon, trace);
    if (has_icon || has_text) {
        // These sums must match the positions in paint_logo. With a 32 pixel icon and a 100 pixel
        // text W is 146: icon at 4 to 36, text at 38 to 138, 8 left over. One part alone gets 4 on
        // each side.
        const int W = has_icon && has_text ? icon.width + 14 + tw : (has_icon ? icon.width : tw) + 8;
        // Leaves 4 pixels above and below the taller part; the other one is centred. An icon 32
        // high with a text 20 high gives H = 40, with the icon at 4 and the text at 10.
        const int H = std::max(th, icon.height) + 8;
        dib_surface surface;
        if (make_surface(&surface, W, H, 32)) {
            paint_logo(surface, *params, icon, has_text ? text : nullptr, tw, th, trace);
            result = store_logo(surface, out, trace);
        }
        release_dib_dc(&surface);
    }
    JUL_Free(icon.pixels);
    delete text;
    JIL_Delete(&pixolt);
    return result;
}

int CGdi::do_set_camera_logo(int number, const camera_logo_params* params, CFTraceVoid& trace) {
    const CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    // Stays empty when params is null, so the swap below removes the camera's logo and leaves its
    // corner setting alone. A logo that cannot be made returns before the swap and the old one
    // stays.
    logo_picture logo{};
    if (params && !create_camera_logo(params, &logo)) {
        trace.error("create_camera_logo", "Create camera logo failed");
        return JGL_OK;
    }
    // The slow work of making the logo is done by now, so the lock covers just the swap. The old
    // pixels are freed under it, so that code reading the logo under the same lock never meets a
    // freed buffer.
    CAutoLock lock(&camera->settings_lock);
    if (params)
        camera->logo_corner = params->corner;
    JUL_Free(camera->logo.pixels);
    camera->logo = logo;
    return JGL_OK;
}
