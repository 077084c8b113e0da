// The camera decoration setters and the magnifier's switch, written once for
// both renderers: one Start line, one order of checks and one record update
// each, traced under the renderer's own name; the renderer gives the way to
// its records (update_cameras, update_sink_overlays).
#include "common/color_text.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/renderer_traces.h"
#include "pentrel/view_math.h"

int CGdi::set_camera_position(int number, camera_position position) {
    int result = JGL_OK;
    // The trace keeps a pointer to result, so each return in these setters stores its code there
    // first; returning a bare code would leave the trace with the old one.
    CFTrace<int> trace(owner_, log_, name_of("set_camera_position"), &result, LOG_LEVEL_TRACE);
    const float rect[4] = {position.left, position.top, position.right, position.bottom};
    trace.start("number: %d, position: [%.6f, %.6f, %.6f, %.6f]", number, double(rect[0]), double(rect[1]),
                double(rect[2]), double(rect[3]));
    if ((result = check_opening(opening::camera, number)) != JGL_OK)
        return result;
    // An empty or out-of-range rectangle would give the camera no pixels.
    if (!valid_percent_rect(rect))
        return result = JGL_ERR_INVALID_POSITION;
    // With a sink the cameras share its window, so they move in their own too.
    return result = update_cameras(number, [&](camera_decorations& c, overlay_settings&, bool sink) {
        // Without a sink the window position is left alone, so camera_placement goes on giving the
        // same part of the window.
        c.composition_position = position;
        if (sink)
            c.window_position = position;
    });
}

int CGdi::set_camera_border(int number, unsigned width, COLORREF clrBorder) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("set_camera_border"), &result, LOG_LEVEL_TRACE);
    char color[128];
    trace.start("number: %d, width: %u, clrBorder: %s", number, width, color_to_text_rgb(color, clrBorder));
    if ((result = check_opening(opening::camera_or_all, number)) != JGL_OK)
        return result;
    return result = update_cameras(number, [&](camera_decorations& c, overlay_settings&, bool) {
        // For -1 the width argument is ignored and each camera gets 0, which makes draw_border
        // skip the layer; the colours stay as they were.
        c.border_width = number == -1 ? 0 : width;
        if (number != -1)
            c.border_color = clrBorder;
    });
}

int CGdi::set_camera_gridlines(int number, unsigned hlines, unsigned vlines, unsigned width, rgba_color clrLine) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("set_camera_gridlines"), &result, LOG_LEVEL_TRACE);
    char color[128];
    trace.start("number: %d, hlines: %u, vlines: %u, width: %u, clrLine: %s", number, hlines, vlines, width,
                color_to_text(color, clrLine));
    // The number is not checked here because a sink makes it irrelevant. Without a sink,
    // update_cameras reports a number that matches no camera.
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    // A zero pen width is refused only when there are lines to draw: counts 0 and 0 with width 0
    // pass and switch the grid off, while 2 and 0 with width 0 fail.
    if ((hlines || vlines) && width == 0)
        return result = JGL_ERR_INVALID_LINE_WIDTH;
    const gridline_settings grid{hlines, vlines, width, clrLine};
    // With a sink the lines are the sink's, whatever the number.
    if (update_sink_overlays([&](overlay_settings& sink) { sink.gridlines = grid; }))
        return result = JGL_OK;
    // Zeroing both counts is enough to switch the grid off, since draw_gridlines returns early on
    // them.
    return result = update_cameras(number, [&](camera_decorations&, overlay_settings& c, bool) {
        if (number == -1)
            c.gridlines.hlines = c.gridlines.vlines = 0;
        else
            c.gridlines = grid;
    });
}

int CGdi::set_scanbox(int number, const float slider[4], const rgba_color clrGradient[2], const float box[4],
                      unsigned width, rgba_color clrBox) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("set_scanbox"), &result, LOG_LEVEL_TRACE);
    start_scanbox_trace(trace, number, slider, clrGradient, box, width, clrBox);
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    // Width 0 switches the scan box off, so the box is then not checked. The slider's fractions
    // are not checked at any width.
    if (width && !valid_percent_rect(box))
        return result = JGL_ERR_INVALID_POSITION;
    // Built before the target is known, so both gradient colours are read even when the width is 0
    // or the number is -1; clrGradient must point to two colours in those cases too.
    const scanbox_settings scanbox{width, position_of(box), clrBox, position_of(slider),
                                   {clrGradient[0], clrGradient[1]}};
    if (update_sink_overlays([&](overlay_settings& sink) { sink.scanbox = scanbox; }))
        return result = JGL_OK;
    return result = update_cameras(number, [&](camera_decorations&, overlay_settings& c, bool) {
        if (number == -1)
            c.scanbox.width = 0;
        else
            c.scanbox = scanbox;
    });
}

int CGdi::set_glassmask(int number, const float position[4], bool negate, rgba_color clrGlass) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("set_glassmask"), &result, LOG_LEVEL_TRACE);
    start_glassmask_trace(trace, number, position, negate, clrGlass);
    if ((result = check_opening(opening::camera_or_all, number)) != JGL_OK)
        return result;
    // The rectangle is stored unchecked, so a bad one still returns JGL_OK; draw_glassmask rejects
    // it at each drawing and traces its pixel edges. Clearing drops only the enabled flag and
    // keeps the other fields.
    return result = update_cameras(number, [&](camera_decorations& c, overlay_settings&, bool) {
        if (clears_glassmask(number, position))
            c.glassmask.enabled = false;
        else
            c.glassmask = glassmask_settings{true, position_of(position), negate, clrGlass};
    });
}

int CGdi::set_blur(int number, const float position[4], unsigned radius, bool negate) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("set_blur"), &result, LOG_LEVEL_TRACE);
    start_blur_trace(trace, number, position, radius, negate);
    if ((result = check_opening(opening::camera_or_all, number)) != JGL_OK)
        return result;
    return result = update_cameras(number, [&](camera_decorations& c, overlay_settings&, bool) {
        // Radius 0 is what draw_blur takes as off, so -1 forces it whatever radius was passed. The
        // rectangle and the negate flag are overwritten even then.
        c.blur = blur_settings{number == -1 ? 0u : radius, position_of(position), negate};
    });
}

// With a sink the lens is the sink's, whatever the number.
int CGdi::enable_magnifier(int number, int xCap, int yCap, int xShow, int yShow, unsigned width,
                           rgba_color clrBorder) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, name_of("enable_magnifier"), &result, LOG_LEVEL_TRACE);
    start_magnifier_trace(trace, number, xCap, yCap, xShow, yShow, width, clrBorder);
    if ((result = check_opening(opening::started)) != JGL_OK)
        return result;
    if (xCap < 1 || yCap < 1 || xShow < 1 || yShow < 1)
        return result = JGL_ERR_INVALID_SIZE;
    // The update callbacks return nothing, so the lens's own answer, such as
    // JGL_ERR_MAGNIFIER_ENABLED, is carried out through this captured variable.
    int enabled = JGL_OK;
    const auto enable = [&](overlay_settings& target) {
        enabled = enable_lens_settings(&target.magnifier, xCap, yCap, xShow, yShow, width, clrBorder);
    };
    if (update_sink_overlays(enable))
        return result = enabled;
    // Checked only once no sink has taken the lens, so with a sink any number passes. Without one,
    // -1 is refused here: cameras get their lenses one at a time.
    if ((result = check_camera_number(number)) != JGL_OK)
        return result;
    // If no camera matched, the callback did not run and enabled still reads JGL_OK, so the
    // lookup's code has to be tested first.
    const int found = update_cameras(number, [&](camera_decorations&, overlay_settings& c, bool) { enable(c); });
    return result = found != JGL_OK ? found : enabled;
}
