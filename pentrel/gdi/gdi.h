// CGdi: the renderer interface behind every renderer handle, and the renderer
// that composes camera frames, decorations and labels on the CPU.
#pragma once
#include <functional>
#include <vector>

#include "common/color_text.h"
#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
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

    virtual int initialize();
    virtual int deinitialize();
    virtual int get_max_supported_resolution(int* width, int* height);
    virtual int enable_sink(HWND hWnd, COLORREF clrBkg);
    virtual int disable_sink();
    virtual int sink(label_handle hLabel, bool force);
    virtual int add_camera(int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared, COLORREF clrBkg);
    virtual int clone_camera(int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg);
    virtual int set_camera_logo(int number, camera_logo_params* params);
    virtual int set_camera_position(int number, camera_position position);
    virtual int set_camera_border(int number, unsigned width, COLORREF clrBorder);
    virtual int set_camera_gridlines(int number, unsigned hlines, unsigned vlines, unsigned width, rgba_color clrLine);
    virtual int set_scanbox(int number, const float slider[4], const rgba_color clrGradient[2], const float box[4],
                            unsigned width, rgba_color clrBox);
    virtual int set_main_camera(int number);
    virtual int remove_camera(int number);
    virtual int enable_blend(d3d9_shared_surface* shared, COLORREF clrBkg);
    virtual int disable_blend();
    virtual int blend(video_frame** out);
    virtual int render(int number, render_params* params, video_frame* frame);
    virtual int get_max_transfer(int number, int out[2]);
    virtual int get_min_scale(int number, int* out);
    virtual int update(int number, bool force);
    virtual int set_glassmask(int number, const float position[4], bool negate, rgba_color clrGlass);
    virtual int set_blur(int number, const float position[4], unsigned radius, bool negate);
    virtual int enable_magnifier(int number, int xCap, int yCap, int xShow, int yShow, unsigned width,
                                 rgba_color clrBorder);
    virtual int disable_magnifier(int number);
    virtual int magnifier(int number, int x, int y);
    virtual int draw(int number, bool constant, label_params* params, int id);
    virtual int capture(int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb);
    virtual int capture2(COLORREF clrBkg, int* width, int* height, uint8_t** rgb);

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
    // What an operation checks before its own arguments, in this order: 21
    // before start-up (the label queries skip it), then 18 for a camera
    // number it does not take: one camera (at least 1), or also -1 for all.
    // A few operations check nothing: they work in any state.
    enum class opening { none, started, camera, camera_or_all, label_query };
    using camera_update = std::function<void(camera_decorations&, overlay_settings&, bool sink)>;
    using overlay_update = std::function<void(overlay_settings&)>;

    bool is_initialized() const { return InterlockedRead(&initialized_) != 0; }
    // The first failing opening check's code; 0 when the operation may go on.
    int check_opening(opening checks, int number = 0) const;
    static int check_camera_number(int number);
    static int check_camera_or_all(int number);
    // One operation under its scoped trace: the Start line `start` writes,
    // the opening checks, then `body`, whose code the End line gives unless
    // a check failed first. Both renderers' operations run through it.
    template <class Start, class Body>
    int operation(const char* name, opening checks, int number, Start&& start, Body&& body);
    // The operations both renderers open alike, each traced under `name`,
    // with the renderer's own step (`add`, `clone`, ...) once the shared
    // checks have passed (pentrel/renderer_operations.h).
    template <class Add>
    int add_camera_op(const char* name, int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared,
                      COLORREF clrBkg, Add&& add);
    template <class Clone>
    int clone_camera_op(const char* name, int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg,
                        Clone&& clone);
    template <class Apply>
    int camera_logo_op(const char* name, int number, const camera_logo_params* params, Apply&& apply);
    // `attach` gets a new record of the renderer's Sink type under the sink
    // lock; `current` is the renderer's sink, checked under that lock.
    template <class Sink, class Attach>
    int enable_sink_op(const char* name, HWND hWnd, COLORREF clrBkg, Sink* const& current, Attach&& attach);
    template <class Enable>
    int enable_blend_op(const char* name, d3d9_shared_surface* shared, COLORREF clrBkg, Enable&& enable);
    template <class Fit>
    int resolution_op(const char* name, int* width, int* height, Fit&& fit);
    template <class Draw>
    int render_op(const char* name, int number, const render_params* params, const video_frame* frame, Draw&& draw);
    template <class Capture>
    int capture_op(const char* name, int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb,
                   Capture&& capture);
    template <class Capture>
    int capture2_op(const char* name, COLORREF clrBkg, int* width, int* height, uint8_t** rgb, Capture&& capture);
    // The name this renderer's operation traces under: "<class name>::<operation>".
    struct operation_name {
        char text[64];
    };
    operation_name name_of(const char* operation) const;
    // The checks of render's params after the opening, in their order: 2, 47, 48, 19, 17, 46.
    int check_render_params(const render_params* params) const;
    // The way the shared decoration setters reach this renderer's records,
    // each under the locks the renderer keeps it under: each matching
    // camera (every one for -1), told whether a sink is shown, 24 when a
    // number other than -1 matched none; and the sink, false without one.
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
    void compute_view(camera_record* camera, const render_params& params);
    void draw_frame(camera_record* camera, const RECT& target, dib_surface* surface, int target_index,
                    const COLORREF* background);
    void compose_camera(camera_record* camera, dib_surface* surface);
    // The camera's picture as its window places it, scaled to the surface.
    void draw_captured_frame(camera_record* camera, dib_surface* surface);
    void free_blend_target();
    // The blend step under the blend lock, with a blend target.
    int blend_into(video_frame** out, CFTraceVoid& trace);
    void update_window(camera_record* camera);
    void compose_cameras(dib_surface* out, int target, const COLORREF* frame_background, CFTraceVoid& trace,
                         dib_surface* scratch = nullptr);
    void compose_sink_overlays(dib_surface* out, int target, CFTraceVoid& trace);
    sink_record* acquire_sink();
    // Takes the sink away from the renderer; the caller drops its reference.
    sink_record* detach_sink();
    static void release_sink(sink_record* sink);
    void update_blend(blend_target* blend);
    void draw_sink_framebuffer(sink_record* sink);
    void update_sink_window(sink_record* sink);
    int view_ready(int number);
    // Runs `apply` under each matching camera's settings lock (every camera
    // for -1); false when none matched.
    bool apply_to_cameras(int number, const std::function<void(camera_record&)>& apply);
    // The same, 24 when a number other than -1 matched no camera.
    int apply_setting(int number, const std::function<void(camera_record&)>& apply);
    // Runs `apply` under the sink's settings lock; false when there is no sink.
    bool apply_to_sink(const std::function<void(sink_record&)>& apply);
    bool has_sink();
    int labels_of(int number, label_handle* labels);
    int label_query_target(int number, label_handle* labels);
    // Runs `query` on that target's label manager, held for the call; 17
    // when the handle is no live manager.
    template <class Query>
    int query_labels(int number, Query&& query);
    int draw_on(overlay_record& record, bool constant, label_params* params, int id, bool* added);
    int draw_labels(int number, bool constant, label_params* params, int id);
    // The checks a draw makes before it takes a lock: 21, or the params' code.
    int check_draw_args(const label_params* params) const;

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
