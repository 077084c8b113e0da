// A camera's scene: its latest frame turned, mirrored, cropped, zoomed and
// panned into the scene framebuffers that the window pass shows.
#include <algorithm>

#include "common/numeric.h"
#include "common/trace.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"
#include "pentrel/opengl/opengl_blur_shader.h"
#include "pentrel/view_math.h"

// Composes a camera's view in stages. draw_camera_scene compares the new params with the stored
// ones to set the crop factors, sizes the buffers, stores the params and then takes in the frame,
// whose filter reads them. The picture is built in scene_fbo[1], copied to scene_fbo[0] before the
// labels go on, and one of the two is copied to scene_fbo[2]. No lock is taken here; do_render and
// do_update hold it around the call. The aspect is cut to whole percent, so 1920 by 1080 gives
// 177.
int crop_aspect_percent(const render_params& p) {
    return int(double(p.crop_width) * 100.0 / double(p.crop_height));
}

namespace {

// Sets the camera's crop factors from the new params; true when the crop changed.
bool update_crop(gl_camera* camera, const render_params& params) {
    // The stored params are still the previous ones here, so this must run before
    // draw_camera_scene overwrites them.
    bool changed = camera->params.crop_mode != params.crop_mode;
    if (params.crop_mode != 1) {
        camera->crop_factor_x = camera->crop_factor_y = 1.0f;
        camera->reference_width = camera->frame_width;
        return changed;
    }
    const int aspect = crop_aspect_percent(params);
    // A camera that was not cropped counts as aspect 0, which differs from what do_render lets
    // through, so the factors are worked out when cropping is switched on.
    const int old_aspect = camera->params.crop_mode == 1 ? crop_aspect_percent(camera->params) : 0;
    if (aspect == old_aspect)
        return changed;
    RECT crop{};
    fit_aspect_rect(camera->frame_width, camera->frame_height, float(aspect) / 100.0f, &crop);
    const int cw = crop.right - crop.left, ch = crop.bottom - crop.top;
    // The factors say how much larger than the area the whole picture is drawn so that the crop
    // fills it: a crop 1080 wide in a frame 1920 wide gives about 1.78, and the sides fall outside
    // the viewport.
    camera->crop_factor_x = cw > 0 ? float(camera->frame_width) / float(cw) : 1.0f;
    camera->crop_factor_y = ch > 0 ? float(camera->frame_height) / float(ch) : 1.0f;
    // Labels keep their size on the picture in a cropped place as in a whole one.
    camera->reference_width = cw > 0 ? cw : camera->frame_width;
    return true;
}

// The old texture record is overwritten, so release_fbo must have run on the buffer before this.
void set_area_fbo(gl_fbo* fbo, int w, int h) {
    fbo->kind = 0;
    fbo->texture = gl_texture{GL_RGBA, GL_BGRA, w, h, nullptr, 0};
}

}  // namespace

// Re-creates scene buffers 0 and 1 at w x h; false (and nothing drawn) when
// that fails.
bool COpenGL::resize_scene(gl_camera* camera, int w, int h, bool crop_changed) {
    // A new crop goes on even at the same size, because min_scale below depends on the crop
    // factors.
    if (w == camera->wgl.width && h == camera->wgl.height && !crop_changed)
        return true;
    int result = JGL_OK;
    for (int i = 0; i < 2 && result == JGL_OK; ++i) {
        release_fbo(&camera->scene_fbo[i], log_);
        set_area_fbo(&camera->scene_fbo[i], w, h);
        result = create_fbo(&camera->scene_fbo[i], log_);
    }
    // The two buffers stand or fall together, and scene_ready is cleared so that the queries stop
    // answering for a view without a picture.
    if (result != JGL_OK) {
        release_fbo(&camera->scene_fbo[0], log_);
        release_fbo(&camera->scene_fbo[1], log_);
        InterlockedExchange(&camera->scene_ready, 0);
        JUL_Log_PrintA(log_, LOG_LEVEL_WARNING, "COpenGL::draw_camera_scene(): create_fbo(): %d", result);
        return false;
    }
    camera->wgl.width = w;
    camera->wgl.height = h;
    // With bInside set, the limit comes from the area and the enlarged picture, such as 800 and
    // 1422 wide for a crop factor of 1.7778.
    camera->min_scale = camera->bInside ? calc_min_scale(w, h, int(float(w) * camera->crop_factor_x),
                                                         int(float(h) * camera->crop_factor_y))
                                        : 1;
    return true;
}

// Copies the finished picture into the buffer the window pass presents.
bool COpenGL::show_scene(gl_camera* camera, int w, int h) {
    gl_fbo& shown = camera->scene_fbo[2];
    if (shown.texture.width != w || shown.texture.height != h || !shown.framebuffer) {
        release_fbo(&shown, log_);
        set_area_fbo(&shown, w, h);
        const int result = create_fbo(&shown, log_);
        if (result != JGL_OK) {
            InterlockedExchange(&camera->scene_ready, 0);
            JUL_Log_PrintA(log_, LOG_LEVEL_WARNING, "COpenGL::draw_camera_scene(): create_fbo(fboWindow): %d",
                           result);
            return false;
        }
    }
    // While temp_label is set, the copy without the permanent labels is presented, so these are
    // absent from the window's buffer.
    const gl_fbo& source = camera->temp_label ? camera->scene_fbo[0] : camera->scene_fbo[1];
    blit_framebuffer(0, 0, w, h, source.framebuffer, 0, 0, w, h, shown.framebuffer);
    return true;
}

void COpenGL::draw_camera_scene(gl_camera* camera, render_params* params, video_frame* frame) {
    CMakeWGLCtx current(&wgl_);
    const RECT area = camera_viewport_size(camera);
    const int w = area.right, h = area.bottom;
    const bool crop_changed = update_crop(camera, *params);
    // A window without area shows nothing, but its frames are still taken in.
    if (w < 1 || h < 1 || !resize_scene(camera, w, h, crop_changed)) {
        camera->params = *params;
        camera->hLabel = params->labels;
        update_camera_frame(camera, frame);
        return;
    }
    // resize_scene may just have changed min_scale, hence the order. The raised scale is also
    // written to the caller's params: 25 asked with a minimum of 40 comes back as 40.
    params->scale = std::max(params->scale, camera->min_scale);
    camera->params = *params;
    camera->hLabel = params->labels;
    update_camera_frame(camera, frame);

    constexpr const char* kName = "COpenGL::draw_camera_scene";
    const GLuint drawing = camera->scene_fbo[1].framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, drawing);
    check_gl_error(log_, kName, __LINE__);
    clear_color(camera->clrBkg, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    check_gl_error(log_, kName, __LINE__);
    draw_camera_frame(0, 0, w, h, camera, PASS_WINDOW);
    // Blurred before the border, logo and mask are drawn, which therefore stay sharp.
    camera_frame_blur(0, 0, w, h, camera, drawing, PASS_WINDOW);
    draw_perm_label(camera, PASS_WINDOW, 0.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, drawing);
    draw_rectangle_border(0, 0, w, h, camera);
    draw_camera_logo(0, 0, w, h, camera);
    draw_camera_glassmask(0, 0, w, h, camera);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
    // Entry 0 keeps the picture without the labels, for the temporary label.
    blit_framebuffer(0, 0, w, h, drawing, 0, 0, w, h, camera->scene_fbo[0].framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, drawing);
    update_perm_label(camera, PASS_WINDOW);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
    if (show_scene(camera, w, h))
        InterlockedExchange(&camera->scene_ready, 1);
}

void COpenGL::camera_frame_blur(int x0, int y0, int x1, int y1, gl_camera* camera, GLuint target, int pass) {
    constexpr const char* kName = "COpenGL::camera_frame_blur";
    const blur_settings& blur = camera->blur;
    if (blur.radius == 0)
        return;
    const int w = x1 - x0, h = y1 - y0;
    // The window and blend passes have a copy of their own and the rest share one, so a window and
    // a blend of different sizes do not keep re-creating the same buffer.
    gl_fbo& copy = camera->blur_fbo[pass == PASS_WINDOW || pass == PASS_BLEND ? pass : PASS_CAPTURE];
    if (copy.texture.width != w || copy.texture.height != h || !copy.framebuffer) {
        release_fbo(&copy, log_);
        set_area_fbo(&copy, w, h);
        const int result = create_fbo(&copy, log_);
        if (result != JGL_OK) {
            // Tried again at the next drawing.
            copy.texture.width = copy.texture.height = 0;
            JUL_Log_PrintA(log_, LOG_LEVEL_WARNING, "COpenGL::camera_frame_blur(): create_fbo(): %d", result);
            return;
        }
    }
    // The shader reads this copy while it draws into target, since a texture cannot be sampled
    // reliably while it is being rendered to.
    blit_framebuffer(x0, y0, x1, y1, target, x0, y0, x1, y1, copy.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    check_gl_error(log_, kName, __LINE__);
    camera->blur_shader->init_program();
    camera->blur_shader->run_blur(&copy.texture, float(blur.radius), blur.rect.left, blur.rect.top, blur.rect.right,
                                  blur.rect.bottom, blur.negate);
}

void COpenGL::draw_camera_frame(int x0, int y0, int x1, int y1, gl_camera* camera, int pass) {
    constexpr const char* kName = "COpenGL::draw_camera_frame";
    const int w = x1 - x0, h = y1 - y0;
    render_params& params = camera->params;
    const int rotation = params.rotation % 360;
    int ox = params.offset_x, oy = params.offset_y;
    const int qw = int(float(w) * camera->crop_factor_x), qh = int(float(h) * camera->crop_factor_y);
    float s = 0, c = 1;
    abs_sin_cos(rotation, &s, &c);
    // The upright box around the turned picture: 800 by 600 turned by 90 degrees has s 1 and c 0,
    // which gives 600 by 800.
    const int bw = int(float(qw) * c + float(qh) * s), bh = int(float(qw) * s + float(qh) * c);
    const float zoom = bounded_zoom(float(params.scale) / 100.0f, float(bw), float(bh));
    const int zw = int(float(bw) * zoom), zh = int(float(bh) * zoom);
    if (pass == PASS_WINDOW && camera->bInside) {
        // Half of what sticks out is the furthest pan before the box's edge enters the area: a box
        // 1600 wide in an area 800 wide may move 400 either way. The clamped pan is written back
        // to the stored params, from which the other passes derive theirs.
        camera->max_transfer[0] = zw > w ? (zw - w) / 2 : 0;
        camera->max_transfer[1] = zh > h ? (zh - h) / 2 : 0;
        params.offset_x = ox = std::clamp(ox, -camera->max_transfer[0], camera->max_transfer[0]);
        params.offset_y = oy = std::clamp(oy, -camera->max_transfer[1], camera->max_transfer[1]);
    } else if (pass == PASS_WINDOW) {
        // Without bInside the pan is not limited, and do_get_max_transfer reports -1 for both
        // directions.
        camera->max_transfer[0] = camera->max_transfer[1] = -1;
    } else {
        // The pan keeps its place relative to the window's area.
        const RECT window = camera_viewport_size(camera);
        // A pan of 100 in a window 800 wide becomes 200 in an area 1600 wide; a window without
        // width gives no pan.
        ox = window.right > 0 ? int(float(ox) * float(w) / float(window.right)) : 0;
        oy = window.bottom > 0 ? int(float(oy) * float(h) / float(window.bottom)) : 0;
    }
    // The zoomed box, centred in the area; the pan moves it through the projection.
    const float L = float((w - zw) / 2 + x0), T = float((h - zh) / 2 + y0);
    const float R = float((w + zw) / 2 + x0), B = float((h + zh) / 2 + y0);
    quad q = plain_quad(1, 1);
    make_rotated_quad(rotation, params.flip, L, T, R, B, float(qw) * zoom, float(qh) * zoom, &q);

    // The whole area is the viewport, so a panned or shrunken picture is
    // never cut at the edges of its own box.
    glViewport(x0, y0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(x0, x1, y0, y1, -100, 100);
    glTranslatef(float(ox), float(oy), 0);
    check_gl_error(log_, kName, __LINE__);
    draw_textured_quad(q, camera->frame_fbo.texture.name, log_, kName);
    const int slot = pass == PASS_WINDOW || pass == PASS_BLEND ? pass : PASS_CAPTURE;
    const label_geometry geometry{w, h, RECT{x0, y0, x1, y1}, plain_quad(float(w), float(h))};
    camera->perm_labels[slot].geometry = geometry;
    camera->temp_labels[slot].geometry = geometry;
}
