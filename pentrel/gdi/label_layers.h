// The overlays over a camera or the sink: the cached layer of a label
// manager's labels per output target, the temporary label, the magnifier and
// the scan box.
#pragma once
#include "common/trace.h"
#include "pentrel/gdi/camera_record.h"

namespace pentrel::gdi {

// The render mode of a label handle, or -1 when it names no label manager.
int label_render_mode(label_handle labels);
// The manager's fixed-size flag, false when there is no manager.
bool label_fixed_size(label_handle labels);

// Redraws the target's layer when the labels, the area or the scale changed;
// a scale of 0 picks the manager's own (1 for fixed size, else area / frame).
void refresh_label_layer(overlay_record* record, int target, float scale, CFTraceVoid& trace);
// Lays the target's layer over the surface, centred, in the rectangle's size.
void compose_label_layer(overlay_record* record, const RECT& rect, dib_surface* surface, int target);
// Draws the temporary label; an eraser clears the label layer along its stroke.
void draw_temp_label(overlay_record* record, const RECT& rect, dib_surface* surface, int target, float scale);
// True when the record's temporary label is an eraser.
bool temp_label_is_eraser(overlay_record* record);

void draw_magnifier(const RECT& rect, overlay_record* record, dib_surface* source, dib_surface* target, float scale,
                    CFTraceVoid& trace);
void draw_scanbox(const RECT& rect, overlay_record* record, dib_surface* surface, CFTraceVoid& trace);

}  // namespace pentrel::gdi
