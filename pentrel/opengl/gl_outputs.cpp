// The sink window and the encoder's frame: enabling, disabling and feeding
// them from the cameras' pictures on the GPU.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/auto_lock.h"
#include "common/busy_flag.h"
#include "common/trace.h"
#include "pentrel/gdi/renderer_steps.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"

// The main camera comes first and the rest keep their list order: cameras A, B (main), C give B,
// A, C. Callers copy pictures in this order, so the others cover the main one where they overlap.
// The pointers are borrowed from gl_cameras_.
std::vector<gl_camera*> COpenGL::cameras_main_first() const {
    std::vector<gl_camera*> order;
    for (bool main : {true, false})
        for (const owned<gl_camera>& camera : gl_cameras_)
            if (camera->main == main)
                order.push_back(camera.get());
    return order;
}

// Builds the camera's picture at the origin of scratch, which must hold at least w x h, then
// copies that corner to the rectangle on target at the same size. The copy replaces what target
// held there, background included. An empty rectangle draws nothing.
void COpenGL::update_framebuffer(gl_camera* camera, gl_fbo* scratch, int x0, int y0, int x1, int y1, gl_fbo* target,
                                 COLORREF clrBkg, int pass) {
    constexpr const char* kName = "COpenGL::update_framebuffer";
    const int w = x1 - x0, h = y1 - y0;
    if (w < 1 || h < 1)
        return;
    // A window without width gives no scale, and no lens to scale.
    const RECT window = camera_viewport_size(camera);
    const bool lens = window.right > 0;
    const float scale = window.right > 0 ? float(w) / float(window.right) : 1.0f;
    // Scale 0 leaves the choice to draw_perm_label. In the other passes a manager with fixed-size
    // labels gets the output's ratio: a 1920 wide rectangle for a 960 wide window gives 2, so
    // labels keep their proportion to the picture.
    const float label_scale = pass == PASS_WINDOW ? 0.0f : output_label_scale(camera->hLabel, scale);
    clear_fbo(scratch, clrBkg, log_);
    glBindFramebuffer(GL_FRAMEBUFFER, scratch->framebuffer);
    check_gl_error(log_, kName, __LINE__);
    draw_camera_frame(0, 0, w, h, camera, pass);
    camera_frame_blur(0, 0, w, h, camera, scratch->framebuffer, pass);
    // This only refreshes the label texture; the labels reach scratch further down, which puts
    // them above the glass mask.
    draw_perm_label(camera, pass, label_scale);
    glBindFramebuffer(GL_FRAMEBUFFER, scratch->framebuffer);
    draw_camera_glassmask(0, 0, w, h, camera);
    if (camera->temp_label)
        draw_temp_label(camera, pass, label_scale);
    else
        update_perm_label(camera, pass);
    if (lens)
        draw_magnifier(RECT{0, 0, w, h}, camera, camera->scene_fbo[1].texture.name, true, scale);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
    blit_framebuffer(0, 0, w, h, scratch->framebuffer, x0, y0, x1, y1, target->framebuffer);
}

// Every camera with a frame, on its own background, at its blend rectangle
// of a width x height target.
void COpenGL::compose_blend_cameras(gl_fbo* target, gl_fbo* scratch, int width, int height, int pass,
                                    CFTraceVoid& trace) {
    for (gl_camera* camera : cameras_main_first()) {
        if (!InterlockedRead(&camera->frame_uploaded)) {
            trace.warning(nullptr, "%dth camera frame is not updated", camera->number);
            continue;
        }
        const camera_position& p = camera->composition_position;
        // Edges are cut to whole pixels the same way for left and right, so cameras that share an
        // edge fraction meet without a gap: 0.25 of a 1001 wide target is column 250 for both.
        update_framebuffer(camera, scratch, int(float(width) * p.left), int(float(height) * p.top),
                           int(float(width) * p.right), int(float(height) * p.bottom), target, camera->clrBkg,
                           pass);
    }
}

namespace {

void set_label_geometry(gl_overlays* target, int slot, int width, int height) {
    const label_geometry geometry{width, height, RECT{0, 0, width, height}, plain_quad(float(width), float(height))};
    target->perm_labels[slot].geometry = geometry;
    target->temp_labels[slot].geometry = geometry;
}

}  // namespace

// Expects the cameras in composed already and adds the sink's labels and lens. The pass must be
// the blend or capture one: geometry is written to one of those two slots, while the label
// functions would read the window slot for PASS_WINDOW.
void COpenGL::draw_sink_outputs(gl_sink* sink, gl_fbo* composed, gl_fbo* snapshot, int width, int height, int pass) {
    constexpr const char* kName = "COpenGL::draw_sink_outputs";
    RECT client{};
    GetClientRect(sink->wgl.hwnd, &client);
    // A sink window without width gives no ratio, and no lens to scale.
    const bool lens = client.right > 0;
    const float ratio = lens ? float(width) / float(client.right) : 1.0f;
    const int slot = pass == PASS_BLEND ? PASS_BLEND : PASS_CAPTURE;
    set_label_geometry(sink, slot, width, height);
    const float label_scale = output_label_scale(sink->hLabel, ratio);
    draw_perm_label(sink, pass, label_scale);
    glBindFramebuffer(GL_FRAMEBUFFER, composed->framebuffer);
    check_gl_error(log_, kName, __LINE__);
    if (sink->temp_label)
        draw_temp_label(sink, pass, label_scale);
    else
        update_perm_label(sink, pass);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
    if (!lens || !sink->magnifier.enabled)
        return;
    // The lens reads the picture it is drawn onto, and OpenGL leaves sampling a texture undefined
    // while it is being rendered to; hence the copy, skipped when no lens is on.
    blit_framebuffer(0, 0, width, height, composed->framebuffer, 0, 0, width, height, snapshot->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, composed->framebuffer);
    draw_magnifier(RECT{0, 0, width, height}, sink, snapshot->texture.name, true, ratio);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
}

// Temporary label, grid lines, scan box and lens over a presented picture.
// The temporary label lies over the window's area even before any scene.
void COpenGL::window_overlays(const RECT& area, gl_overlays* target, GLuint picture) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    target->temp_labels[PASS_WINDOW].geometry = label_geometry{w, h, area, plain_quad(float(w), float(h))};
    // Scale 0 becomes 1 for a constant temporary label, else the scale kept from the permanent
    // labels, else the area's width over the reference width. The window's context must be
    // current.
    draw_temp_label(target, PASS_WINDOW, 0.0f);
    draw_gridlines(area, target, false);
    draw_scanbox(area, target);
    draw_magnifier(area, target, picture, false, 1.0f);
}

int COpenGL::do_enable_sink(HWND hWnd, COLORREF clrBkg, CFTraceVoid& trace) {
    if (gl_sink_)
        return JGL_ERR_SINK_ENABLED;
    owned<gl_sink> sink = own(new_record<gl_sink>(trace));
    if (!sink)
        return JGL_ERR_OUT_OF_MEMORY;
    sink->wgl.hwnd = hWnd;
    sink->clrBkg = clrBkg;
    // The renderer's context is passed for sharing, so that update_sink can draw textures made
    // there in the sink's window. On failure the owned record is released on return and gl_sink_
    // stays empty.
    if (!TevraCommon::create_wgl_context(&sink->wgl, log_, true, wgl_.hglrc))
        return JGL_ERR_GL_CONTEXT;
    // Published under the renderer lock too, so a drawing never sees half a sink.
    CAutoLock lock(&camera_lock_);
    gl_sink_ = std::move(sink);
    return JGL_OK;
}

// The framebuffers and label textures were made under the renderer's context, so they are deleted
// under it, and the inner block ends before the sink's own context is destroyed. The record, its
// temporary label and its DIBs stay, which lets a sink set aside come back.
void COpenGL::release_sink_objects(gl_sink* sink) {
    {
        CMakeWGLCtx current(&wgl_);
        release_fbo(&sink->composed_fbo, log_);
        release_fbo(&sink->labelled_fbo, log_);
        release_label_textures(sink);
    }
    TevraCommon::destroy_wgl_context(&sink->wgl);
}

void COpenGL::record_release::operator()(gl_sink* sink) const {
    renderer->release_sink_objects(sink);
    renderer->release_overlay_objects(sink);
    delete sink;
}

// The sink outlives a clean-up, as the GDI renderer's does, but its buffers
// and its window's context belong to the renderer's context that goes.
void COpenGL::set_outputs_aside() {
    if (gl_sink_)
        release_sink_objects(gl_sink_.get());
    if (gl_blend_) {
        CMakeWGLCtx current(&wgl_);
        release_blend_buffers(gl_blend_.get());
    }
}

// The kept sink's context on the new one, and the picture it showed composed
// again from the cameras; a sink whose context cannot be made (its window
// gone) could never be shown: it is dropped.
void COpenGL::restore_sink(CFTraceVoid& trace) {
    gl_sink* sink = gl_sink_.get();
    if (!TevraCommon::create_wgl_context(&sink->wgl, log_, true, wgl_.hglrc)) {
        trace.warning(nullptr, "sink is dropped: %d", JGL_ERR_GL_CONTEXT);
        gl_sink_.reset();
        return;
    }
    if (sink->wgl.width > 0)
        draw_sink_framebuffer(sink);
}

void COpenGL::restore_outputs(CFTraceVoid& trace) {
    if (gl_sink_)
        restore_sink(trace);
    // A blend whose buffers could not be made last time makes them at its next blend.
    if (gl_blend_ && gl_blend_->width > 0) {
        CMakeWGLCtx current(&wgl_);
        if (const int result = remake_blend_buffers(gl_blend_.get(), gl_blend_->width, gl_blend_->height))
            trace.warning("make_blend_buffers", "%d", result);
    }
}

int COpenGL::do_disable_sink() {
    // Code that needs both locks must take sink_lock_ before camera_lock_, as here, or two threads
    // can deadlock. Holding camera_lock_ keeps the sink from being destroyed under a drawing that
    // holds it.
    CAutoLock sink_lock(&sink_lock_);
    CAutoLock lock(&camera_lock_);
    if (!gl_sink_)
        return JGL_ERR_SINK_NOT_ENABLED;
    gl_sink_.reset();
    return JGL_OK;
}

int COpenGL::do_sink(label_handle hLabel, bool force) {
    CAutoLock lock(&camera_lock_);
    gl_sink* sink = gl_sink_.get();
    if (!sink)
        return JGL_ERR_SINK_NOT_ENABLED;
    RECT client{};
    GetClientRect(sink->wgl.hwnd, &client);
    // The size compared is the one the buffers were last made for, so a window resized from 800 to
    // 1000 wide has its camera scenes redrawn before they are copied into the sink, even without
    // force.
    if (force || client.right != sink->wgl.width || client.bottom != sink->wgl.height)
        for (const owned<gl_camera>& camera : gl_cameras_) {
            render_params kept = camera->params;
            draw_camera_scene(camera.get(), &kept, nullptr);
        }
    sink->hLabel = hLabel;
    draw_sink_framebuffer(sink);
    update_sink(sink);
    return JGL_OK;
}

// Keeps two pictures of the cameras: composed_fbo without labels and labelled_fbo with the
// permanent ones, so update_sink can change between them as a temporary label comes or goes
// without composing again. The window itself changes only in update_sink.
void COpenGL::draw_sink_framebuffer(gl_sink* sink) {
    CFTraceVoid trace(owner_, log_, "COpenGL::draw_sink_framebuffer", LOG_LEVEL_TRACE);
    trace.start();
    RECT client{};
    GetClientRect(sink->wgl.hwnd, &client);
    const int W = client.right, H = client.bottom;
    if (W < 1 || H < 1)
        return;
    CMakeWGLCtx current(&wgl_);
    // The missing-framebuffer test covers a sink whose buffers were released while its size stayed
    // the same, and one whose last creation failed, so the next call tries again.
    if (W != sink->wgl.width || H != sink->wgl.height || !sink->labelled_fbo.framebuffer) {
        release_fbo(&sink->composed_fbo, log_);
        release_fbo(&sink->labelled_fbo, log_);
        sink->composed_fbo = texture_fbo(GL_RGBA, GL_BGRA, W, H);
        sink->labelled_fbo = texture_fbo(GL_RGBA, GL_BGRA, W, H);
        int code = create_fbo(&sink->composed_fbo, log_);
        if (code == JGL_OK)
            code = create_fbo(&sink->labelled_fbo, log_);
        if (code != JGL_OK) {
            release_fbo(&sink->composed_fbo, log_);
            release_fbo(&sink->labelled_fbo, log_);
            trace.warning(nullptr, "create_fbo(): %d", code);
            return;
        }
        sink->wgl.width = W;
        sink->wgl.height = H;
    }
    clear_fbo(&sink->labelled_fbo, sink->clrBkg, log_);
    for (gl_camera* camera : cameras_main_first()) {
        // The main camera's frame size replaces the reference; another's is taken only while
        // either value is still 0. Label layout divides by the width: a 960 wide sink over a 1920
        // wide frame gives 0.5. A camera without a scene still counts here.
        if (!sink->reference_width || !sink->reference_height || camera->main) {
            sink->reference_width = camera->frame_width;
            sink->reference_height = camera->frame_height;
        }
        if (!InterlockedRead(&camera->scene_ready)) {
            trace.warning(nullptr, "%dth camera frame is not render", camera->number);
            continue;
        }
        const RECT size = camera_viewport_size(camera), at = camera_viewport_rect(camera);
        blit_framebuffer(0, 0, size.right, size.bottom, camera->scene_fbo[1].framebuffer, at.left, at.top, at.right,
                         at.bottom, sink->labelled_fbo.framebuffer);
    }
    blit_framebuffer(0, 0, W, H, sink->labelled_fbo.framebuffer, 0, 0, W, H, sink->composed_fbo.framebuffer);
    set_label_geometry(sink, PASS_WINDOW, W, H);
    draw_perm_label(sink, PASS_WINDOW, 0.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, sink->labelled_fbo.framebuffer);
    update_perm_label(sink, PASS_WINDOW);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log_, "COpenGL::draw_sink_framebuffer", __LINE__);
}

void COpenGL::update_sink(gl_sink* sink) {
    constexpr const char* kName = "COpenGL::update_sink";
    RECT client{};
    GetClientRect(sink->wgl.hwnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    if (w < 1 || h < 1 || !sink->labelled_fbo.framebuffer)
        return;
    // Framebuffer objects are not shared between contexts but textures are, so the window's
    // context draws the pictures' textures and leaves their framebuffers unbound.
    CMakeWGLCtx current(&sink->wgl);
    clear_color(sink->clrBkg, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -100, 100);
    check_gl_error(log_, kName, __LINE__);
    // While a temporary label draws the permanent ones, the picture is the one without them.
    const gl_fbo& shown = sink->temp_label ? sink->composed_fbo : sink->labelled_fbo;
    // The quad covers the current client area, so a picture made for another size is stretched
    // until draw_sink_framebuffer runs again.
    draw_textured_quad(plain_quad(float(w), float(h)), shown.texture.name, log_, kName);
    window_overlays(RECT{0, 0, w, h}, sink, sink->labelled_fbo.texture.name);
    SwapBuffers(sink->wgl.hdc);
}
