/*
 * Manages the life of the overlay and camera records, their lens settings and the camera's place
 * in its window. Base and derived parts each create and delete their own locks, and a camera
 * record is deleted through release_camera when its count runs out.
 */
#include "pentrel/gdi/camera_record.h"

#include "common/auto_lock.h"
#include "common/trace.h"
#include "pentrel/labels/label.h"

int enable_lens_settings(magnifier_settings* lens, int xCap, int yCap, int xShow, int yShow, unsigned width,
                         rgba_color color) {
    if (lens->enabled)
        return JGL_ERR_MAGNIFIER_ENABLED;
    *lens = magnifier_settings{true, xCap, yCap, xShow, yShow, -1.0f, -1.0f, width, color};
    return JGL_OK;
}

int move_lens_settings(magnifier_settings* lens, int x, int y, int w, int h, CFTraceVoid& trace) {
    if (!lens->enabled) {
        trace.error(nullptr, "resource has not been initialized");
        return JGL_ERR_MAGNIFIER_NOT_ENABLED;
    }
    // Taking the lens away resets only the centre; the lens stays enabled, so a later move brings
    // it back. The size test also keeps the divisions below from dividing by zero. For x = 160 in
    // a width of 640 the centre is 0.25.
    const bool none = x == -1 || y == -1 || w < 1 || h < 1;
    lens->center_x = none ? -1.0f : float(x) / float(w);
    lens->center_y = none ? -1.0f : float(y) / float(h);
    return JGL_OK;
}

overlay_record::overlay_record() {
    InitializeCriticalSection(&settings_lock);
    InitializeCriticalSection(&buffer_lock);
}

overlay_record::~overlay_record() {
    for (auto& layer : layers)
        release_dib_dc(&layer.surface);
    release_dib_dc(&back_a);
    release_dib_dc(&back_b);
    delete temp_label;
    DeleteCriticalSection(&buffer_lock);
    DeleteCriticalSection(&settings_lock);
}

camera_record::camera_record() {
    InitializeCriticalSection(&source_lock);
    InitializeCriticalSection(&view_lock);
    InitializeCriticalSection(&window_lock);
}

// Runs before the base destructor, so settings_lock and the overlay buffers still exist here and
// are released afterwards.
camera_record::~camera_record() {
    JUL_Free(source_copy.pixels);
    JUL_Free(logo.pixels);
    release_dib_dc(&view_surface);
    release_dib_dc(&window_surface);
    DeleteCriticalSection(&window_lock);
    DeleteCriticalSection(&view_lock);
    DeleteCriticalSection(&source_lock);
}

namespace pentrel::gdi {

namespace {

// Truncating products of the client size and the window position.
RECT placement_in(HWND window, const camera_position& position) {
    // Zeroed first, so that a failed GetClientRect gives an empty placement.
    RECT client{};
    GetClientRect(window, &client);
    const int cw = client.right, ch = client.bottom;
    return RECT{int(float(cw) * position.left), int(float(ch) * position.top), int(float(cw) * position.right),
                int(float(ch) * position.bottom)};
}

}  // namespace

RECT camera_placement(camera_record* camera) {
    CAutoLock lock(&camera->settings_lock);
    return placement_in(camera->window, camera->window_position);
}

RECT camera_area(camera_record* camera) {
    const RECT p = camera_placement(camera);
    return RECT{0, 0, p.right - p.left, p.bottom - p.top};
}

// The count starts at 1 for the creator. The decrement is atomic, so just one caller sees it reach
// zero and deletes; null is accepted because an empty or moved-from CameraRef ends here too.
void release_camera(camera_record* camera) {
    if (camera && InterlockedDecrement(&camera->references) < 1)
        delete camera;
}

}  // namespace pentrel::gdi
