// Render and the camera view: pan, rotation, flip, scale and crop of a
// camera's frame in its area, and the queries that bound them.
#include <algorithm>

#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"
#include "pentrel/gdi/camera_layers.h"
#include "pentrel/gdi/camera_record.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/gdi/label_layers.h"
#include "pentrel/gdi/picture_drawing.h"
#include "pentrel/gdi/view_geometry.h"
#include "platform/gdi/raster.h"

using namespace pentrel::gdi;

namespace {

int target_slot(int target) { return target == TARGET_WINDOW || target == TARGET_BLEND ? target : TARGET_CAPTURE; }

int crop_ratio(const render_params& p) { return int(float(p.crop_width) * 1000.0f / float(p.crop_height)); }

}  // namespace

int CGdi::calc_min_scale(int W, int H, int w, int h) { return min_scale_percent(W, H, w, h); }

int CGdi::check_render_params(const render_params* params) const {
    if (!params)
        return JGL_ERR_NULL_POINTER;
    if (params->rotation < 0 || params->rotation > 360)
        return JGL_ERR_INVALID_ROTATION;
    if (params->scale < 1)
        return JGL_ERR_INVALID_SCALE;
    if (params->crop_mode == 1 && (params->crop_width < 1 || params->crop_height < 1))
        return JGL_ERR_INVALID_CROP;
    if (params->labels) {
        const int mode = label_render_mode(params->labels);
        if (mode < 0)
            return JGL_ERR_INVALID_HANDLE;
        if (mode != get_render_mode())
            return JGL_ERR_RENDER_MODE;
    }
    return JGL_OK;
}

int CGdi::do_render(int number, render_params* params, video_frame* frame) {
    const CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    if (camera->parent < 1 && frame && frame != camera->source_frame)
        return JGL_ERR_NOT_SOURCE_FRAME;
    update_camera_frame(camera.get(), frame);
    compute_view(camera.get(), params);
    return JGL_OK;
}

void CGdi::compute_view(camera_record* camera, const render_params* incoming) {
    const RECT area = camera_area(camera);
    const int W = area.right, H = area.bottom;
    {
        CAutoLock lock(&camera->settings_lock);
        render_params& kept = camera->view;
        // The kept view is read under the same lock it is written back under:
        // a copy taken before would put an older view, its label set with it,
        // over a render that landed in between, and every later redraw would
        // show that set.
        const render_params params = incoming ? *incoming : kept;
        bool crop_change = kept.crop_mode != params.crop_mode;
        if (params.crop_mode == 1) {
            const int ratio = crop_ratio(params);
            const int old_ratio = kept.crop_mode == 1 && kept.crop_height > 0 ? crop_ratio(kept) : 0;
            if (ratio != old_ratio) {
                crop_change = true;
                RECT crop{};
                fit_aspect_rect(camera->frame_width, camera->frame_height, float(ratio) / 1000.0f, &crop);
                const int cw = crop.right - crop.left, ch = crop.bottom - crop.top;
                camera->crop_zoom_x = cw > 0 ? float(camera->frame_width) / float(cw) : 1.0f;
                camera->crop_zoom_y = ch > 0 ? float(camera->frame_height) / float(ch) : 1.0f;
            }
        } else {
            camera->crop_zoom_x = camera->crop_zoom_y = 1.0f;
        }
        if (camera->view_width != W || camera->view_height != H || crop_change) {
            camera->view_width = W;
            camera->view_height = H;
            camera->min_scale = camera->inside ? calc_min_scale(W, H, int(float(W) * camera->crop_zoom_x),
                                                                int(float(H) * camera->crop_zoom_y))
                                               : 1;
        }
        kept = params;
        camera->labels = params.labels;
        // Photos and the blend place the picture by the rectangle the window
        // keeps, which goes with the zoom set above: placed under this same
        // lock, a photo taken before the drawing below sees this view whole.
        if (W > 0 && H > 0)
            place_picture(camera, area, TARGET_WINDOW);
    }
    // A window without area has nothing to show; the last picture stays.
    // Drawn at 32 bits, where scaling the picture is several times faster,
    // and packed into the 24-bit back buffers. The surface is kept: the
    // background fill or a covering picture replaces all of it each time.
    // A render and a forced update may draw the same camera at once.
    CAutoLock lock(&camera->view_lock);
    if (!fit_surface(&camera->view_surface, W, H, 32))
        return;
    draw_frame(camera, area, &camera->view_surface, TARGET_WINDOW, nullptr);
    compose_camera(camera, &camera->view_surface);
}

void CGdi::compose_camera(camera_record* camera, dib_surface* surface) {
    CFTraceVoid trace(owner_, log_, "CGdi::compose_camera", LOG_LEVEL_TRACE);
    const RECT area{0, 0, surface->width, surface->height};
    draw_blur(camera, surface);
    refresh_label_layer(camera, TARGET_WINDOW, 0.0f, trace);
    draw_border(area, camera, surface);
    draw_camera_logo(area, camera, surface, trace);
    draw_glassmask(area, camera, surface, trace);
    // The frame lock is held only for the copies: nothing takes a settings
    // lock under it, so settings-then-frame is the one order.
    {
        CAutoLock frame_lock(&camera->buffer_lock);
        copy_to_buffer(&camera->back_a, surface);
    }
    compose_label_layer(camera, area, surface, TARGET_WINDOW);
    CAutoLock frame_lock(&camera->buffer_lock);
    copy_to_buffer(&camera->back_b, surface);
    InterlockedExchange(&camera->frame_rendered, 1);
}

CGdi::placed_picture CGdi::place_picture(camera_record* camera, const RECT& target, int target_index) {
    const int w = target.right - target.left, h = target.bottom - target.top;
    render_params& view = camera->view;
    view.scale = std::max(view.scale, camera->min_scale);
    placed_picture placed;
    placed.picture =
        turn_picture(view.rotation, view.flip, w, h, camera->crop_zoom_x, camera->crop_zoom_y, view.scale);
    const turned_picture& picture = placed.picture;
    if (target_index == TARGET_WINDOW) {
        int max_x = -1, max_y = -1;
        if (camera->inside) {
            max_x = std::max(0, (picture.bw - w) / 2);
            max_y = std::max(0, (picture.bh - h) / 2);
            view.offset_x = std::clamp(view.offset_x, -max_x, max_x);
            view.offset_y = std::clamp(view.offset_y, -max_y, max_y);
        }
        camera->max_transfer_x = max_x;
        camera->max_transfer_y = max_y;
        placed.x0 = target.left + view.offset_x + (w - picture.bw) / 2;
        placed.y0 = target.top + view.offset_y + (h - picture.bh) / 2;
        camera->picture_rect = RECT{placed.x0, placed.y0, target.left + view.offset_x + (w + picture.bw) / 2,
                                    target.top + view.offset_y + (h + picture.bh) / 2};
    } else {
        // The picture keeps its place in the window, scaled to the target.
        const RECT area = camera_area(camera);
        placed.x0 = area.right > 0 ? int(float(camera->picture_rect.left) * float(w) / float(area.right)) : 0;
        placed.y0 = area.bottom > 0 ? int(float(camera->picture_rect.top) * float(h) / float(area.bottom)) : 0;
    }
    label_layer& layer = camera->layers[target_slot(target_index)];
    layer.area_width = w;
    layer.area_height = h;
    return placed;
}

void CGdi::draw_frame(camera_record* camera, const RECT& target, dib_surface* surface, int target_index,
                      const COLORREF* background) {
    placed_picture placed;
    COLORREF fill;
    {
        CAutoLock lock(&camera->settings_lock);
        placed = place_picture(camera, target, target_index);
        fill = background ? *background : camera->background;
    }
    const turned_picture& picture = placed.picture;
    CAutoLock source(&camera->source_lock);
    // A picture turned by quarters that covers the surface leaves nothing
    // of the background to see.
    const bool covered = picture.angle % 90 == 0 && camera->source_copy.pixels && placed.x0 <= 0 &&
                         placed.y0 <= 0 && placed.x0 + picture.bw >= surface->width &&
                         placed.y0 + picture.bh >= surface->height;
    if (!covered)
        platform::fill_rect(surface->hdc, RECT{0, 0, surface->width, surface->height}, fill);
    draw_turned_picture(surface, camera->source_copy, picture, placed.x0, placed.y0);
}

void CGdi::view_redraw_starting(camera_record*) {}

void CGdi::redraw_kept_view(camera_record* camera) {
    view_redraw_starting(camera);
    compute_view(camera, nullptr);
}

int CGdi::do_update(int number, bool force) {
    const CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    bool redraw = force;
    if (!redraw) {
        const RECT area = camera_area(camera.get());
        CAutoLock lock(&camera->settings_lock);
        redraw = area.right != camera->view_width || area.bottom != camera->view_height;
    }
    if (redraw)
        redraw_kept_view(camera.get());
    update_window(camera.get());
    return JGL_OK;
}

int CGdi::do_get_max_transfer(int number, int out[2]) {
    CameraRef camera;
    if (const int code = ready_camera(number, &camera))
        return code;
    CAutoLock lock(&camera->settings_lock);
    out[0] = camera->max_transfer_x;
    out[1] = camera->max_transfer_y;
    return JGL_OK;
}

int CGdi::do_get_min_scale(int number, int* out) {
    CameraRef camera;
    if (const int code = ready_camera(number, &camera))
        return code;
    CAutoLock lock(&camera->settings_lock);
    *out = camera->min_scale;
    return JGL_OK;
}

int CGdi::ready_camera(int number, CameraRef* out) {
    CameraRef camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    if (InterlockedRead(&camera->frame_rendered) == 0)
        return JGL_ERR_VIEW_NOT_READY;
    *out = std::move(camera);
    return JGL_OK;
}
