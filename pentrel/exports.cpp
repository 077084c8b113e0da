// Renderer exports: each checks its handle, then its arguments, then forwards.
#include <new>

#include "common/export_guard.h"
#include "harnet.h"
#include "pentrel.h"
#include "pentrel/gdi/gdi.h"
#include "pentrel/opengl/opengl.h"

namespace {

// Turns a handle back into a renderer, or null when the handle is not a known one. The cast goes
// through CHandleObject because JGL_Create hands out that base pointer; casting straight to CGdi
// could give a wrong address if the base does not sit at the start of the object.
CGdi* as_renderer(renderer_handle handle) {
    if (!is_renderer_handle(handle))
        return nullptr;
    return static_cast<CGdi*>(static_cast<CHandleObject*>(handle));
}

// An exception (memory, in practice) never crosses the boundary.
constexpr ExportGuard<PlainRef<CGdi, as_renderer>> forward(JGL_ERR_INVALID_HANDLE, JGL_ERR_OUT_OF_MEMORY);

}  // namespace

// Takes no renderer, so it cannot go through forward and catches exceptions itself. The result is
// meant for JGL_Create, where 0 makes a CGdi and 1 a COpenGL.
PENTREL_API render_mode JGL_GetRenderMode(void* log) {
    try {
        return opengl_render_mode(log);
    } catch (...) {
        return 0;  // whatever fails in the test leaves GDI
    }
}

// Returns null both for an unknown mode and for a failed allocation; only the log tells them
// apart. The renderer is merely constructed here and still needs JGL_Startup.
PENTREL_API renderer_handle JGL_Create(render_mode mode, void* log) {
    CGdi* renderer = nullptr;
    if (mode == 0) {
        if (!(renderer = new (std::nothrow) CGdi(log)))
            JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"JGL_Create::new(CGdi): out of memory");
    } else if (mode == 1) {
        if (!(renderer = new (std::nothrow) COpenGL(log)))
            JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"JGL_Create::new(COpenGL): out of memory");
    } else {
        JUL_Log_PrintW(log, LOG_LEVEL_ERROR, u"JGL_Create(): Invalid rendering mode");
    }
    // The conversion to CHandleObject* has to happen before the pointer becomes a handle, since
    // as_renderer casts back from exactly that type.
    return renderer ? static_cast<CHandleObject*>(renderer) : nullptr;
}

// Takes the address of the handle so that the caller's variable can be cleared after the delete.
// Other copies of the handle are not cleared and must not be used again.
PENTREL_API int32_t JGL_Delete(renderer_handle* renderer) {
    if (!renderer)
        return JGL_ERR_NULL_POINTER;
    CGdi* object = as_renderer(*renderer);
    if (!object)
        return JGL_ERR_INVALID_HANDLE;
    // Both renderer kinds are deleted through the CGdi pointer.
    delete object;
    *renderer = nullptr;
    return JGL_OK;
}

PENTREL_API int32_t JGL_Startup(renderer_handle renderer) {
    return forward(renderer, [](CGdi& r) { return r.initialize(); });
}

// The lambda supplies JGL_OK itself, so any other code comes from the handle check or from an
// exception.
PENTREL_API int32_t JGL_Cleanup(renderer_handle renderer) {
    return forward(renderer, [](CGdi& r) {
        r.deinitialize();
        return JGL_OK;
    });
}

PENTREL_API int32_t JGL_GetMaxSupportedResolution(renderer_handle renderer, int* width, int* height) {
    // The pair in braces is a condition and the code returned when it is false. It is looked at
    // after the handle, so a bad handle with null pointers reports JGL_ERR_INVALID_HANDLE.
    return forward(renderer, {{width && height, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.get_max_supported_resolution(width, height); });
}

// hWnd is not checked here; a null window reaches enable_sink as it is.
PENTREL_API int32_t JGL_EnableSink(renderer_handle renderer, platform::Window* hWnd, uint32_t clrBkg) {
    return forward(renderer, [&](CGdi& r) { return r.enable_sink(hWnd, clrBkg); });
}

PENTREL_API int32_t JGL_DisableSink(renderer_handle renderer) {
    return forward(renderer, [](CGdi& r) { return r.disable_sink(); });
}

PENTREL_API int32_t JGL_Sink(renderer_handle renderer, label_handle hLabel, bool force) {
    return forward(renderer, [&](CGdi& r) { return r.sink(hLabel, force); });
}

PENTREL_API int32_t JGL_AddCamera(renderer_handle renderer, int number, bool bInside, platform::Window* hWnd,
                                  d3d9_shared_surface* shared, uint32_t clrBkg) {
    return forward(renderer, [&](CGdi& r) { return r.add_camera(number, bInside, hWnd, shared, clrBkg); });
}

PENTREL_API int32_t JGL_CloneCamera(renderer_handle renderer, int srcNumber, int dstNumber, bool bInside,
                                    platform::Window* hWnd, uint32_t clrBkg) {
    return forward(renderer,
                   [&](CGdi& r) { return r.clone_camera(srcNumber, dstNumber, bInside, hWnd, clrBkg); });
}

// params is passed on without a null check, so the renderer itself has to deal with null.
PENTREL_API int32_t JGL_SetCameraLogo(renderer_handle renderer, int number, camera_logo_params* params) {
    return forward(renderer, [&](CGdi& r) { return r.set_camera_logo(number, params); });
}

// The four floats are left, top, right and bottom. They are read inside the lambda, which runs
// only once the null check has passed; reading them while building the arguments would dereference
// a null position.
PENTREL_API int32_t JGL_SetCameraPoistion(renderer_handle renderer, int number, const float position[4]) {
    return forward(renderer, {{position != nullptr, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.set_camera_position(number, camera_position{position[0], position[1], position[2], position[3]}); });
}

// In store_border the number -1 stands for all cameras and sets their width to 0, ignoring the
// width passed and keeping each colour.
PENTREL_API int32_t JGL_SetCameraBorder(renderer_handle renderer, int number, unsigned width, uint32_t clrBorder) {
    return forward(renderer, [&](CGdi& r) { return r.set_camera_border(number, width, clrBorder); });
}

// store_gridlines wants a width whenever there are lines: hlines 2 with width 0 gives
// JGL_ERR_INVALID_LINE_WIDTH, while 0 lines with width 0 is accepted.
PENTREL_API int32_t JGL_SetGridlines(renderer_handle renderer, int number, unsigned hlines, unsigned vlines,
                                     unsigned width, uint32_t clrLine) {
    return forward(renderer,
                   [&](CGdi& r) { return r.set_camera_gridlines(number, hlines, vlines, width, clrLine); });
}

// All three arrays are required even when width is 0, the case in which store_scanbox skips the
// range check on box.
PENTREL_API int32_t JGL_SetScanbox(renderer_handle renderer, int number, const float slider[4],
                                   const uint32_t clrGradient[2], const float box[4], unsigned width,
                                   uint32_t clrBox) {
    return forward(renderer, {{slider && clrGradient && box, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.set_scanbox(number, slider, clrGradient, box, width, clrBox); });
}

PENTREL_API int32_t JGL_SetMainCamera(renderer_handle renderer, int number) {
    return forward(renderer, [&](CGdi& r) { return r.set_main_camera(number); });
}

PENTREL_API int32_t JGL_RemoveCamera(renderer_handle renderer, int number) {
    return forward(renderer, [&](CGdi& r) { return r.remove_camera(number); });
}

PENTREL_API int32_t JGL_EnableBlend(renderer_handle renderer, d3d9_shared_surface* shared, uint32_t clrBkg) {
    return forward(renderer, [&](CGdi& r) { return r.enable_blend(shared, clrBkg); });
}

PENTREL_API int32_t JGL_DisableBlend(renderer_handle renderer) {
    return forward(renderer, [](CGdi& r) { return r.disable_blend(); });
}

// Only the address of the result is checked here; what is stored in it is up to blend.
PENTREL_API int32_t JGL_Blend(renderer_handle renderer, video_frame** out) {
    return forward(renderer, {{out != nullptr, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.blend(out); });
}

// Neither params nor frame is tested for null before the renderer gets them.
PENTREL_API int32_t JGL_Render(renderer_handle renderer, int number, render_params* params, video_frame* frame) {
    return forward(renderer, [&](CGdi& r) { return r.render(number, params, frame); });
}

// out must have room for two ints; the array size in the signature is not enforced by the
// language.
PENTREL_API int32_t JGL_GetMaxTransfer(renderer_handle renderer, int number, int out[2]) {
    return forward(renderer, {{out != nullptr, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.get_max_transfer(number, out); });
}

PENTREL_API int32_t JGL_GetMinScale(renderer_handle renderer, int number, int* out) {
    return forward(renderer, {{out != nullptr, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.get_min_scale(number, out); });
}

PENTREL_API int32_t JGL_Update(renderer_handle renderer, int number, bool force) {
    return forward(renderer, [&](CGdi& r) { return r.update(number, force); });
}

// position may not be null even when the call is meant to clear the mask.
PENTREL_API int32_t JGL_SetGlassMask(renderer_handle renderer, int number, const float position[4], bool negate,
                                     uint32_t clrGlass) {
    return forward(renderer, {{position != nullptr, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.set_glassmask(number, position, negate, clrGlass); });
}

// store_blur turns the radius into 0 for number -1 but still reads position, so the null check
// matters for that call as well.
PENTREL_API int32_t JGL_SetBlur(renderer_handle renderer, int number, const float position[4], unsigned radius,
                                bool negate) {
    return forward(renderer, {{position != nullptr, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.set_blur(number, position, radius, negate); });
}

PENTREL_API int32_t JGL_EnableMagnifier(renderer_handle renderer, int number, int xCap, int yCap, int xShow,
                                        int yShow, unsigned width, uint32_t clrBorder) {
    return forward(renderer,
                   [&](CGdi& r) { return r.enable_magnifier(number, xCap, yCap, xShow, yShow, width, clrBorder); });
}

PENTREL_API int32_t JGL_DisableMagnifier(renderer_handle renderer, int number) {
    return forward(renderer, [&](CGdi& r) { return r.disable_magnifier(number); });
}

PENTREL_API int32_t JGL_Magnifier(renderer_handle renderer, int number, int x, int y) {
    return forward(renderer, [&](CGdi& r) { return r.magnifier(number, x, y); });
}

// As in JGL_Render, a null params is left to the renderer.
PENTREL_API int32_t JGL_Draw(renderer_handle renderer, int number, bool constant, label_params* params, int id) {
    return forward(renderer, [&](CGdi& r) { return r.draw(number, constant, params, id); });
}

// Not virtual: an OpenGL renderer answers through the CGdi query too.
PENTREL_API int32_t JGL_GetLabelBound(renderer_handle renderer, int number, int id, int out[6]) {
    return forward(renderer, {{out != nullptr, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.get_label_bound(number, id, out); });
}

// Both outputs are required together. The region's corners are passed on unchecked, so an inverted
// or empty region reaches the renderer.
PENTREL_API int32_t JGL_GetLabelsCoveredByRegion(renderer_handle renderer, int number, int left, int top,
                                                 int right, int bottom, int flag, label_hit_entry** ids,
                                                 int* count) {
    return forward(renderer, {{ids && count, JGL_ERR_NULL_POINTER}},
                   [&](CGdi& r) { return r.get_labels_covered_by_region(number, left, top, right, bottom, flag, ids, count); });
}

// width and height are read as the requested size, so the caller must set them before the call.
PENTREL_API int32_t JGL_Capture(renderer_handle renderer, int number, int* width, int* height, uint8_t** rgb,
                                uint32_t clrBkg) {
    // The size is read through the pointers, so these tests belong in the lambda, behind the null
    // check, and not in the condition list.
    return forward(renderer, {{width && height && rgb, JGL_ERR_NULL_POINTER}}, [&](CGdi& r) {
        const bool natural = *width == 0 && *height == 0;
        // Zero is accepted only for both sides at once: 0x0 asks for the natural size, 640x480 is
        // taken as given, and 640x0 is refused.
        if (!natural && (*width < 1 || *height < 1))
            return int(JGL_ERR_INVALID_SIZE);
        // A positive number captures one camera, and -1 goes to capture2, which takes no number.
        // Zero and numbers below -1 fall through to the error, but a bad size is reported first.
        if (number > 0)
            return r.capture(number, clrBkg, width, height, rgb);
        if (number == -1)
            return r.capture2(clrBkg, width, height, rgb);
        // The int conversion keeps the lambda's return type the same on each path, which its
        // deduction requires.
        return int(JGL_ERR_INVALID_CAMERA);
    });
}
