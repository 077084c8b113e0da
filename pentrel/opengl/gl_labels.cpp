// Labels over the OpenGL renderer's pictures: a label manager's labels drawn
// by the label classes into a DIB, kept as a texture per pass and redrawn
// only when something changed, the temporary label over a copy of them, and
// the label handle the label queries read.
#include <algorithm>
#include <cstring>

#include "common/auto_lock.h"
#include "common/numeric.h"
#include "common/trace.h"
#include "pentrel/labels/label_mgr.h"
#include "pentrel/labels/label_request.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"

namespace {

int pass_slot(int mode) { return mode == PASS_WINDOW || mode == PASS_BLEND ? mode : PASS_CAPTURE; }

bool is_zero(float value) { return is_equal_float(value, 0.0f, 2); }

// Layout scale when nobody asks for one: the area's width over the frame's.
float automatic_scale(const gl_overlays* target, int width) {
    return target->reference_width ? float(width) / float(target->reference_width) : 1.0f;
}

}  // namespace

// The slot's DIB and texture at w x h, made again when the size changed;
// false when either cannot be made.
bool COpenGL::ready_label_slot(label_pass_slot* slot, int w, int h) {
    if (w < 1 || h < 1)
        return false;
    if (slot->dib.hdc && slot->texture.name && slot->dib.width == w && slot->dib.height == h)
        return true;
    release_dib_dc(&slot->dib);
    release_texture(&slot->texture, log_);
    slot->dib.width = w;
    slot->dib.height = h;
    create_dib_dc(&slot->dib, 32);
    slot->texture = gl_texture{GL_RGBA, GL_BGRA, w, h, nullptr, 0};
    if (!slot->dib.hdc || !slot->dib.bits || create_texture(&slot->texture, log_) != JGL_OK) {
        release_dib_dc(&slot->dib);
        release_texture(&slot->texture, log_);
        return false;
    }
    slot->dirty = true;
    return true;
}

void COpenGL::upload_label_dib(const label_pass_slot& slot, const char* function) {
    glBindTexture(GL_TEXTURE_2D, slot.texture.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, slot.texture.width, slot.texture.height, GL_BGRA, GL_UNSIGNED_BYTE,
                    slot.dib.bits);
    glBindTexture(GL_TEXTURE_2D, 0);
    check_gl_error(log_, function, __LINE__);
}

void COpenGL::draw_perm_label(gl_overlays* target, int mode, float scale) {
    CFTraceVoid trace(owner_, log_, "COpenGL::draw_perm_label", LOG_LEVEL_TRACE);
    trace.start();
    LabelMgrRef manager(target->hLabel);
    if (!manager) {
        trace.trace("The label handle is empty");
        return;
    }
    label_pass_slot& slot = target->perm_labels[pass_slot(mode)];
    const int w = slot.geometry.width, h = slot.geometry.height;
    if (is_zero(scale))
        scale = manager->fixed_size() ? 1.0f : automatic_scale(target, w);
    CAutoLock lock(manager->lock());
    if (manager->labels().empty()) {
        slot.label_scale = scale;
        trace.trace("The number of label elements is ZERO");
        return;
    }
    if (!ready_label_slot(&slot, w, h))
        return;
    if (!is_equal_float(scale, slot.label_scale, 2)) {
        slot.label_scale = scale;
        slot.dirty = true;
    }
    // Each pass keeps the change count it drew, so every target and pass
    // that shows a shared manager sees each change; a time stamp always draws.
    if (manager->change_count() != slot.seen_changes || manager.get() != slot.seen_manager ||
        manager->has_timestamp()) {
        slot.seen_changes = manager->change_count();
        slot.seen_manager = manager.get();
        slot.dirty = true;
    }
    if (!slot.dirty)
        return;
    slot.dirty = false;
    clear_dib_dc(&slot.dib, 0);
    manager->render_all(0, 0, w, h, slot.dib.hdc, scale, mode != PASS_WINDOW);
    upload_label_dib(slot, "COpenGL::draw_perm_label");
}

void COpenGL::update_perm_label(gl_overlays* target, int mode) {
    constexpr const char* kName = "COpenGL::update_perm_label";
    CFTraceVoid trace(owner_, log_, kName, LOG_LEVEL_TRACE);
    trace.start();
    LabelMgrRef manager(target->hLabel);
    if (!manager) {
        trace.trace("The label handle is empty");
        return;
    }
    CAutoLock lock(manager->lock());
    if (manager->labels().empty()) {
        trace.trace("The number of label elements is ZERO");
        return;
    }
    const label_pass_slot& slot = target->perm_labels[pass_slot(mode)];
    if (!slot.texture.name)
        return;
    const RECT& r = slot.geometry.rect;
    set_area_projection(r.left, r.top, r.right, r.bottom, false);
    check_gl_error(log_, kName, __LINE__);
    // The label classes draw premultiplied pixels.
    draw_blended_quad(slot.geometry.area, slot.texture.name, GL_ONE, log_, kName);
}

// The temporary label's picture: the permanent labels' picture where the two
// overlap (an eraser clears them along its stroke), or nothing.
void COpenGL::start_temp_picture(gl_overlays* target, int p) {
    label_pass_slot& slot = target->temp_labels[p];
    clear_dib_dc(&slot.dib, 0);
    LabelMgrRef manager(target->hLabel);
    if (!manager)
        return;
    CAutoLock lock(manager->lock());
    const dib_surface& perm = target->perm_labels[p].dib;
    if (manager->labels().empty() || !perm.bits)
        return;
    const int rows = std::min(slot.dib.height, perm.height);
    const size_t bytes = size_t(std::min(slot.dib.width, perm.width)) * 4;
    for (int y = 0; y < rows; ++y)
        std::memcpy(slot.dib.bits + size_t(y) * size_t(dib_stride(slot.dib.width, 32)),
                    perm.bits + size_t(y) * size_t(dib_stride(perm.width, 32)), bytes);
}

void COpenGL::draw_temp_label(gl_overlays* target, int mode, float scale) {
    constexpr const char* kName = "COpenGL::draw_temp_label";
    if (!target->temp_label)
        return;
    const int p = pass_slot(mode);
    label_pass_slot& slot = target->temp_labels[p];
    const int w = slot.geometry.width, h = slot.geometry.height;
    if (!ready_label_slot(&slot, w, h))
        return;
    start_temp_picture(target, p);
    if (is_zero(scale)) {
        const float kept = target->perm_labels[p].label_scale;
        scale = target->temp_label_constant ? 1.0f : !is_zero(kept) ? kept : automatic_scale(target, w);
    }
    target->temp_label->render(0, 0, w, h, slot.dib.hdc, scale, mode != PASS_WINDOW);
    upload_label_dib(slot, kName);
    const RECT& r = slot.geometry.rect;
    // A window's rows run downwards.
    set_area_projection(r.left, r.top, r.right, r.bottom, mode == PASS_WINDOW);
    check_gl_error(log_, kName, __LINE__);
    draw_blended_quad(slot.geometry.area, slot.texture.name, GL_ONE, log_, kName);
}

void COpenGL::release_label_textures(gl_overlays* target) {
    for (label_pass_slot* slots : {target->perm_labels, target->temp_labels})
        for (int i = 0; i < 3; ++i)
            release_texture(&slots[i].texture, log_);
}

void COpenGL::release_overlay_objects(gl_overlays* target) {
    release_label_textures(target);
    for (label_pass_slot* slots : {target->perm_labels, target->temp_labels})
        for (int i = 0; i < 3; ++i)
            release_dib_dc(&slots[i].dib);
    delete target->temp_label;
    target->temp_label = nullptr;
}

// The label scale an output passes: its own ratio for a manager whose labels
// keep their size, else 0 (laid out for the output's area).
float COpenGL::output_label_scale(label_handle labels, float ratio) {
    LabelMgrRef manager(labels);
    return manager && manager->fixed_size() ? ratio : 0.0f;
}

int COpenGL::do_query_labels(int number, label_handle* labels) {
    CAutoLock lock(&camera_lock_);
    if (number == -1) {
        if (!gl_sink_)
            return JGL_ERR_SINK_NOT_ENABLED;
        *labels = gl_sink_->hLabel;
        return JGL_OK;
    }
    gl_camera* camera = nullptr;
    if (const int code = ready_gl_camera(number, &camera))
        return code;
    *labels = camera->hLabel;
    return JGL_OK;
}

int COpenGL::do_draw(int number, bool constant, label_params* params, int id) {
    CAutoLock lock(&camera_lock_);
    bool added = false;
    if (gl_sink* sink = gl_sink_.get()) {
        const int result = apply_label_request({&sink->temp_label, &sink->temp_label_constant, sink->hLabel},
                                               constant, params, id, get_render_mode(), log_, &added);
        if (added)
            draw_sink_framebuffer(sink);
        update_sink(sink);
        return result;
    }
    if (number < 1)
        return JGL_ERR_INVALID_CAMERA;
    gl_camera* camera = find_camera(number);
    if (!camera)
        return JGL_ERR_CAMERA_NOT_FOUND;
    const bool had_temp = camera->temp_label != nullptr;
    const int result = apply_label_request({&camera->temp_label, &camera->temp_label_constant, camera->hLabel},
                                           constant, params, id, get_render_mode(), log_, &added);
    if (added) {
        render_params kept = camera->params;
        draw_camera_scene(camera, &kept, nullptr);
    } else if (had_temp != (camera->temp_label != nullptr) && InterlockedRead(&camera->scene_ready)) {
        // The window shows the picture without the permanent labels while a
        // temporary label draws them, so a label that comes or goes swaps it.
        CMakeWGLCtx current(&wgl_);
        const RECT area = camera_viewport_size(camera);
        show_scene(camera, area.right, area.bottom);
    }
    update_window(camera);
    return result;
}
