// Camera decorations and view settings: they only store values in the camera
// or sink record; the compositions draw them.
#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"
#include "pentrel/renderer_traces.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/sink_record.h"
#include "pentrel/view_math.h"

using namespace pentrel::gdi;

bool CGdi::apply_to_cameras(int number, const std::function<void(camera_record&)>& apply) {
    CAutoLock lock(&camera_lock_);
    bool matched = false;
    for (camera_record* camera : cameras_) {
        if (number != -1 && camera->number != number)
            continue;
        CAutoLock settings(&camera->settings_lock);
        apply(*camera);
        matched = true;
        if (number != -1)
            break;
    }
    return matched;
}

int CGdi::apply_setting(int number, const std::function<void(camera_record&)>& apply) {
    return apply_to_cameras(number, apply) || number == -1 ? JGL_OK : JGL_ERR_CAMERA_NOT_FOUND;
}

bool CGdi::apply_to_sink(const std::function<void(sink_record&)>& apply) {
    sink_record* sink = acquire_sink();
    if (!sink)
        return false;
    {
        CAutoLock lock(&sink->settings_lock);
        apply(*sink);
    }
    release_sink(sink);
    return true;
}

bool CGdi::has_sink() {
    CAutoLock lock(&sink_lock_);
    return sink_ != nullptr;
}

int CGdi::set_camera_position(int number, camera_position position) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::set_camera_position", &result, LOG_LEVEL_TRACE);
    const float rect[4] = {position.left, position.top, position.right, position.bottom};
    trace.start("number: %d, position: [%.6f, %.6f, %.6f, %.6f]", number, double(rect[0]), double(rect[1]),
                double(rect[2]), double(rect[3]));
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    if (!valid_percent_rect(rect))
        return result = JGL_ERR_INVALID_POSITION;
    const bool sink = has_sink();
    return result = apply_setting(number, [&](camera_record& c) {
        c.composition_position = position;
        if (sink)
            c.window_position = position;
    });
}

int CGdi::set_camera_border(int number, unsigned width, COLORREF clrBorder) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::set_camera_border", &result, LOG_LEVEL_TRACE);
    char color[128];
    trace.start("number: %d, width: %u, clrBorder: %s", number, width, color_to_text_rgb(color, clrBorder));
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (number != -1 && number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    return result = apply_setting(number, [&](camera_record& c) {
        c.border_width = number == -1 ? 0 : width;
        if (number != -1)
            c.border_color = clrBorder;
    });
}

int CGdi::set_camera_gridlines(int number, unsigned hlines, unsigned vlines, unsigned width, rgba_color clrLine) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::set_camera_gridlines", &result, LOG_LEVEL_TRACE);
    char color[128];
    trace.start("number: %d, hlines: %u, vlines: %u, width: %u, clrLine: %s", number, hlines, vlines, width,
                color_to_text(color, clrLine));
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if ((hlines || vlines) && width == 0)
        return result = JGL_ERR_INVALID_LINE_WIDTH;
    const gridline_settings grid{hlines, vlines, width, clrLine};
    if (apply_to_sink([&](sink_record& sink) { sink.gridlines = grid; }))
        return result;
    return result = apply_setting(number, [&](camera_record& c) {
        if (number == -1)
            c.gridlines.hlines = c.gridlines.vlines = 0;
        else
            c.gridlines = grid;
    });
}

int CGdi::set_scanbox(int number, const float slider[4], const rgba_color clrGradient[2], const float box[4],
                      unsigned width, rgba_color clrBox) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::set_scanbox", &result, LOG_LEVEL_TRACE);
    start_scanbox_trace(trace, number, slider, clrGradient, box, width, clrBox);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (width && !valid_percent_rect(box))
        return result = JGL_ERR_INVALID_POSITION;
    const scanbox_settings scanbox{width, position_of(box), clrBox, position_of(slider),
                                   {clrGradient[0], clrGradient[1]}};
    if (apply_to_sink([&](sink_record& sink) { sink.scanbox = scanbox; }))
        return result;
    return result = apply_setting(number, [&](camera_record& c) {
        if (number == -1)
            c.scanbox.width = 0;
        else
            c.scanbox = scanbox;
    });
}

int CGdi::set_glassmask(int number, const float position[4], bool negate, rgba_color clrGlass) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::set_glassmask", &result, LOG_LEVEL_TRACE);
    start_glassmask_trace(trace, number, position, negate, clrGlass);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (number != -1 && number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    const bool off = clears_glassmask(number, position);
    return result = apply_setting(number, [&](camera_record& c) {
        if (off)
            c.glassmask.enabled = false;
        else
            c.glassmask = glassmask_settings{true, position_of(position), negate, clrGlass};
    });
}

int CGdi::set_blur(int number, const float position[4], unsigned radius, bool negate) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::set_blur", &result, LOG_LEVEL_TRACE);
    start_blur_trace(trace, number, position, radius, negate);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (number != -1 && number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    const blur_settings blur{number == -1 ? 0u : radius, position_of(position), negate};
    return result = apply_setting(number, [&](camera_record& c) { c.blur = blur; });
}

namespace {

// Enables a record's magnifier; 32 when it is on already.
int enable_lens(overlay_record& record, int xCap, int yCap, int xShow, int yShow, unsigned width, rgba_color color) {
    CAutoLock lock(&record.settings_lock);
    return enable_lens_settings(&record.magnifier, xCap, yCap, xShow, yShow, width, color);
}

// Moves a record's magnifier to (x, y) of a w x h area; -1 takes it away.
int move_lens(overlay_record& record, int x, int y, int w, int h, CFTraceVoid& trace) {
    CAutoLock lock(&record.settings_lock);
    return move_lens_settings(&record.magnifier, x, y, w, h, trace);
}

}  // namespace

int CGdi::enable_magnifier(int number, int xCap, int yCap, int xShow, int yShow, unsigned width,
                           rgba_color clrBorder) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::enable_magnifier", &result, LOG_LEVEL_TRACE);
    start_magnifier_trace(trace, number, xCap, yCap, xShow, yShow, width, clrBorder);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (xCap < 1 || yCap < 1 || xShow < 1 || yShow < 1)
        return result = JGL_ERR_INVALID_SIZE;
    if (sink_record* sink = acquire_sink()) {
        result = enable_lens(*sink, xCap, yCap, xShow, yShow, width, clrBorder);
        release_sink(sink);
        return result;
    }
    if (number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    const CameraRef camera = find_camera(number);
    if (!camera)
        return result = JGL_ERR_CAMERA_NOT_FOUND;
    result = enable_lens(*camera, xCap, yCap, xShow, yShow, width, clrBorder);
    return result;
}

int CGdi::disable_magnifier(int number) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::disable_magnifier", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d", number);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (apply_to_sink([](sink_record& sink) { sink.magnifier.enabled = false; }))
        return result;
    if (number != -1 && number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    bool any = false;
    {
        CAutoLock lock(&camera_lock_);
        any = !cameras_.empty();
    }
    if (!apply_to_cameras(number, [](camera_record& c) { c.magnifier.enabled = false; }) && any)
        result = JGL_ERR_CAMERA_NOT_FOUND;
    return result;
}

int CGdi::magnifier(int number, int x, int y) {
    int result = JGL_OK;
    CFTrace<int> trace(owner_, log_, "CGdi::magnifier", &result, LOG_LEVEL_TRACE);
    trace.start("number: %d, center: {%d, %d}", number, x, y);
    if (!is_initialized())
        return result = JGL_ERR_NOT_STARTED;
    if (sink_record* sink = acquire_sink()) {
        RECT client{};
        GetClientRect(sink->window, &client);
        result = move_lens(*sink, x, y, client.right, client.bottom, trace);
        if (result == JGL_OK)
            update_sink_window(sink);
        release_sink(sink);
        return result;
    }
    if (number < 1)
        return result = JGL_ERR_INVALID_CAMERA;
    const CameraRef camera = find_camera(number);
    if (!camera)
        return result = JGL_ERR_CAMERA_NOT_FOUND;
    const RECT area = camera_area(camera.get());
    result = move_lens(*camera, x, y, area.right, area.bottom, trace);
    if (result == JGL_OK)
        update_window(camera.get());
    return result;
}
