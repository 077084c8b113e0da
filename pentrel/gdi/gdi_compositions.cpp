// Compositions of all cameras: the blend picture, the composed capture and
// the sink window's back buffers.
#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_layers.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/label_layers.h"
#include "pentrel/gdi/sink_record.h"
#include "platform/gdi/raster.h"

using namespace pentrel::gdi;

namespace {

// Builds one picture out of several cameras, in two passes so that main cameras end up beneath the
// rest. For the blend, update_blend fills the background, compose_cameras draws frames and
// decorations at their places, and compose_sink_overlays adds the sink's labels and magnifier. The
// sink window takes a shorter path: it copies the cameras' finished back buffers and stores the
// result twice, without and with the sink's labels.
bool is_main(camera_record* camera) {
    CAutoLock lock(&camera->settings_lock);
    return camera->main;
}

}  // namespace

// Main cameras first, so they lie under the others. A camera that fills the
// whole picture is drawn on it; any other on its own surface of `scratches`
// (remade when its size differs) or, without them, on a surface made for
// this composition, then laid on it.
void CGdi::compose_cameras(dib_surface* out, int target, const COLORREF* frame_background, CFTraceVoid& trace,
                           std::map<int, dib_surface>* scratches) {
    auto cameras = snapshot_cameras();
    for (const bool main_pass : {true, false}) {
        for (const CameraRef& ref : cameras) {
            camera_record* camera = ref.get();
            if (is_main(camera) != main_pass)
                continue;
            const RECT area = camera_area(camera);
            camera_position position;
            {
                CAutoLock lock(&camera->settings_lock);
                position = camera->composition_position;
            }
            // Position edges are fractions of the picture: in one 1920 wide, left 0.5 and right
            // 1.0 give x0 960 and x1 1920. Both edges are truncated and the width is their
            // difference, so neighbours sharing an edge value meet without gap or overlap.
            const int x0 = int(float(out->width) * position.left), y0 = int(float(out->height) * position.top);
            const int x1 = int(float(out->width) * position.right), y1 = int(float(out->height) * position.bottom);
            const RECT rect{0, 0, x1 - x0, y1 - y0};
            const float scale = area.right > 0 ? float(rect.right) / float(area.right) : 0.0f;
            if (!InterlockedRead(&camera->frame_updated)) {
                trace.warning(nullptr, "%dth camera frame is not updated", camera->number);
                continue;
            }
            label_handle labels;
            {
                CAutoLock lock(&camera->settings_lock);
                labels = camera->labels;
            }
            const float label_scale = label_fixed_size(labels) ? scale : 0.0f;
            const bool whole = x0 == 0 && y0 == 0 && rect.right == out->width && rect.bottom == out->height;
            dib_surface own;
            // The map entry is created empty on first use and kept under the camera's number, so
            // later compositions can reuse it while the size holds.
            dib_surface& surface = whole ? *out : scratches ? (*scratches)[camera->number] : own;
            if (!whole && !fit_surface(&surface, rect.right, rect.bottom, out->bit_count))
                continue;
            // Fills or covers the entire surface, so nothing of an earlier composition shows in a
            // reused scratch. With a null frame_background the camera's own colour is used. This
            // also stores the label layer's size for the target, so it precedes the label refresh.
            draw_frame(camera, rect, &surface, target, frame_background);
            draw_blur(camera, &surface);
            refresh_label_layer(camera, target, label_scale, trace);
            draw_glassmask(rect, camera, &surface, trace);
            if (!temp_label_is_eraser(camera))
                compose_label_layer(camera, rect, &surface, target);
            draw_temp_label(camera, rect, &surface, target, label_scale);
            draw_magnifier(rect, camera, &surface, &surface, scale, trace);
            if (!whole)
                platform::bit_blt(out->hdc, x0, y0, rect.right, rect.bottom, surface.hdc, 0, 0);
            release_dib_dc(&own);
        }
    }
    compose_sink_overlays(out, target, trace);
}

// The sink's own labels and magnifier over a whole composed picture.
void CGdi::compose_sink_overlays(dib_surface* out, int target, CFTraceVoid& trace) {
    sink_record* sink = acquire_sink();
    if (!sink)
        return;
    RECT client{};
    GetClientRect(sink->window, &client);
    const float scale = client.right > 0 ? float(out->width) / float(client.right) : 0.0f;
    label_handle labels;
    {
        CAutoLock lock(&sink->settings_lock);
        // For cameras place_picture records this size; the sink has no such step, so it is set
        // here before the refresh.
        label_layer& layer = sink->layers[target];
        layer.area_width = out->width;
        layer.area_height = out->height;
        labels = sink->labels;
    }
    const float label_scale = label_fixed_size(labels) ? scale : 0.0f;
    const RECT whole{0, 0, out->width, out->height};
    refresh_label_layer(sink, target, label_scale, trace);
    if (!temp_label_is_eraser(sink))
        compose_label_layer(sink, whole, out, target);
    draw_temp_label(sink, whole, out, target, label_scale);
    draw_magnifier(whole, sink, out, out, scale, trace);
    release_sink(sink);
}

// Runs under the blend lock, which also keeps free_blend_target from releasing the scratches
// meanwhile. The blend's background is passed on as the fill behind the cameras' frames, in place
// of their own colours.
void CGdi::update_blend(blend_target* blend) {
    CFTraceVoid trace(owner_, log_, "CGdi::update_blend", LOG_LEVEL_TRACE);
    dib_surface* out = &blend->surface;
    platform::fill_rect(out->hdc, RECT{0, 0, out->width, out->height}, blend->background);
    compose_cameras(out, TARGET_BLEND, &blend->background, trace, &blend->scratches);
}

void CGdi::draw_sink_framebuffer(sink_record* sink) {
    CFTraceVoid trace(owner_, log_, "CGdi::draw_sink_framebuffer", LOG_LEVEL_TRACE);
    RECT client{};
    GetClientRect(sink->window, &client);
    {
        CAutoLock lock(&sink->settings_lock);
        // do_sink compares the client area with this size to decide whether the cameras need
        // redrawing.
        sink->client_width = client.right;
        sink->client_height = client.bottom;
    }
    dib_surface surface;
    if (!make_surface(&surface, client.right, client.bottom, 24))
        return;
    platform::fill_rect(surface.hdc, client, sink->background);
    auto cameras = snapshot_cameras();
    for (const bool main_pass : {true, false}) {
        for (const CameraRef& ref : cameras) {
            camera_record* camera = ref.get();
            const bool main = is_main(camera);
            {
                CAutoLock lock(&sink->settings_lock);
                // Runs ahead of the pass and readiness checks, so a camera that is not drawn
                // counts too. The first camera fills in a missing size and a main one replaces it:
                // 640x480 followed by a main 1920x1080 leaves 1920x1080.
                if (!sink->frame_width || !sink->frame_height || main) {
                    sink->frame_width = camera->frame_width;
                    sink->frame_height = camera->frame_height;
                }
            }
            if (main != main_pass)
                continue;
            // compose_camera sets this flag after filling back_b, so before that there is no
            // finished picture to copy.
            if (!InterlockedRead(&camera->frame_rendered)) {
                trace.warning(nullptr, "%dth camera frame is not render", camera->number);
                continue;
            }
            const RECT placement = camera_placement(camera);
            // compose_camera replaces back_b under this lock, so the copy cannot catch it half
            // written.
            CAutoLock frame_lock(&camera->buffer_lock);
            platform::bit_blt(surface.hdc, placement.left, placement.top, camera->back_b.width,
                              camera->back_b.height, camera->back_b.hdc, 0, 0);
        }
    }
    {
        CAutoLock lock(&sink->settings_lock);
        sink->layers[TARGET_WINDOW].area_width = client.right;
        sink->layers[TARGET_WINDOW].area_height = client.bottom;
    }
    refresh_label_layer(sink, TARGET_WINDOW, 0.0f, trace);
    {
        // Must be stored before the labels go onto the same surface: update_sink_window starts
        // from back_a when the temporary label is an eraser, and from back_b otherwise.
        CAutoLock buffer_lock(&sink->buffer_lock);
        copy_to_buffer(&sink->back_a, &surface);
    }
    compose_label_layer(sink, client, &surface, TARGET_WINDOW);
    {
        CAutoLock buffer_lock(&sink->buffer_lock);
        copy_to_buffer(&sink->back_b, &surface);
    }
    release_dib_dc(&surface);
}
