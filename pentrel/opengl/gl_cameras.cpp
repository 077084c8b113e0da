// The OpenGL renderer's camera table: adding, cloning and removing cameras
// with their GL objects.
#include <algorithm>
#include <new>

#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/gdi/renderer_steps.h"
#include "pentrel/labels/label.h"
#include "pentrel/opengl/opengl.h"
#include "pentrel/opengl/opengl_blur_shader.h"
#include "pentrel/opengl/opengl_filter_shader.h"

namespace {

gl_camera camera_fields(int number, bool inside, HWND window, COLORREF background) {
    gl_camera camera;
    camera.number = number;
    camera.bInside = inside;
    camera.clrBkg = background;
    camera.wgl.hwnd = window;
    return camera;
}

}  // namespace

// A frame-size buffer, made with the picture kept for it through a clean-up
// (null for a new one), which it then no longer needs.
int COpenGL::create_frame_fbo(const gl_camera& camera, gl_fbo* fbo, kept_pixels* kept) {
    *fbo = texture_fbo(GL_RGBA, GL_BGRA, camera.frame_width, camera.frame_height);
    fbo->texture.pixels = kept->get();
    const int result = create_fbo(fbo, log_);
    fbo->texture.pixels = nullptr;
    kept->reset();
    return result;
}

// The upload path of the camera's frame source; the renderer's context is current.
int COpenGL::make_upload_objects(gl_camera* camera) {
    int result = create_frame_fbo(*camera, &camera->upload_fbo, &camera->kept_upload);
    if (result != JGL_OK)
        return result;
    if (camera->frame_source == 2) {
        camera->upload_pbo = gl_pbo{camera->frame_width, camera->frame_height, camera->frame_width * 4,
                                    GL_PIXEL_UNPACK_BUFFER, 0};
        if ((result = create_pbo(&camera->upload_pbo, log_)) != JGL_OK)
            return result;
        // The decoder writes its pictures straight into this buffer.
        camera->shared->device = wgl_.hglrc;
        camera->shared->share = camera->upload_pbo.name;
    } else if (camera->frame_source == 1) {
        camera->upload_texture = camera->upload_fbo.texture;
        camera->upload_texture.name = 0;
        if ((result = create_texture(&camera->upload_texture, log_)) != JGL_OK)
            return result;
        register_d3d9_device(camera->shared, &camera->interop_device, &camera->interop_object,
                             camera->upload_texture.name);
    }
    return JGL_OK;
}

// Shader, window context and frame buffers of a camera, new or kept through
// a clean-up; for a camera with its own frames also the upload path.
int COpenGL::make_camera_objects(gl_camera* camera) {
    camera->filter_shader = new (std::nothrow) COpenGLFilterShader(log_);
    camera->blur_shader = new (std::nothrow) COpenGLBlurShader(log_);
    if (!camera->filter_shader || !camera->blur_shader)
        return JGL_ERR_OUT_OF_MEMORY;
    if (!TevraCommon::create_wgl_context(&camera->wgl, log_, true, wgl_.hglrc))
        return JGL_ERR_GL_CONTEXT;
    CMakeWGLCtx current(&wgl_);
    const bool kept = camera->kept_frame != nullptr;
    const int result = create_frame_fbo(*camera, &camera->frame_fbo, &camera->kept_frame);
    if (result != JGL_OK)
        return result;
    if (!kept)
        clear_fbo(&camera->frame_fbo, camera->clrBkg, log_);
    if (camera->logo_pixels)
        create_texture(&camera->logo, log_);
    return camera->frame_source < 0 ? JGL_OK : make_upload_objects(camera);
}

void COpenGL::release_camera_objects(gl_camera* camera) {
    {
        CMakeWGLCtx current(&wgl_);
        if (camera->frame_source >= 0) {
            if (camera->frame_source == 1) {
                unregister_d3d9_device(&camera->interop_device, &camera->interop_object);
                release_texture(&camera->upload_texture, log_);
            } else {
                release_pbo(&camera->upload_pbo, log_);
            }
            release_fbo(&camera->upload_fbo, log_);
        }
        for (gl_fbo* fbos : {camera->scene_fbo, camera->blur_fbo})
            for (int i = 0; i < 3; ++i)
                release_fbo(&fbos[i], log_);
        release_fbo(&camera->frame_fbo, log_);
        release_texture(&camera->logo, log_);
        release_texture(&camera->glassmask_texture, log_);
        release_label_textures(camera);
        // The shaders' programs go with the context they were built in.
        delete camera->filter_shader;
        camera->filter_shader = nullptr;
        delete camera->blur_shader;
        camera->blur_shader = nullptr;
    }
    TevraCommon::destroy_wgl_context(&camera->wgl);
    // The next drawing makes the scene's buffers again.
    camera->wgl.width = camera->wgl.height = 0;
}

void COpenGL::record_release::operator()(gl_camera* camera) const {
    renderer->release_camera_objects(camera);
    renderer->release_overlay_objects(camera);
    delete camera;
}

// The picture of a frame-size buffer, kept so that the buffer comes back with it.
void COpenGL::keep_fbo_picture(const gl_fbo& fbo, kept_pixels* kept, CFTraceVoid& trace) {
    if (!fbo.framebuffer)
        return;
    const size_t size = size_t(fbo.texture.width) * size_t(fbo.texture.height) * 4;
    kept_pixels pixels(JUL_Alloc(size));
    if (!pixels) {
        trace.error("JUL_Alloc", "OUT_OF_MEMORY(%zu)", size);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, fbo.texture.width, fbo.texture.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.get());
    check_gl_error(log_, "COpenGL::keep_fbo_picture", __LINE__);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    *kept = std::move(pixels);
}

// Cameras outlive a clean-up, as the GDI renderer's do, but their GL objects
// belong to the context that goes: each keeps its frame as pixels instead.
void COpenGL::set_cameras_aside(CFTraceVoid& trace) {
    for (const owned<gl_camera>& camera : gl_cameras_) {
        {
            CMakeWGLCtx current(&wgl_);
            keep_fbo_picture(camera->frame_fbo, &camera->kept_frame, trace);
            keep_fbo_picture(camera->upload_fbo, &camera->kept_upload, trace);
        }
        release_camera_objects(camera.get());
    }
}

// The kept cameras' objects in the new context, and the scenes drawn before
// the clean-up drawn again, so that every camera is where it was. A camera
// whose objects cannot be made (its window gone) could never be drawn: it
// is dropped.
void COpenGL::restore_cameras(CFTraceVoid& trace) {
    for (auto camera = gl_cameras_.begin(); camera != gl_cameras_.end();) {
        if (const int result = make_camera_objects(camera->get())) {
            trace.warning(nullptr, "%dth camera is dropped: %d", (*camera)->number, result);
            camera = gl_cameras_.erase(camera);
        } else {
            ++camera;
        }
    }
    // Clones copy their parents' frames: every camera is made before any is drawn.
    for (const owned<gl_camera>& camera : gl_cameras_)
        if (InterlockedRead(&camera->scene_ready)) {
            render_params kept = camera->params;
            draw_camera_scene(camera.get(), &kept, nullptr);
        }
}

// A new camera from the given fields, with its objects, appended; on failure
// nothing is left.
int COpenGL::insert_camera(gl_camera&& fields, CFTraceVoid& trace) {
    owned<gl_camera> camera = own(new_record<gl_camera>(trace, std::move(fields)));
    if (!camera)
        return JGL_ERR_OUT_OF_MEMORY;
    const int result = make_camera_objects(camera.get());
    if (result == JGL_ERR_OUT_OF_MEMORY)
        trace.error("new", "OUT_OF_MEMORY");
    if (result == JGL_OK)
        gl_cameras_.push_back(std::move(camera));
    return result;
}

int COpenGL::do_add_camera(int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared, COLORREF clrBkg,
                           CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    if (find_camera(number))
        return JGL_ERR_CAMERA_EXISTS;
    // Frames come from memory, a shared surface or our own unpack buffer;
    // from anywhere else none would ever reach the camera.
    if (shared->source_kind < 0 || shared->source_kind > 2) {
        trace.error(nullptr, "Unknown frame source: %d", shared->source_kind);
        return JGL_ERR_SHARED_SURFACE;
    }
    gl_camera camera = camera_fields(number, bInside, hWnd, clrBkg);
    camera.decoded_width = shared->frame->actual_width;
    camera.decoded_height = shared->frame->actual_height;
    camera.frame_width = camera.reference_width = shared->frame->width;
    camera.frame_height = shared->frame->height;
    camera.shared = shared;
    camera.frame = shared->frame;
    camera.frame_source = shared->source_kind;
    return insert_camera(std::move(camera), trace);
}

int COpenGL::do_clone_camera(int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg,
                             CFTraceVoid& trace) {
    CAutoLock lock(&camera_lock_);
    const gl_camera* source = find_camera(srcNumber);
    if (!source)
        return JGL_ERR_CAMERA_NOT_FOUND;
    // A second record of a number could never be reached by a lookup.
    if (find_camera(dstNumber))
        return JGL_ERR_CAMERA_EXISTS;
    gl_camera camera = camera_fields(dstNumber, bInside, hWnd, clrBkg);
    camera.source_number = srcNumber;
    camera.decoded_width = source->decoded_width;
    camera.decoded_height = source->decoded_height;
    camera.frame_width = camera.reference_width = source->frame_width;
    camera.frame_height = source->frame_height;
    return insert_camera(std::move(camera), trace);
}

int COpenGL::do_remove_camera(int number) {
    CAutoLock lock(&camera_lock_);
    if (number == -1) {
        gl_cameras_.clear();
        return JGL_OK;
    }
    const auto found = std::find_if(gl_cameras_.begin(), gl_cameras_.end(),
                                    [&](const owned<gl_camera>& c) { return c->number == number; });
    if (found == gl_cameras_.end())
        return JGL_ERR_CAMERA_NOT_FOUND;
    gl_cameras_.erase(found);
    return JGL_OK;
}

bool COpenGL::holds_camera(int number) {
    CAutoLock lock(&camera_lock_);
    return number == -1 ? !gl_cameras_.empty() : find_camera(number) != nullptr;
}

int COpenGL::do_set_main_camera(int number) {
    CAutoLock lock(&camera_lock_);
    if (number != -1 && !find_camera(number))
        return JGL_ERR_CAMERA_NOT_FOUND;
    for (const owned<gl_camera>& camera : gl_cameras_)
        camera->main = camera->number == number;
    return JGL_OK;
}

// Frame source 1 shares a decoder's GPU surface with GL through an interop
// extension; no driver here offers one, so the link stays closed and such a
// camera shows what its frame texture holds.
void COpenGL::register_d3d9_device(d3d9_shared_surface*, void** device, void** object, GLuint) {
    CFTraceVoid trace(owner_, log_, "COpenGL::register_d3d9_device", LOG_LEVEL_TRACE);
    trace.start();
    *device = nullptr;
    *object = nullptr;
}

void COpenGL::unregister_d3d9_device(void** device, void** object) {
    CFTraceVoid trace(owner_, log_, "COpenGL::unregister_d3d9_device", LOG_LEVEL_TRACE);
    trace.start();
    *object = nullptr;
    *device = nullptr;
}
