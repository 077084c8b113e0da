// Putting a camera's finished picture on its window, with the live overlays.
#include "common/auto_lock.h"
#include "pentrel/gdi/camera_layers.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/label_layers.h"
#include "pentrel/gdi/sink_record.h"
#include "platform/gdi/raster.h"

using namespace pentrel::gdi;

namespace {

// The live overlays on top of a finished picture: temporary label, grid
// lines, scan box and a magnifier that sees the picture without them.
void draw_live_overlays(overlay_record* record, const RECT& area, dib_surface* surface, CFTraceVoid& trace) {
    bool magnify;
    {
        CAutoLock lock(&record->settings_lock);
        magnify = record->magnifier.enabled;
    }
    // Drawn before the lens copy is taken, so the magnifier's source has the temporary label but
    // not the grid lines or scan box that follow.
    draw_temp_label(record, area, surface, TARGET_WINDOW, 0.0f);
    dib_surface lens_source{};
    // The full-size copy is made only for an enabled magnifier; without it the magnifier alone is
    // skipped and the other overlays are still drawn.
    if (magnify && make_surface(&lens_source, surface->width, surface->height, 24))
        platform::bit_blt(lens_source.hdc, 0, 0, surface->width, surface->height, surface->hdc, 0, 0);
    draw_gridlines(area, record, surface);
    draw_scanbox(area, record, surface, trace);
    if (lens_source.hdc)
        draw_magnifier(area, record, &lens_source, surface, 1.0f, trace);
    release_dib_dc(&lens_source);
}

}  // namespace

// Starts from the picture compose_camera stored and draws the live overlays on a separate surface,
// so a magnifier move needs no new render and leaves the back buffers untouched.
void CGdi::update_window(camera_record* camera) {
    CFTraceVoid trace(owner_, log_, "CGdi::update_window", LOG_LEVEL_TRACE);
    const RECT placement = camera_placement(camera);
    const RECT area{0, 0, placement.right - placement.left, placement.bottom - placement.top};
    // Held to the end, because the window surface is kept on the record and shared by concurrent
    // updates of the same camera.
    CAutoLock lock(&camera->window_lock);
    dib_surface& surface = camera->window_surface;
    if (!fit_surface(&surface, area.right, area.bottom, 24))
        return;
    const bool eraser = temp_label_is_eraser(camera);
    if (InterlockedRead(&camera->frame_rendered)) {
        CAutoLock frame_lock(&camera->buffer_lock);
        // back_a was copied before the labels were laid on, back_b after; an eraser starts from
        // the former.
        dib_surface& back = eraser ? camera->back_a : camera->back_b;
        platform::bit_blt(surface.hdc, 0, 0, area.right, area.bottom, back.hdc, 0, 0);
    } else {
        platform::fill_rect(surface.hdc, area, camera->background);
        trace.warning(nullptr, "%dth camera frame is not render", camera->number);
    }
    draw_live_overlays(camera, area, &surface, trace);
    present_surface(camera->window, &surface, placement.left, placement.top);
}

// Makes a surface for each call instead of keeping one on the record. The back buffers come from
// draw_sink_framebuffer, which do_sink runs first; do_magnifier calls this alone and reuses them.
void CGdi::update_sink_window(sink_record* sink) {
    CFTraceVoid trace(owner_, log_, "CGdi::update_sink_window", LOG_LEVEL_TRACE);
    RECT client{};
    GetClientRect(sink->window, &client);
    dib_surface surface;
    if (!make_surface(&surface, client.right, client.bottom, 24))
        return;
    const bool eraser = temp_label_is_eraser(sink);
    {
        CAutoLock buffer_lock(&sink->buffer_lock);
        dib_surface& back = eraser ? sink->back_a : sink->back_b;
        platform::bit_blt(surface.hdc, 0, 0, client.right, client.bottom, back.hdc, 0, 0);
    }
    draw_live_overlays(sink, client, &surface, trace);
    present_surface(sink->window, &surface, 0, 0);
    release_dib_dc(&surface);
}
