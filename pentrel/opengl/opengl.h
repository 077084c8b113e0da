// COpenGL: the renderer that draws camera frames on the GPU: CGdi's
// operations, opened as CGdi opens them, with steps of its own. Every GL
// object belongs to the context of its hidden window and is made, drawn and
// released only with that context current and the renderer lock (the base's
// camera lock) held.
#pragma once
#include <memory>
#include <vector>

#include "pentrel/gdi/gdi.h"
#include "pentrel/opengl/gl_records.h"

class COpenGL : public CGdi {
public:
    explicit COpenGL(JUL_LOG log);
    ~COpenGL() override;

    const char* class_name() const override;
    render_mode get_render_mode() const override;

    // GL errors as result codes, and as warnings naming function and line.
    static void drain_gl_errors();
    static int gl_error_to_result(GLenum error);
    static int last_gl_error_result();
    static void log_gl_error(JUL_LOG log, const char* function, int line, GLenum error);

    // Buffer records: the caller fills the description, these the names.
    static int create_texture(gl_texture* texture, JUL_LOG log);
    static int create_fbo(gl_fbo* fbo, JUL_LOG log);
    static void clear_fbo(gl_fbo* fbo, uint32_t color, JUL_LOG log);
    static void release_fbo(gl_fbo* fbo, JUL_LOG log);
    static int create_pbo(gl_pbo* pbo, JUL_LOG log);
    static void release_pbo(gl_pbo* pbo, JUL_LOG log);
    static void release_texture(gl_texture* texture, JUL_LOG log);

    // The camera of that number, first in table order; the renderer lock is held.
    gl_camera* find_camera(int number);
    static RECT camera_viewport_size(const gl_camera* camera);
    static RECT camera_viewport_rect(const gl_camera* camera);

    // The camera's scene, drawn under the renderer lock: frame intake, the
    // turned and zoomed frame, and the copy the window pass shows.
    void draw_camera_scene(gl_camera* camera, render_params* params, video_frame* frame);
    void draw_camera_frame(int x0, int y0, int x1, int y1, gl_camera* camera, int pass);
    void update_camera_frame(gl_camera* camera, video_frame* frame);
    // Blurs the area of the target framebuffer in place, through the pass's
    // blur framebuffer.
    void camera_frame_blur(int x0, int y0, int x1, int y1, gl_camera* camera, GLuint target, int pass);

    // Labels of a camera or the sink for a pass (0 window, 1 blend, else
    // capture); a scale of 0 lays them out for the pass's area.
    void draw_perm_label(gl_overlays* target, int mode, float scale);
    void update_perm_label(gl_overlays* target, int mode);
    void draw_temp_label(gl_overlays* target, int mode, float scale);
    static float output_label_scale(label_handle labels, float ratio);

    // A camera's decorations over the area of the bound framebuffer.
    void draw_rectangle_border(int x0, int y0, int x1, int y1, gl_camera* camera);
    void draw_camera_logo(int x0, int y0, int x1, int y1, gl_camera* camera);
    void draw_camera_glassmask(int x0, int y0, int x1, int y1, gl_camera* camera);
    // Over a finished picture: `flip` for a framebuffer (first row at the
    // area's top) rather than a window.
    void draw_magnifier(const RECT& area, gl_overlays* target, GLuint picture, bool flip, float scale);
    void draw_gridlines(const RECT& area, gl_overlays* target, bool flip);
    void draw_scanbox(const RECT& area, gl_overlays* target);
    void blit_framebuffer(int sx0, int sy0, int sx1, int sy1, GLuint read, int dx0, int dy0, int dx1, int dy1,
                          GLuint draw);
    void update_window(gl_camera* camera);
    // Draws the camera's frame for an output into the area 0, 0, x1 - x0,
    // y1 - y0 of `scratch` and copies it to x0, y0, x1, y1 of `target`.
    void update_framebuffer(gl_camera* camera, gl_fbo* scratch, int x0, int y0, int x1, int y1, gl_fbo* target,
                            COLORREF clrBkg, int pass);
    // The cameras in the order of the composition: main cameras first, so
    // they lie underneath.
    std::vector<gl_camera*> cameras_main_first() const;
    void compose_blend_cameras(gl_fbo* target, gl_fbo* scratch, int width, int height, int pass,
                               CFTraceVoid& trace);
    // The sink's labels and magnifier burnt into a composed output of
    // width x height; `snapshot` takes a copy for the lens to read.
    void draw_sink_outputs(gl_sink* sink, gl_fbo* composed, gl_fbo* snapshot, int width, int height, int pass);
    void draw_sink_framebuffer(gl_sink* sink);
    void update_sink(gl_sink* sink);
    void update_blend(gl_blend* blend, CFTraceVoid& trace, int* result);

protected:
    int do_initialize(CFTraceVoid& trace) override;
    void do_deinitialize(CFTraceVoid& trace) override;
    int do_get_max_supported_resolution(int* width, int* height) override;
    int do_enable_sink(HWND hWnd, COLORREF clrBkg, CFTraceVoid& trace) override;
    int do_disable_sink() override;
    int do_sink(label_handle hLabel, bool force) override;
    int do_add_camera(int number, bool bInside, HWND hWnd, d3d9_shared_surface* shared, COLORREF clrBkg,
                      CFTraceVoid& trace) override;
    int do_clone_camera(int srcNumber, int dstNumber, bool bInside, HWND hWnd, COLORREF clrBkg,
                        CFTraceVoid& trace) override;
    int do_set_camera_logo(int number, const camera_logo_params* params, CFTraceVoid& trace) override;
    int do_set_main_camera(int number) override;
    int do_remove_camera(int number) override;
    bool holds_camera(int number) override;
    int do_enable_blend(d3d9_shared_surface* shared, COLORREF clrBkg, CFTraceVoid& trace) override;
    int do_disable_blend() override;
    bool holds_blend() override;
    int do_blend(video_frame** out, CFTraceVoid& trace) override;
    int do_render(int number, render_params* params, video_frame* frame) override;
    int do_update(int number, bool force) override;
    int do_get_max_transfer(int number, int out[2]) override;
    int do_get_min_scale(int number, int* out) override;
    int do_disable_magnifier(int number) override;
    int do_magnifier(int number, int x, int y, CFTraceVoid& trace) override;
    int do_draw(int number, bool constant, label_params* params, int id) override;
    int do_capture(int number, COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace) override;
    int do_capture2(COLORREF clrBkg, int* width, int* height, uint8_t** rgb, CFTraceVoid& trace) override;
    int do_query_labels(int number, label_handle* labels) override;
    int update_cameras(int number, const camera_update& update) override;
    bool update_sink_overlays(const overlay_update& update) override;

private:
    // Frees a record with the GL objects and labels it still holds. The
    // renderer holds its records only through it.
    struct record_release {
        COpenGL* renderer;
        void operator()(gl_camera* camera) const;
        void operator()(gl_sink* sink) const;
        void operator()(gl_blend* blend) const;
    };
    template <class Record>
    using owned = std::unique_ptr<Record, record_release>;
    template <class Record>
    owned<Record> own(Record* record) {
        return owned<Record>(record, record_release{this});
    }

    bool ready_label_slot(label_pass_slot* slot, int w, int h);
    void upload_label_dib(const label_pass_slot& slot, const char* function);
    void start_temp_picture(gl_overlays* target, int pass);
    void release_label_textures(gl_overlays* target);
    void release_overlay_objects(gl_overlays* target);
    bool ready_glass_texture(gl_camera* camera, int w, int h, CFTraceVoid& trace);
    void window_overlays(const RECT& area, gl_overlays* target, GLuint picture);
    // Runs `apply` on the sink under the renderer lock; false without one.
    template <typename Apply>
    bool apply_to_gl_sink(Apply&& apply);
    int create_frame_fbo(const gl_camera& camera, gl_fbo* fbo, kept_pixels* kept);
    int make_upload_objects(gl_camera* camera);
    int make_camera_objects(gl_camera* camera);
    // The camera's GL objects and its window's context; the record keeps its
    // settings and pictures.
    void release_camera_objects(gl_camera* camera);
    void keep_fbo_picture(const gl_fbo& fbo, kept_pixels* kept, CFTraceVoid& trace);
    // Clean-up and start-up of the cameras the renderer keeps between them;
    // the renderer lock is held.
    void set_cameras_aside(CFTraceVoid& trace);
    void restore_cameras(CFTraceVoid& trace);
    int insert_camera(gl_camera&& fields, CFTraceVoid& trace);
    int ready_gl_camera(int number, gl_camera** out);
    bool resize_scene(gl_camera* camera, int w, int h, bool crop_changed);
    bool show_scene(gl_camera* camera, int w, int h);
    bool upload_frame(gl_camera* camera, video_frame* frame, CFTraceVoid& trace);
    void filter_frame(gl_camera* camera, const gl_texture& source);
    void register_d3d9_device(d3d9_shared_surface* shared, void** device, void** object, GLuint texture);
    void unregister_d3d9_device(void** device, void** object);
    // Runs `apply` on each matching camera (every camera for -1) under the
    // renderer lock; JGL_ERR_CAMERA_NOT_FOUND when a number other than -1
    // matched none.
    template <typename Apply>
    int apply_to_gl_cameras(int number, Apply&& apply);
    int make_blend_buffers(gl_blend* blend, int width, int height);
    void release_blend_buffers(gl_blend* blend);
    int remake_blend_buffers(gl_blend* blend, int width, int height);
    // The sink's GL objects and its window's context; the record keeps its
    // settings and labels.
    void release_sink_objects(gl_sink* sink);
    // Clean-up and start-up of the sink and the blend output the renderer
    // keeps between them; the renderer lock is held, and at start-up the
    // sink lock too.
    void set_outputs_aside();
    void restore_sink(CFTraceVoid& trace);
    void restore_outputs(CFTraceVoid& trace);
    int read_rgb(gl_fbo* fbo, int width, int height, uint8_t** rgb, CFTraceVoid& trace);

    wgl_context wgl_{};
    int32_t max_texture_size_ = 0;
    std::vector<owned<gl_camera>> gl_cameras_;
    owned<gl_sink> gl_sink_ = own<gl_sink>(nullptr);  // written under the sink lock and the renderer lock
    owned<gl_blend> gl_blend_ = own<gl_blend>(nullptr);
};

// A crop's aspect (width / height) in whole percent.
int crop_aspect_percent(const render_params& params);

// Whether the current context offers what the renderer needs: OpenGL 2.1
// and framebuffer objects.
bool opengl_renderer_supported();
// 1 when this machine's OpenGL runs the renderer and is not a software
// rasteriser, else 0; tested on the calling thread's context, or on a hidden
// window's made for the test.
render_mode opengl_render_mode(JUL_LOG log);
