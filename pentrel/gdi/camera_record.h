// The records a renderer draws: cameras and the sink share their overlays
// (temporary label, label layers, magnifier, grid lines, scan box) and back
// buffers, so the overlay routines are written once for both.
#pragma once
#include <cstdint>
#include <utility>

#include "common/color_text.h"
#include "morvane.h"
#include "pentrel.h"
#include "pentrel/gdi/gdi.h"
#include "platform/gdi/dib_surface.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"

struct magnifier_settings {
    bool enabled;
    int capture_width;
    int capture_height;
    int show_width;
    int show_height;
    float center_x;  // fractions of the area; -1 until a centre is given
    float center_y;
    unsigned border_width;
    rgba_color border_color;
};

class CFTraceVoid;

// Both renderers' lens settings: turned on at their sizes with no centre yet
// (JGL_ERR_MAGNIFIER_ENABLED when on already), and moved to (x, y) of a w x h
// area, -1 or an area without size taking the lens away
// (JGL_ERR_MAGNIFIER_NOT_ENABLED while it is off).
int enable_lens_settings(magnifier_settings* lens, int xCap, int yCap, int xShow, int yShow, unsigned width,
                         rgba_color color);
int move_lens_settings(magnifier_settings* lens, int x, int y, int w, int h, CFTraceVoid& trace);

struct gridline_settings {
    unsigned hlines;
    unsigned vlines;
    unsigned width;
    rgba_color color;
};

struct scanbox_settings {
    unsigned width;  // the box's pen width; 0 = no scan box
    camera_position box;
    rgba_color box_color;
    camera_position slider;  // fractions of the box's inner area
    rgba_color gradient[2];  // top, bottom
};

// The cached picture of a label manager's labels for one output target.
struct label_layer {
    int area_width;  // size of the area last drawn for this target
    int area_height;
    float label_scale;
    bool dirty;
    uint64_t seen_changes;        // the change count of the manager it was drawn from
    const void* seen_manager;
    dib_surface surface;    // 32-bit, premultiplied alpha
};

// The overlays a camera and the sink carry in either renderer.
struct overlay_settings {
    magnifier_settings magnifier{};
    gridline_settings gridlines{};
    scanbox_settings scanbox{};
};

struct overlay_record : overlay_settings {
    overlay_record();
    ~overlay_record();
    overlay_record(const overlay_record&) = delete;
    overlay_record& operator=(const overlay_record&) = delete;

    CRITICAL_SECTION settings_lock;  // settings, temporary label, label handle
    CRITICAL_SECTION buffer_lock;    // back buffers (a camera's frame lock)
    HWND window = nullptr;
    COLORREF background = 0;
    int frame_width = 0;  // label scaling reference: a camera's decoded size, the sink's main camera's
    int frame_height = 0;
    // A camera's crop: the frame's width and height over the part of them
    // its picture shows (1 without a crop, and for the sink).
    float crop_zoom_x = 1.0f;
    float crop_zoom_y = 1.0f;
    label_handle labels = nullptr;
    bool temp_constant = false;
    CLabel* temp_label = nullptr;
    label_layer layers[3]{};
    dib_surface back_a{};  // the picture without the label layer
    dib_surface back_b{};  // the same with the label layer composed
};

struct glassmask_settings {
    bool enabled;
    camera_position rect;
    bool negate;
    rgba_color color;
};

struct blur_settings {
    unsigned radius;  // 0 = off
    camera_position rect;
    bool negate;
};

// The decorations a camera carries in either renderer, set by the same setters.
struct camera_decorations {
    unsigned border_width = 0;
    COLORREF border_color = 0;
    glassmask_settings glassmask{};
    blur_settings blur{};
    camera_position window_position{0, 0, 1, 1};
    camera_position composition_position{0, 0, 1, 1};
};

// The camera's own copy of its latest frame; rows padded to 4 bytes.
struct frame_copy {
    int width;
    int height;
    int pixel_format;  // frame_pixel_format
    int stride;
    int size;
    uint8_t* pixels;  // JUL_Alloc'd
};

struct camera_record : overlay_record, camera_decorations {
    camera_record();
    ~camera_record();

    int parent = 0;  // the number of the camera a clone copies, 0 for a camera with a source
    int number = 0;
    bool inside = false;
    volatile LONG frame_updated = 0;
    volatile LONG frame_rendered = 0;
    int capture_width = 0;
    int capture_height = 0;
    bool main = false;
    logo_picture logo{};
    int logo_corner = 0;
    int view_width = 0;
    int view_height = 0;
    d3d9_shared_surface* source = nullptr;
    video_frame* source_frame = nullptr;
    RECT picture_rect{};
    int max_transfer_x = 0;
    int max_transfer_y = 0;
    int min_scale = 0;
    render_params view{};
    volatile LONG references = 1;
    CRITICAL_SECTION source_lock;
    frame_copy source_copy{};
    // The 32-bit surface each render draws the view on, kept for the next.
    CRITICAL_SECTION view_lock;
    dib_surface view_surface{};
    // The surface each window update draws on, kept for the next: the
    // update runs for every frame of every view, and a fresh one each time
    // costs an allocation and its zeroing.
    CRITICAL_SECTION window_lock;
    dib_surface window_surface{};
};

namespace pentrel::gdi {

// The camera's area in its window: (0, 0, W, H), and where it lies.
RECT camera_area(camera_record* camera);
RECT camera_placement(camera_record* camera);

// Drops one reference to the record; the last one frees it.
void release_camera(camera_record* camera);

}  // namespace pentrel::gdi

// One counted reference to a camera record, dropped when it goes out of
// scope, so that remove_camera cannot free a record under a drawing thread.
class CameraRef {
public:
    CameraRef() = default;
    // Takes over a reference the caller already holds.
    explicit CameraRef(camera_record* camera) : camera_(camera) {}
    ~CameraRef() { pentrel::gdi::release_camera(camera_); }
    CameraRef(CameraRef&& other) noexcept : camera_(std::exchange(other.camera_, nullptr)) {}
    CameraRef& operator=(CameraRef&& other) noexcept {
        std::swap(camera_, other.camera_);
        return *this;
    }
    CameraRef(const CameraRef&) = delete;
    CameraRef& operator=(const CameraRef&) = delete;

    camera_record* get() const { return camera_; }
    camera_record* operator->() const { return camera_; }
    camera_record& operator*() const { return *camera_; }
    explicit operator bool() const { return camera_ != nullptr; }

private:
    camera_record* camera_ = nullptr;
};
