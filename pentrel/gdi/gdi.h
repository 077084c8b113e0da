// CGdi: the renderer interface behind every renderer handle, and the renderer
// that composes camera frames, decorations and labels on the CPU.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "common/color_text.h"
#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "pentrel/gdi/view_geometry.h"
#include "pentrel/handle_object.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

struct camera_record;
struct camera_decorations;
class CameraRef;
struct overlay_record;
struct overlay_settings;
struct sink_record;
struct blend_target;
struct dib_surface;
class CLabel;
class CFTraceVoid;

// Output targets of the composition: the window, the blend picture, the captured picture.
enum output_target : int { TARGET_WINDOW = 0, TARGET_BLEND = 1, TARGET_CAPTURE = 2 };

// A camera logo as a picture: BGRA rows padded to 4 bytes, JUL_Alloc'd.
struct logo_picture {
    int32_t internal_format;  // 0x1908 (RGBA), for an OpenGL texture
    int32_t pixel_format;     // 0x80E1 (BGRA)
    int32_t width;
    int32_t height;
    uint8_t* pixels;
    uintptr_t reserved;
};

class CGdi : public CHandleObject {
public:
    explicit CGdi(JUL_LOG log);
    CGdi(const void* owner, JUL_LOG log);
    ~CGdi() override;

    const char* class_name() const override;
    virtual render_mode get_render_mode() const;

    // The operations behind the exports. Each writes its scoped trace under
    // "<class name>::<operation>", makes its opening checks and the argument
    // checks both renderers share, in their order, and then takes this
    // renderer's own step, do_<operation> (gdi/operations.cpp); the
    // decoration setters are written whole for both (gdi/decoration_setters.cpp).
    int initialize();
    int deinitialize();
    int get_max_supported_resolution(int* width, int* height);
    int enable_sink(HWND hWnd, COLORREF clrBkg);
    int disable_sink();
    int sink(label_handle hLabel, bool force);
    int add_camera(int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared, COLORREF clrBkg);
    int clone_camera(int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg);
    int set_camera_logo(int number, camera_logo_params* params);
    int set_camera_position(int number, camera_position position);
    int set_camera_border(int number, unsigned width, COLORREF clrBorder);
    int set_camera_gridlines(int number, unsigned hlines, unsigned vlines, unsigned width, rgba_color clrLine);
    int set_scanbox(int number, const float slider[4], const rgba_color clrGradient[2], const float box[4],
                    unsigned width, rgba_color clrBox);
    int set_main_camera(int number);
    int remove_camera(int number);
    int enable_blend(d3d9_shared_surface* shared, COLORREF clrBkg);
    int disable_blend();
    int blend(video_frame** out);
    int render(int number, render_params* params, video_frame* frame);
    int get_max_transfer(int number, int out[2]);
    int get_min_scale(int number, int* out);
    int update(int number, bool force);
    int set_glassmask(int number, const float position[4], bool negate, rgba_color clrGlass);
    int set_blur(int number, const float position[4], unsigned radius, bool negate);
    int enable_magnifier(int number, int xCap, int yCap, int xShow, int yShow, unsigned width, rgba_color clrBorder);
    int disable_magnifier(int number);
    int magnifier(int number, int x, int y);
    int draw(int number, bool constant, label_params* params, int id);
    int capture(int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb);
    int capture2(COLORREF clrBkg, int* width, int* height, uint8_t** rgb);

    // The label queries, traced under CGdi's name whichever renderer
    // answers; they answer before start-up too.
    int get_label_bound(int number, int id, int out[6]);
    int get_labels_covered_by_region(int number, int left, int top, int right, int bottom, int flag,
                                     label_hit_entry** ids, int* count);

    // The largest percent at which a w x h picture, turned to any angle, still
    // fits a W x H area.
    static int calc_min_scale(int W, int H, int w, int h);
    bool create_camera_logo(const camera_logo_params* params, logo_picture* out);

    // The cameras, each handed out with a reference of its own; an empty
    // reference when no camera has the number.
    CameraRef find_camera(int number);
    std::vector<CameraRef> snapshot_cameras();
    bool has_camera(int number);

protected:
    // What an operation checks first, in this order: 21 before start-up, then
    // 18 for a camera number it does not take: one camera (at least 1), or
    // also -1 for all.
    enum class opening { started, camera, camera_or_all };
    using camera_update = std::function<void(camera_decorations&, overlay_settings&, bool sink)>;
    using overlay_update = std::function<void(overlay_settings&)>;

    bool is_initialized() const { return InterlockedRead(&initialized_) != 0; }
    // The first failing opening check's code; 0 when the operation may go on.
    int check_opening(opening checks, int number = 0) const;
    static int check_camera_number(int number);
    static int check_camera_or_all(int number);
    // The name this renderer's operations trace under: "<class name>::<operation>".
    struct operation_name {
        char text[64];
        operator const char*() const { return text; }
    };
    operation_name name_of(const char* operation) const;

    // Each renderer's own steps, taken once the operation's shared checks
    // have passed; the code they return is the operation's.
    virtual int do_initialize(CFTraceVoid& trace);
    virtual void do_deinitialize(CFTraceVoid& trace);
    // Both sides at least 1; lowered to what the renderer can draw.
    virtual int do_get_max_supported_resolution(int* width, int* height);
    // Under the sink lock, with a window.
    virtual int do_enable_sink(HWND hWnd, COLORREF clrBkg, CFTraceVoid& trace);
    virtual int do_disable_sink();
    virtual int do_sink(label_handle hLabel, bool force);
    // With a window and a shared surface that has a frame.
    virtual int do_add_camera(int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared, COLORREF clrBkg,
                              CFTraceVoid& trace);
    virtual int do_clone_camera(int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg,
                                CFTraceVoid& trace);
    // `params` is a copy whose texts end within their fields, or null.
    virtual int do_set_camera_logo(int number, const camera_logo_params* params, CFTraceVoid& trace);
    virtual int do_set_main_camera(int number);
    virtual int do_remove_camera(int number);
    // Whether the renderer holds camera `number` (any camera for -1), and a
    // blend output: records a clean-up keeps, which a removal and a
    // switch-off release before the next start-up too.
    virtual bool holds_camera(int number);
    // With a shared surface whose frame has a size.
    virtual int do_enable_blend(d3d9_shared_surface* shared, COLORREF clrBkg, CFTraceVoid& trace);
    virtual int do_disable_blend();
    virtual bool holds_blend();
    virtual int do_blend(video_frame** out, CFTraceVoid& trace);
    // With params that passed check_render_params.
    virtual int do_render(int number, render_params* params, video_frame* frame);
    virtual int do_update(int number, bool force);
    virtual int do_get_max_transfer(int number, int out[2]);
    virtual int do_get_min_scale(int number, int* out);
    virtual int do_disable_magnifier(int number);
    virtual int do_magnifier(int number, int x, int y, CFTraceVoid& trace);
    // With label params, if any, that passed their checks.
    virtual int do_draw(int number, bool constant, label_params* params, int id);
    virtual int do_capture(int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace);
    virtual int do_capture2(COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace);
    // The label handle the label queries read from this renderer's records:
    // the sink's for -1 (JGL_ERR_SINK_NOT_ENABLED without one), else the
    // camera's once its view is ready (JGL_ERR_CAMERA_NOT_FOUND,
    // JGL_ERR_VIEW_NOT_READY).
    virtual int do_query_labels(int number, label_handle* labels);

    // The checks of render's params after the opening, in their order: JGL_ERR_NULL_POINTER,
    // JGL_ERR_INVALID_ROTATION, JGL_ERR_INVALID_SCALE, JGL_ERR_INVALID_CROP, JGL_ERR_INVALID_HANDLE,
    // JGL_ERR_RENDER_MODE.
    int check_render_params(const render_params* params) const;
    // The way the shared decoration setters reach this renderer's records,
    // each under the locks the renderer keeps it under: each matching
    // camera (every one for -1), told whether a sink is shown,
    // JGL_ERR_CAMERA_NOT_FOUND when a number other than -1 matched none; and the sink, false without one.
    virtual int update_cameras(int number, const camera_update& update);
    virtual bool update_sink_overlays(const overlay_update& update);

    // A camera's capture size, then its frame size.
    struct camera_sizes {
        int capture_width, capture_height, frame_width, frame_height;
    };
    camera_record* make_camera(int number, bool inside, HWND window, COLORREF background, const camera_sizes& sizes,
                               CFTraceVoid& trace);
    int append_camera(camera_record* camera);
    int ready_camera(int number, CameraRef* out);
    void update_camera_frame(camera_record* camera, video_frame* frame);
    void copy_parent_frame(camera_record* camera, CFTraceVoid& trace);
    // Keeps the view and draws it; null draws the view already kept.
    void compute_view(camera_record* camera, const render_params* incoming);
    void redraw_kept_view(camera_record* camera);
    // Called as an update, a label drawn or a sink starts redrawing a camera
    // from its kept view; does nothing, tests stall it there to let a render
    // land at that moment.
    virtual void view_redraw_starting(camera_record* camera);
    struct placed_picture {
        pentrel::gdi::turned_picture picture{};
        int x0 = 0, y0 = 0;  // the turned picture's box on the target
    };
    // Under the camera's settings lock: the picture on a target. The window's
    // placing also limits the pan and keeps the picture rectangle, which the
    // other targets scale.
    placed_picture place_picture(camera_record* camera, const RECT& target, int target_index);
    void draw_frame(camera_record* camera, const RECT& target, dib_surface* surface, int target_index,
                    const COLORREF* background);
    void compose_camera(camera_record* camera, dib_surface* surface);
    // The camera's picture as its window places it, scaled to the surface.
    void draw_captured_frame(camera_record* camera, dib_surface* surface);
    void free_blend_target();
    // The blend under the blend lock, with a blend target.
    int blend_into(video_frame** out, CFTraceVoid& trace);
    void update_window(camera_record* camera);
    void compose_cameras(dib_surface* out, int target, const COLORREF* frame_background, CFTraceVoid& trace,
                         std::map<int, dib_surface>* scratches = nullptr);
    void compose_sink_overlays(dib_surface* out, int target, CFTraceVoid& trace);
    sink_record* acquire_sink();
    // Takes the sink away from the renderer; the caller drops its reference.
    sink_record* detach_sink();
    static void release_sink(sink_record* sink);
    void update_blend(blend_target* blend);
    void draw_sink_framebuffer(sink_record* sink);
    void update_sink_window(sink_record* sink);
    // Runs `apply` under each matching camera's settings lock (every camera
    // for -1); false when none matched.
    bool apply_to_cameras(int number, const std::function<void(camera_record&)>& apply);
    // The same, 24 when a number other than -1 matched no camera.
    int apply_setting(int number, const std::function<void(camera_record&)>& apply);
    // Runs `apply` under the sink's settings lock; false when there is no sink.
    bool apply_to_sink(const std::function<void(sink_record&)>& apply);
    bool has_sink();
    int draw_on(overlay_record& record, bool constant, label_params* params, int id, bool* added);

    JUL_LOG log_;
    const void* owner_;
    volatile LONG initialized_ = 0;
    CRITICAL_SECTION blend_lock_;
    blend_target* blend_ = nullptr;
    CRITICAL_SECTION sink_lock_;
    sink_record* sink_ = nullptr;
    CRITICAL_SECTION camera_lock_;
    std::vector<camera_record*> cameras_;
};
