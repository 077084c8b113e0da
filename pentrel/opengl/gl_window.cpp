// Presenting a camera's scene in its window, through the window's own
// context, which shares the renderer's textures.
#include "common/trace.h"
#include "pentrel/opengl/gl_quad.h"
#include "pentrel/opengl/opengl.h"

// Copies colour only, stretching with linear filtering when the two rectangles differ in size.
// Both framebuffer bindings end at 0, so a caller that goes on drawing into a framebuffer must
// bind it again.
void COpenGL::blit_framebuffer(int sx0, int sy0, int sx1, int sy1, GLuint read, int dx0, int dy0, int dx1, int dy1,
                               GLuint draw) {
    constexpr const char* kName = "COpenGL::blit_framebuffer";
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    check_gl_error(log_, kName, __LINE__);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    check_gl_error(log_, kName, __LINE__);
    glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    check_gl_error(log_, kName, __LINE__);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    check_gl_error(log_, kName, __LINE__);
}

void COpenGL::update_window(gl_camera* camera) {
    constexpr const char* kName = "COpenGL::update_window";
    CFTraceVoid trace(owner_, log_, kName, LOG_LEVEL_TRACE);
    trace.start();
    const RECT area = camera_viewport_size(camera);
    const int w = area.right, h = area.bottom;
    // An area under one pixel either way leaves the window as it was: no clear and no swap.
    if (w < 1 || h < 1)
        return;
    CMakeWGLCtx current(&camera->wgl);
    clear_color(camera->clrBkg, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    check_gl_error(log_, kName, __LINE__);
    // Until a scene is ready the window still gets its background, overlays and swap; just the
    // camera picture is left out.
    if (InterlockedRead(&camera->scene_ready)) {
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel with y running down, so a w x h quad at the origin fills the
        // viewport.
        glOrtho(0, w, h, 0, -100, 100);
        check_gl_error(log_, kName, __LINE__);
        draw_textured_quad(plain_quad(float(w), float(h)), camera->scene_fbo[2].texture.name, log_, kName);
    } else {
        trace.warning(nullptr, "%dth camera frame is not render", camera->number);
    }
    window_overlays(RECT{0, 0, w, h}, camera, camera->scene_fbo[1].texture.name);
    // The swap presents what was drawn, so the overlays have to come before it.
    SwapBuffers(camera->wgl.hdc);
}
