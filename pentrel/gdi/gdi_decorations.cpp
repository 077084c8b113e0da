// Camera decorations and view settings: they only store values in the camera
// or sink record; the compositions draw them.
#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"
#include "pentrel/decoration_setters.h"
#include "pentrel/renderer_traces.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/sink_record.h"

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

// Whether a sink is shown is asked before the camera lock, so that the sink
// lock is never taken under it.
auto CGdi::gdi_setting_records() {
    return setting_records{
        [this](int number, auto&& update) { return apply_setting(number, update); },
        [this](auto&& update) { return apply_to_sink(update); },
        [this](int number, auto&& update) {
            const bool sink = has_sink();
            return apply_setting(number, [&](camera_record& c) { update(c, sink); });
        }};
}

int CGdi::set_camera_position(int number, camera_position position) {
    return store_position("CGdi::set_camera_position", gdi_setting_records(), number, position);
}

int CGdi::set_camera_border(int number, unsigned width, COLORREF clrBorder) {
    return store_border("CGdi::set_camera_border", gdi_setting_records(), number, width, clrBorder);
}

int CGdi::set_camera_gridlines(int number, unsigned hlines, unsigned vlines, unsigned width, rgba_color clrLine) {
    return store_gridlines("CGdi::set_camera_gridlines", gdi_setting_records(), number, hlines, vlines, width,
                           clrLine);
}

int CGdi::set_scanbox(int number, const float slider[4], const rgba_color clrGradient[2], const float box[4],
                      unsigned width, rgba_color clrBox) {
    return store_scanbox("CGdi::set_scanbox", gdi_setting_records(), number, slider, clrGradient, box, width, clrBox);
}

int CGdi::set_glassmask(int number, const float position[4], bool negate, rgba_color clrGlass) {
    return store_glassmask("CGdi::set_glassmask", gdi_setting_records(), number, position, negate, clrGlass);
}

int CGdi::set_blur(int number, const float position[4], unsigned radius, bool negate) {
    return store_blur("CGdi::set_blur", gdi_setting_records(), number, position, radius, negate);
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
