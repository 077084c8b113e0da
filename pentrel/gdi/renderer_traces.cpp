/*
 * Builds the Start lines of operations whose arguments need more than a plain format, such as
 * colours turned into text or records that may be null, and holds a small test on glass mask
 * arguments. Each colour is written into a local buffer that lives until the trace call has used
 * it. start_logo_trace also hands a result back, the copy of the parameters that the operation
 * goes on to use.
 */
#include "pentrel/gdi/renderer_traces.h"

#include "common/numeric.h"

const char* yes_no(bool value) { return value ? "true" : "false"; }

void start_add_camera_trace(CFTraceVoid& trace, int number, bool bInside, HWND hWnd, const d3d9_shared_surface* shared,
                            COLORREF clrBkg) {
    char background[128];
    trace.start("number: %d, bInside: %s, hWnd: 0x%p, shared: 0x%p, clrBkg: %s", number, yes_no(bInside),
                static_cast<void*>(hWnd), static_cast<const void*>(shared), color_to_text_rgb(background, clrBkg));
}

void start_clone_camera_trace(CFTraceVoid& trace, int srcNumber, int dstNumber, bool bInside, HWND hWnd,
                              COLORREF clrBkg) {
    char background[128];
    trace.start("srcNumber: %d, dstNumber: %d, bInside: %s, hWnd: 0x%p, clrBkg: %s", srcNumber, dstNumber,
                yes_no(bInside), static_cast<void*>(hWnd), color_to_text_rgb(background, clrBkg));
}

void start_logo_trace(CFTraceVoid& trace, int number, const camera_logo_params* params, camera_logo_params* safe) {
    // A copy whose texts end within their fields, whatever the caller passed.
    if (params) {
        *safe = *params;
        // The last element of each field is overwritten, so a text that fills its field is cut to
        // 255, 63 or 31 characters. The caller's own record is not changed.
        safe->icon_file[255] = safe->text[63] = safe->font[31] = 0;
        char16_t text_color[128], back_color[128];
        trace.start_w(u"number: %d, params: {%s, %s, %s, %d, %s, %s, %d}", number, safe->icon_file, safe->text,
                      safe->font, safe->size, color_to_text_w(text_color, safe->text_color),
                      color_to_text_w(back_color, safe->back_color), safe->corner);
    } else {
        // With null params the copy is not touched, so it keeps what the caller put in it.
        trace.start_w(u"number: %d, params: 0x%p", number, static_cast<const void*>(params));
    }
}

void start_render_trace(CFTraceVoid& trace, int number, const render_params* params, const video_frame* frame) {
    // The fields are read only when there is a record; otherwise the line shows the null pointer
    // in their place.
    if (params) {
        const render_params& p = *params;
        trace.start("number: %d, params: {{%d, %d}, %d, %d, %d, %d, {%d, {%d, %d}}, [%d, %d], 0x%p}, frame: 0x%p",
                    number, p.offset_x, p.offset_y, p.rotation, p.scale, p.flip, p.filter, p.crop_mode,
                    p.crop_width, p.crop_height, p.filter_arg1, p.filter_arg2, p.labels, static_cast<const void*>(frame));
    } else {
        trace.start("number: %d, params: 0x%p, frame: 0x%p", number, static_cast<const void*>(params),
                    static_cast<const void*>(frame));
    }
}

void start_scanbox_trace(CFTraceVoid& trace, int number, const float slider[4], const rgba_color clrGradient[2],
                         const float box[4], unsigned width, rgba_color clrBox) {
    // Three buffers, because one call prints all three colours: a shared one would show the same
    // text three times.
    char top[128], bottom[128], color[128];
    trace.start("number: %d, slider: [%.6f, %.6f, %.6f, %.6f], clrGradient: [%s, %s], box: [%.6f, %.6f, %.6f, "
                "%.6f], width: %u, clrBox: %s",
                number, double(slider[0]), double(slider[1]), double(slider[2]), double(slider[3]),
                color_to_text(top, clrGradient[0]), color_to_text(bottom, clrGradient[1]), double(box[0]),
                double(box[1]), double(box[2]), double(box[3]), width, color_to_text(color, clrBox));
}

void start_glassmask_trace(CFTraceVoid& trace, int number, const float position[4], bool negate, rgba_color clrGlass) {
    char color[128];
    // The four values are read without a check, so position must lead to four floats; the blur
    // trace below expects the same.
    trace.start("number: %d, position: [%.6f, %.6f, %.6f, %.6f], negate: %s, clrGlass: %s", number,
                double(position[0]), double(position[1]), double(position[2]), double(position[3]), yes_no(negate),
                color_to_text(color, clrGlass));
}

void start_blur_trace(CFTraceVoid& trace, int number, const float position[4], unsigned radius, bool negate) {
    trace.start("number: %d, position: [%.6f, %.6f, %.6f, %.6f], radius: %u, negate: %s", number,
                double(position[0]), double(position[1]), double(position[2]), double(position[3]), radius,
                yes_no(negate));
}

void start_magnifier_trace(CFTraceVoid& trace, int number, int xCap, int yCap, int xShow, int yShow, unsigned width,
                           rgba_color clrBorder) {
    char color[128];
    trace.start("number: %d, xyCap: {%d, %d}, xyShow: {%d, %d}, width: %u, clrBorder: %s", number, xCap, yCap, xShow,
                yShow, width, color_to_text(color, clrBorder));
}

bool clears_glassmask(int number, const float position[4]) {
    // For -1 the position is not read at all, so it may be anything, null included.
    if (number == -1)
        return true;
    // All four values must be zero within the comparison's tolerance: {0, 0, 0, 0} clears the
    // mask, while {0, 0, 1, 1} fails at the third value.
    for (int i = 0; i < 4; ++i)
        if (!is_equal_float(position[i], 0.0f, 2))
            return false;
    return true;
}
