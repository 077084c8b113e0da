/*
 * Draws what lies over a picture: labels, the temporary label, a lens and a scan box. Labels go
 * through a cached 32-bit layer per record and target: refresh_label_layer redraws it when
 * something it depends on has changed, and compose_label_layer blends it over the surface.
 * draw_temp_label reuses the scale and, for an eraser, the pixels the refresh left, so the refresh
 * comes first. Where both locks are held, the record's settings lock is taken before the
 * manager's; mixing the order could deadlock two threads. The lens and the scan box copy their
 * settings under the lock and draw without it.
 */
#include "pentrel/gdi/label_layers.h"

#include "common/auto_lock.h"
#include "common/numeric.h"
#include "pentrel/gdi/camera_layers.h"
#include "pentrel/labels/label_mgr.h"
#include "platform/gdi/effects.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/raster.h"

namespace pentrel::gdi {

namespace {

// Copies the handle out under the lock and then lets the lock go, so the record may already name
// other labels when the caller locks it again.
label_handle labels_of(overlay_record* record) {
    CAutoLock lock(&record->settings_lock);
    return record->labels;
}

bool is_zero(float value) { return is_equal_float(value, 0.0f, 2); }

// The scale labels are laid out at when nobody asks for one: the area's
// width over that of the part of the frame shown, so that a label keeps its
// size on the picture in a cropped place as in a whole one, and where the
// watermark editor showed it on a still of that place. Called under the
// record's settings lock.
float area_scale(overlay_record* record, const label_layer& layer) {
    // An area 640 wide over a frame 1920 wide gives 0.33 with a crop zoom of 1 and 0.67 with a
    // zoom of 2. Before the frame width is known the scale is 1, which also avoids a division by
    // zero.
    return record->frame_width ? float(layer.area_width) * record->crop_zoom_x / float(record->frame_width) : 1.0f;
}

}  // namespace

int label_render_mode(label_handle labels) {
    LabelMgrRef manager(labels);
    return manager ? manager->get_render_mode() : -1;
}

bool label_fixed_size(label_handle labels) {
    LabelMgrRef manager(labels);
    return manager && manager->fixed_size();
}

void refresh_label_layer(overlay_record* record, int target, float scale, CFTraceVoid& trace) {
    // Declared ahead of both locks, so it is destroyed after them: the manager's lock is released
    // while the reference still holds.
    LabelMgrRef manager(labels_of(record));
    if (!manager) {
        trace.trace("The label handle is empty");
        return;
    }
    CAutoLock settings(&record->settings_lock);
    label_layer& layer = record->layers[target];
    const int W = layer.area_width, H = layer.area_height;
    if (is_zero(scale))
        scale = manager->fixed_size() ? 1.0f : area_scale(record, layer);
    CAutoLock labels(manager->lock());
    if (manager->labels().empty()) {
        // The scale is kept even with nothing to draw, because draw_temp_label falls back on it.
        // The old pixels may stay, as compose_label_layer skips a manager without labels.
        layer.label_scale = scale;
        trace.trace("The number of label elements is ZERO");
        return;
    }
    dib_surface& surface = layer.surface;
    // The layer follows the area's size. A new surface holds none of the labels, so it has to be
    // marked dirty even if nothing else changed.
    if (!surface.hdc || surface.width != W || surface.height != H) {
        release_dib_dc(&surface);
        if (!make_surface(&surface, W, H, 32))
            return;
        layer.dirty = true;
    }
    if (!is_equal_float(scale, layer.label_scale, 2)) {
        layer.label_scale = scale;
        layer.dirty = true;
    }
    // A counter rather than the manager's one dirty flag, so that every record
    // and target drawing a shared manager sees each change.
    const uint64_t changes = manager->change_count();
    // The count alone is not enough: two managers can both stand at 5, so the manager's address is
    // compared too. One with a timestamp is redrawn at every refresh, whatever its count.
    if (changes != layer.seen_changes || manager.get() != layer.seen_manager || manager->has_timestamp()) {
        layer.seen_changes = changes;
        layer.seen_manager = manager.get();
        layer.dirty = true;
    }
    if (!layer.dirty)
        return;
    layer.dirty = false;
    // Drawn under the record's lock too: a render and a forced update may
    // refresh the same layer from two managers when the labels were switched.
    clear_dib_dc(&surface, 0);
    manager->render_all(0, 0, W, H, surface.hdc, scale, target != TARGET_WINDOW);
}

void compose_label_layer(overlay_record* record, const RECT& rect, dib_surface* surface, int target) {
    LabelMgrRef manager(labels_of(record));
    if (!manager)
        return;
    CAutoLock settings(&record->settings_lock);
    CAutoLock labels(manager->lock());
    const dib_surface& layer = record->layers[target].surface;
    if (manager->labels().empty() || !layer.hdc)
        return;
    // Only the rectangle's size counts here, not its position: a width of 600 on a surface 800
    // wide starts at (800 - 600) / 2 = 100. The whole layer is fitted into that size.
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    platform::alpha_blend(surface->hdc, (surface->width - w) / 2, (surface->height - h) / 2, w, h, layer.hdc, 0, 0,
                          layer.width, layer.height);
}

// Tells a caller beforehand that draw_temp_label will blend the label layer itself. Composing the
// layer as well would bring the erased parts back.
bool temp_label_is_eraser(overlay_record* record) {
    CAutoLock lock(&record->settings_lock);
    return record->temp_label && record->temp_label->kind() == LABEL_ERASER;
}

void draw_temp_label(overlay_record* record, const RECT& rect, dib_surface* surface, int target, float scale) {
    CAutoLock lock(&record->settings_lock);
    CLabel* label = record->temp_label;
    if (!label)
        return;
    const label_layer& layer = record->layers[target];
    // The caller's scale wins if it is not zero. Otherwise a constant label takes 1, and any other
    // takes the scale of the last refresh, so that it matches the labels in the layer; area_scale
    // serves until a refresh has stored one.
    if (is_zero(scale))
        scale = record->temp_constant ? 1.0f : !is_zero(layer.label_scale) ? layer.label_scale : area_scale(record, layer);
    const int w = layer.area_width, h = layer.area_height;
    const bool slot = target != TARGET_WINDOW;
    if (label->kind() != LABEL_ERASER) {
        label->render(0, 0, w, h, surface->hdc, scale, slot);
        return;
    }
    // An eraser clears the label layer along its stroke, over the picture
    // without labels.
    dib_surface erased;
    // The eraser works on a copy, so the cached layer keeps its labels and needs no redraw when
    // the stroke changes. The copy lives for this call and is released at the end.
    if (!make_surface(&erased, w, h, 32))
        return;
    if (LabelMgrRef manager{record->labels}) {
        CAutoLock labels(manager->lock());
        if (!manager->labels().empty() && layer.surface.hdc)
            platform::bit_blt(erased.hdc, 0, 0, w, h, layer.surface.hdc, 0, 0);
    }
    label->render(0, 0, w, h, erased.hdc, scale, slot);
    platform::alpha_blend(surface->hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                          erased.hdc, 0, 0, w, h);
    release_dib_dc(&erased);
}

void draw_magnifier(const RECT& rect, overlay_record* record, dib_surface* source, dib_surface* target, float scale,
                    CFTraceVoid& trace) {
    magnifier_settings m;
    {
        CAutoLock lock(&record->settings_lock);
        m = record->magnifier;
    }
    if (!m.enabled)
        return;
    const int W = rect.right - rect.left, H = rect.bottom - rect.top;
    // The centre is stored as a fraction of the picture: 0.5 of a width of 800 is 400. The lens
    // sizes are in pixels and follow the scale instead.
    const int cx = int(float(W) * m.center_x), cy = int(float(H) * m.center_y);
    const int cw = int(float(m.capture_width) * scale), ch = int(float(m.capture_height) * scale);
    const int sw = int(float(m.show_width) * scale), sh = int(float(m.show_height) * scale);
    if (cx < rect.left || cx > rect.right || cy < rect.top || cy > rect.bottom) {
        trace.trace("center of circle is Illegal");
        return;
    }
    dib_surface captured;
    if (!make_surface(&captured, cw, ch, 24))
        return;
    // The picture under the lens is copied out before anything is drawn. With a capture width of
    // 100 and a show width of 200 at scale 1, the columns 350 to 450 round a centre of 400 fill
    // 300 to 500, twice as large.
    platform::bit_blt(captured.hdc, 0, 0, cw, ch, source->hdc, cx - cw / 2, cy - ch / 2);
    const float x = float(cx - sw / 2), y = float(cy - sh / 2);
    platform::draw_in_ellipse(target->hdc, x, y, float(sw), float(sh), captured.hdc, 0, 0, cw, ch);
    release_dib_dc(&captured);
    if (m.border_width == 0)
        return;
    Gdiplus::Graphics graphics(target->hdc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(gdiplus_color(m.border_color), float(m.border_width));
    const Gdiplus::Status status = graphics.DrawEllipse(&pen, x, y, float(sw), float(sh));
    if (status != Gdiplus::Ok)
        trace.warning("DrawPath", "%d", int(status));
}

void draw_scanbox(const RECT& rect, overlay_record* record, dib_surface* surface, CFTraceVoid& trace) {
    scanbox_settings s;
    {
        CAutoLock lock(&record->settings_lock);
        s = record->scanbox;
    }
    if (s.width == 0)
        return;
    const float W = float(rect.right - rect.left), H = float(rect.bottom - rect.top);
    // Half the line width is taken off each side so that the stroke stays inside the box. With a
    // rectangle from 0 to 400, a left of 0.25 and a width of 4, the line's middle is at 100 + 2 =
    // 102 and it covers 100 to 104.
    const int half = int(s.width / 2);
    const int bl = int(float(rect.left) + W * s.box.left + float(half));
    const int bt = int(float(rect.top) + H * s.box.top + float(half));
    const int br = int(float(rect.left) + W * s.box.right - float(half));
    const int bb = int(float(rect.top) + H * s.box.bottom - float(half));
    {
        // The block ends the Graphics object before the gradient is drawn to the same device
        // context.
        Gdiplus::Graphics graphics(surface->hdc);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::Pen pen(gdiplus_color(s.box_color), float(s.width));
        pen.SetLineJoin(Gdiplus::LineJoinRound);
        const Gdiplus::Status status =
            graphics.DrawRectangle(&pen, float(bl), float(bt), float(br - bl), float(bb - bt));
        if (status != Gdiplus::Ok)
            trace.warning("DrawRectangle", "%d", int(status));
    }
    // The slider's fractions refer to the area within the border. If the line's middles are at 102
    // and 298 and half is 2, that area runs from 104 to 296, and a slider left of 0.5 falls at
    // 200.
    const int il = bl + half, it = bt + half, ir = br - half, ib = bb - half;
    const int sl = int(float(il) + float(ir - il) * s.slider.left), st = int(float(it) + float(ib - it) * s.slider.top);
    const int sr = int(float(il) + float(ir - il) * s.slider.right);
    const int sb = int(float(it) + float(ib - it) * s.slider.bottom);
    // A slider that is empty or reaches past the inner area is left out altogether, not clipped;
    // the border is already drawn by then.
    if (sl >= il && sr <= ir && sl < sr && st >= it && sb <= ib && st < sb)
        platform::fill_vertical_gradient(surface->hdc, float(sl), float(st), float(sr - sl), float(sb - st),
                                         gdiplus_color(s.gradient[0]).value, gdiplus_color(s.gradient[1]).value);
}

}  // namespace pentrel::gdi
