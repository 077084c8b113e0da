// The GDI renderer's camera and sink records as the decoration setters reach
// them, and the magnifier's moves; the compositions draw what they store.
#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"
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
int CGdi::update_cameras(int number, const camera_update& update) {
    const bool sink = has_sink();
    return apply_setting(number, [&](camera_record& c) { update(c, c, sink); });
}

bool CGdi::update_sink_overlays(const overlay_update& update) {
    return apply_to_sink([&](sink_record& sink) { update(sink); });
}

namespace {

// Moves a record's magnifier to (x, y) of a w x h area; -1 takes it away.
int move_lens(overlay_record& record, int x, int y, int w, int h, CFTraceVoid& trace) {
    CAutoLock lock(&record.settings_lock);
    return move_lens_settings(&record.magnifier, x, y, w, h, trace);
}

}  // namespace

// The magnifier's switch-off and moves are each renderer's own, with its own
// codes for the camera number (the OpenGL renderer's in gl_settings.cpp).
// A number that matches no camera is JGL_ERR_CAMERA_NOT_FOUND here only
// while there are cameras; the OpenGL renderer answers it even without any.
int CGdi::do_disable_magnifier(int number) {
    if (apply_to_sink([](sink_record& sink) { sink.magnifier.enabled = false; }))
        return JGL_OK;
    if (const int code = check_camera_or_all(number))
        return code;
    bool any = false;
    {
        CAutoLock lock(&camera_lock_);
        any = !cameras_.empty();
    }
    if (!apply_to_cameras(number, [](camera_record& c) { c.magnifier.enabled = false; }) && any)
        return JGL_ERR_CAMERA_NOT_FOUND;
    return JGL_OK;
}

// Without a sink a number below 1 is JGL_ERR_INVALID_CAMERA here; the OpenGL
// renderer answers JGL_ERR_CAMERA_NOT_FOUND.
int CGdi::do_magnifier(int number, int x, int y, CFTraceVoid& trace) {
    if (sink_record* sink = acquire_sink()) {
        RECT client{};
        GetClientRect(sink->window, &client);
        const int result = move_lens(*sink, x, y, client.right, client.bottom, trace);
        if (result == JGL_OK)
            update_sink_window(sink);
        release_sink(sink);
        return result;
    }
    if (const int code = check_camera_number(number))
        return code;
    const CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    const RECT area = camera_area(camera.get());
    const int result = move_lens(*camera, x, y, area.right, area.bottom, trace);
    if (result == JGL_OK)
        update_window(camera.get());
    return result;
}
