// Pictures captured for photos, the label handle the label queries read,
// and label drawing.
#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_layers.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/picture_drawing.h"
#include "pentrel/gdi/renderer_steps.h"
#include "pentrel/gdi/sink_record.h"
#include "pentrel/labels/label_request.h"
#include "pixolt.h"
#include "platform/gdi/raster.h"

using namespace pentrel::gdi;

namespace {

// Pixolt's 24-bit RGB copy of a surface, for the caller to free.
int to_rgb(const dib_surface& surface, uint8_t** rgb, CFTraceVoid& trace) {
    // Expects a 24-bit surface, as both callers make. *rgb is written only on success, so after an
    // error there is nothing for the caller to free.
    JIL_HANDLE pixolt = JIL_Create();
    if (!pixolt) {
        trace.error("JIL_Create", "OUT_OF_MEMORY");
        return JGL_ERR_OUT_OF_MEMORY;
    }
    void* out = nullptr;
    const int code = JIL_BGR_To_RGB(pixolt, surface.width, surface.height, surface.bits, &out);
    JIL_Delete(&pixolt);
    if (code != JIL_OK) {
        trace.error("JIL_BGR_To_RGB", "%d", code);
        return code == JIL_ERR_OUT_OF_MEMORY ? JGL_ERR_OUT_OF_MEMORY : JGL_ERR_IMAGE;
    }
    *rgb = static_cast<uint8_t*>(out);
    return JGL_OK;
}

}  // namespace

int CGdi::do_capture(int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace) {
    const CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    // Settles *width and *height; the code below uses those and no longer the camera's own size.
    if (const int code = ready_camera_picture(InterlockedRead(&camera->frame_updated) != 0, number,
                                              camera->capture_width, camera->capture_height, width, height, trace))
        return code;
    dib_surface surface;
    if (!make_surface(&surface, *width, *height, 24))
        return *width < 1 || *height < 1 ? JGL_ERR_INVALID_SIZE : JGL_ERR_OUT_OF_MEMORY;
    // The picture may be offset or not cover the surface, so the background has to be there first.
    platform::fill_rect(surface.hdc, RECT{0, 0, *width, *height}, clrBkg);
    draw_captured_frame(camera.get(), &surface);
    const int result = to_rgb(surface, rgb, trace);
    release_dib_dc(&surface);
    return result;
}

void CGdi::draw_captured_frame(camera_record* camera, dib_surface* surface) {
    const int width = surface->width, height = surface->height;
    const RECT area = camera_area(camera);
    CAutoLock settings(&camera->settings_lock);
    const render_params& view = camera->view;
    const turned_picture picture = turn_picture(view.rotation, view.flip, width, height, camera->crop_zoom_x,
                                                camera->crop_zoom_y, view.scale);
    // Scales the picture's offset from the camera's area to the captured size. An area 640 wide
    // captured at 1920 gives fx = 3, so a left edge of 10 lands at 30. An empty area gives 0,
    // which avoids the division and puts the picture at the corner.
    const float fx = area.right > 0 ? float(width) / float(area.right) : 0.0f;
    const float fy = area.bottom > 0 ? float(height) / float(area.bottom) : 0.0f;
    const int x0 = int(float(camera->picture_rect.left) * fx), y0 = int(float(camera->picture_rect.top) * fy);
    // Released before source_lock is taken, so the two are not held together here. `view` refers
    // into the record and must not be used past this point; `picture` and the offsets are local
    // values.
    settings.unlock();
    CAutoLock source(&camera->source_lock);
    draw_turned_picture(surface, camera->source_copy, picture, x0, y0);
}

int CGdi::do_capture2(COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace) {
    const auto cameras = snapshot_cameras();
    if (cameras.empty())
        return JGL_ERR_NO_CAMERA;
    // Only 0 x 0 asks for a default size; any other pair is used as given.
    if (*width == 0 && *height == 0) {
        // The last main camera decides, the first camera when none is main.
        for (size_t i = 0; i < cameras.size(); ++i) {
            CAutoLock lock(&cameras[i]->settings_lock);
            // Camera 0 fills in the fallback and each main camera overwrites it. With cameras 1
            // and 2 of four marked main, the size of camera 2 is used.
            if (i == 0 || cameras[i]->main) {
                *width = cameras[i]->capture_width;
                *height = cameras[i]->capture_height;
            }
        }
    }
    dib_surface surface;
    if (!make_surface(&surface, *width, *height, 24))
        return *width < 1 || *height < 1 ? JGL_ERR_INVALID_SIZE : JGL_ERR_OUT_OF_MEMORY;
    platform::fill_rect(surface.hdc, RECT{0, 0, *width, *height}, clrBkg);
    // The snapshot above served for the empty check and the size; it is not handed on to the
    // composing step.
    compose_cameras(&surface, TARGET_CAPTURE, nullptr, trace);
    const int result = to_rgb(surface, rgb, trace);
    release_dib_dc(&surface);
    return result;
}

int CGdi::do_query_labels(int number, label_handle* labels) {
    // -1 means the sink and not a camera. The sink is held from acquire_sink until release_sink,
    // and its lock ends in the inner block, before the release that may be the last.
    if (number == -1) {
        sink_record* sink = acquire_sink();
        if (!sink)
            return JGL_ERR_SINK_NOT_ENABLED;
        {
            CAutoLock lock(&sink->settings_lock);
            *labels = sink->labels;
        }
        release_sink(sink);
        return JGL_OK;
    }
    const CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    // Labels of a camera are given out only after its first rendering, while the sink has no such
    // condition.
    if (InterlockedRead(&camera->frame_rendered) == 0)
        return JGL_ERR_VIEW_NOT_READY;
    CAutoLock lock(&camera->settings_lock);
    *labels = camera->labels;
    return JGL_OK;
}

// One draw on a record, under its settings lock.
int CGdi::draw_on(overlay_record& record, bool constant, label_params* params, int id, bool* added) {
    // The request gets pointers to the record's own temporary label fields, so the caller's lock
    // must last for the whole call. Sinks and cameras both come through here as overlay_record.
    return apply_label_request({&record.temp_label, &record.temp_constant, record.labels}, constant, params, id,
                               get_render_mode(), log_, added);
}

int CGdi::do_draw(int number, bool constant, label_params* params, int id) {
    bool added = false;
    int result;
    // An enabled sink takes all drawing, and `number` is then not even checked.
    if (sink_record* sink = acquire_sink()) {
        {
            CAutoLock lock(&sink->settings_lock);
            result = draw_on(*sink, constant, params, id, &added);
        }
        // `added` was filled in under the lock, but the redraw waits until the lock is released.
        // The window update runs in any case, also when nothing was added or the request failed.
        if (added)
            draw_sink_framebuffer(sink);
        update_sink_window(sink);
        release_sink(sink);
        return result;
    }
    if (number < 1)
        return JGL_ERR_INVALID_CAMERA;
    const CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    {
        CAutoLock lock(&camera->settings_lock);
        result = draw_on(*camera, constant, params, id, &added);
    }
    // Same order as for the sink: change under the lock, redraw after it, then update the window.
    // The CameraRef keeps the record alive through these steps even if the camera is removed
    // meanwhile.
    if (added)
        redraw_kept_view(camera.get());
    update_window(camera.get());
    return result;
}
