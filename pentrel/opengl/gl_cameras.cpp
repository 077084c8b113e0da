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

gl_fbo frame_sized_fbo(int width, int height) {
    gl_fbo fbo{};
    fbo.texture = gl_texture{GL_RGBA, GL_BGRA, width, height, nullptr, 0};
    return fbo;
}

gl_camera camera_fields(int number, bool inside, HWND window, COLORREF background) {
    gl_camera camera;
    camera.number = number;
    camera.bInside = inside;
    camera.clrBkg = background;
    camera.wgl.hwnd = window;
    return camera;
}

}  // namespace

// Shader, window context and frame buffers of a new camera; for a camera
// with its own frames also the upload path of its frame source.
int COpenGL::make_camera_objects(gl_camera* camera, d3d9_shared_surface* shared) {
    camera->filter_shader = new (std::nothrow) COpenGLFilterShader(log_);
    camera->blur_shader = new (std::nothrow) COpenGLBlurShader(log_);
    if (!camera->filter_shader || !camera->blur_shader)
        return JGL_ERR_OUT_OF_MEMORY;
    if (!TevraCommon::create_wgl_context(&camera->wgl, log_, true, wgl_.hglrc))
        return JGL_ERR_GL_CONTEXT;
    CMakeWGLCtx current(&wgl_);
    camera->frame_fbo = frame_sized_fbo(camera->frame_width, camera->frame_height);
    int result = create_fbo(&camera->frame_fbo, log_);
    if (result != JGL_OK)
        return result;
    clear_fbo(&camera->frame_fbo, camera->clrBkg, log_);
    if (!shared)
        return JGL_OK;
    camera->upload_fbo = frame_sized_fbo(camera->frame_width, camera->frame_height);
    if ((result = create_fbo(&camera->upload_fbo, log_)) != JGL_OK)
        return result;
    if (shared->source_kind == 2) {
        camera->upload_pbo = gl_pbo{camera->frame_width, camera->frame_height, camera->frame_width * 4,
                                    GL_PIXEL_UNPACK_BUFFER, 0};
        if ((result = create_pbo(&camera->upload_pbo, log_)) != JGL_OK)
            return result;
        // The decoder writes its pictures straight into this buffer.
        shared->device = wgl_.hglrc;
        shared->share = camera->upload_pbo.name;
    } else if (shared->source_kind == 1) {
        camera->upload_texture = camera->upload_fbo.texture;
        camera->upload_texture.name = 0;
        if ((result = create_texture(&camera->upload_texture, log_)) != JGL_OK)
            return result;
        register_d3d9_device(shared, &camera->interop_device, &camera->interop_object, camera->upload_texture.name);
    }
    return JGL_OK;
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
        release_overlay_objects(camera);
        // The shaders' programs go with the context they were built in.
        delete camera->filter_shader;
        camera->filter_shader = nullptr;
        delete camera->blur_shader;
        camera->blur_shader = nullptr;
    }
    JUL_Free(const_cast<void*>(camera->logo.pixels));
    camera->logo = gl_texture{};
    TevraCommon::destroy_wgl_context(&camera->wgl);
}

void COpenGL::release_all_cameras() {
    for (gl_camera* camera : gl_cameras_) {
        release_camera_objects(camera);
        delete camera;
    }
    gl_cameras_.clear();
}

// A new camera from the given fields, with its objects, appended; on failure
// nothing is left.
int COpenGL::insert_camera(const gl_camera& fields, d3d9_shared_surface* shared, CFTraceVoid& trace) {
    auto* camera = new_record<gl_camera>(trace, fields);
    if (!camera)
        return JGL_ERR_OUT_OF_MEMORY;
    const int result = make_camera_objects(camera, shared);
    if (result == JGL_ERR_OUT_OF_MEMORY)
        trace.error("new", "OUT_OF_MEMORY");
    if (result != JGL_OK) {
        release_camera_objects(camera);
        delete camera;
        return result;
    }
    gl_cameras_.push_back(camera);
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
    return insert_camera(camera, shared, trace);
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
    return insert_camera(camera, nullptr, trace);
}

int COpenGL::do_remove_camera(int number) {
    CAutoLock lock(&camera_lock_);
    if (number == -1) {
        release_all_cameras();
        return JGL_OK;
    }
    const auto found =
        std::find_if(gl_cameras_.begin(), gl_cameras_.end(), [&](gl_camera* c) { return c->number == number; });
    if (found == gl_cameras_.end())
        return JGL_ERR_CAMERA_NOT_FOUND;
    gl_camera* camera = *found;
    gl_cameras_.erase(found);
    release_camera_objects(camera);
    delete camera;
    return JGL_OK;
}

int COpenGL::do_set_main_camera(int number) {
    CAutoLock lock(&camera_lock_);
    if (number != -1 && !find_camera(number))
        return JGL_ERR_CAMERA_NOT_FOUND;
    for (gl_camera* camera : gl_cameras_)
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
