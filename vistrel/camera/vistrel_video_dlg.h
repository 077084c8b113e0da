// The view of one camera: it opens the capture device, hands every raw frame
// to its decoder, renders every decoded frame as one camera of the preview's
// shared renderer and has the user-interface thread present it. Capture and
// decoder threads never touch a widget: what they must tell the user
// interface goes as a posted message.
#pragma once
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/periodic_job.h"
#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "platform/ui/dialog.h"
#include "quenlo.h"
#include "vistrel/camera/frame_grid.h"
#include "vistrel/camera/camera_entry.h"
#include "vistrel/watermark/water_mark_item.h"

class CVistrelWaterMark;
struct WaterMarkRequest;

class CVistrelVideoDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 107;
    // Consecutive failed decodes that stop the view, and failed renders
    // since the start that it tolerates.
    static constexpr int kMaxDecodeErrors = 30;
    static constexpr int kMaxRenderErrors = 30;

    explicit CVistrelVideoDlg(QWidget* parent = nullptr);
    ~CVistrelVideoDlg() override;

    void SetCameraId(int number) { number_ = number; }
    int GetCameraId() const { return number_; }
    // Where frame failures, frame rates and first-frame notices go: the main
    // dialog.
    void SetNotifyWindow(platform::ui::WindowHandlePtr window) { notify_ = std::move(window); }

    // 0, or the code of the first failing step with everything acquired so
    // far released again. autofocus may be null.
    int Startup(JUL_LOG log, const std::u16string& key, const std::u16string& name, int format,
                renderer_handle renderer, int width, int height, control_property* focus, control_property* exposure,
                control_property* white_balance, AutoFocusRecord* autofocus, bool set_roll, bool hardware_decode);
    // Always 0; releases what Startup acquired, joining every thread first.
    int CleanUp(bool keep_labels);
    // CleanUp keeping the labels, then Startup again with the stored key and
    // name; the first failure.
    int ChangeRes(JUL_LOG log, int format, renderer_handle renderer, int width, int height, control_property* focus,
                  control_property* exposure, control_property* white_balance, AutoFocusRecord* autofocus,
                  bool set_roll, bool hardware_decode);

    void Refresh();
    void SetMainCamera();
    void ClearMainCamera();
    void SetViewRect(float left, float right, float top, float bottom);
    void SetMainFrameSize(int high, int low);
    bool IsGLLabel() const { return label_render_mode_ == 1; }
    bool IsRunning() const { return running_.load() != 0; }

    // The recording's pacing: the driving view keeps its last frame's time
    // here for the recording to read.
    int64_t LastFrameTime() const { return last_frame_time_.load(); }

    // Camera controls (property 0 autofocus mode, 1 focus, 2 exposure, 3 white
    // balance); the library's result, or 0.
    int SetProValue(int property, int value, int automatic);
    // The focus trigger through the extension unit, when the camera has it.
    void SendDeviceInstruct();

    // Rendering state that the decoder thread takes up with the next frame.
    void SetRotation(int angle, bool absolute);
    int Mirror(int bits);
    int SetEffect(int mode, int argument);
    int SetAspect(int mode, int width, int height);
    int SetScale(bool zoom_in, bool reset);
    int Pan(int dx, int dy, bool reset);
    void ResetOrientation();
    render_params RenderState() const;
    // The renderer's last report of the smallest scale and the largest pans.
    void SetRenderLimits(int min_scale, int max_pan_x, int max_pan_y);
    device_handle Device() const { return device_; }

    // The watermark: on draws the chosen layout's labels, or asks the main
    // dialog for the editor when the view has none yet.
    void EnableWaterMark(bool on);
    // Opens the editor on a still of this camera (layout 1 fits the still to
    // 8:9, layout 2 to 16:9); every way out but an open editor gives the
    // editor-free flag back.
    void WaterMark(int aspect_x, int aspect_y, int frame_width, int frame_height,
                   const std::vector<std::u16string>& ids_in_use, int layout, bool allow_opengl);
    // Draws the layout when it is this view's.
    void ApplyWaterMark(const WaterMarkItem& item);
    // True when the layout was this view's: its labels go and the view has
    // none.
    bool RemoveWaterMark(const WaterMarkItem& item);
    std::u16string GetWaterMarkId() const { return water_mark_id_; }
    CVistrelWaterMark* WaterMarkWindow() const;
    // The recording side: the view that drives a recording composes every
    // camera into the encoder's frame once per decoded frame of its own, at
    // most once per slot of the recording's frame rate.
    int StartupRecord(encoder_handle encoder, int frame_rate);
    int StartRecord(int drives, float left, float right, float top, float bottom);
    // Returns once no compose or encode step of this view runs any more.
    int StopRecord();
    // A photo of the composed picture: format 0 JPEG, 1 PNG, 2 BMP, into the
    // folder (which ends with a separator); width and height 0 take the
    // renderer's own size. -99 before the first frame (taken once it came).
    int GrabMerge(int format, const std::u16string& folder, int width, int height);
    // The time of the first picture this recording encoded, and the end of
    // the latest one's frame slot; 0 before the first.
    int64_t FirstEncodedTime() const { return first_encoded_ms_.load(); }
    int64_t EncodedUntil() const { return encoded_until_ms_.load(); }
    // The next first frame asks the main dialog for a photo.
    void RequestGrab() { grab_pending_.store(1); }

    // Tests tick the once-a-second thread themselves.
    static void UseManualFpsClock(bool manual);
    void TickFps();

protected:
    BOOL OnInitDialog() override;

private:
    struct ViewRect {
        float left = 0, right = 1, top = 0, bottom = 1;
    };

    void OpenDevice(int format, int width, int height);
    void CreateDecoders(int width, int height, bool hardware_decode);
    void AddCamera();
    void ReadProperties(control_property* focus, control_property* exposure, control_property* white_balance);
    void ReadAutoFocus(AutoFocusRecord* autofocus);
    int SetFocusMode(int value);
    void StartFpsThread();
    void Release(bool keep_labels);

    static void video_callback(int32_t format, int64_t msec, const void* data, int32_t length, void* user);
    static void dec_callback(int32_t result, int64_t msec, video_frame* frame, void* user);
    void OnCapturedFrame(int32_t format, int64_t msec, const void* data, int32_t length);
    void OnDecodedFrame(int32_t result, int64_t msec, video_frame* frame);
    void CountDecodeError();
    bool Render(video_frame* frame);
    void PlaceInComposition();
    void AfterGoodRender();
    void ReportFrameError();
    bool PostFps();
    void ComposeAndEncode(int64_t msec);
    int WritePhoto(int format, const std::u16string& folder, int width, int height, const uint8_t* rgb);

    std::unique_ptr<WaterMarkRequest> MakeWaterMarkRequest(int width, int height);
    bool SizeStillDecoder(int width, int height);
    static void RunWaterMarkWindow(QPointer<CVistrelVideoDlg> view);
    void CloseWaterMarkWindow();

    LRESULT OnMsgRender(WPARAM wparam, LPARAM lparam);
    LRESULT OnFrameUpdate(WPARAM wparam, LPARAM lparam);

    int number_ = 0;
    JUL_LOG log_ = nullptr;
    renderer_handle renderer_ = nullptr;
    device_handle device_ = nullptr;
    decoder_handle decoder_ = nullptr;
    decoder_handle still_decoder_ = nullptr;
    void* image_ = nullptr;
    label_handle labels_ = nullptr;
    d3d9_shared_surface* decoder_shared_ = nullptr;
    d3d9_shared_surface* still_shared_ = nullptr;
    bool camera_added_ = false;
    std::u16string key_;
    std::u16string name_;
    int frame_width_ = 0;
    int frame_height_ = 0;
    int label_render_mode_ = 0;
    platform::ui::WindowHandlePtr notify_;

    // What the user-interface thread sets and the decoder thread reads once
    // per frame.
    mutable std::mutex state_lock_;
    ViewRect rect_;
    render_params params_{};
    int min_scale_ = 0;       // last reported by the renderer
    int max_pan_[2] = {0, 0};  // likewise
    bool af_extension_ = false;  // the camera answered the extension-unit read

    std::atomic<int> running_{0};
    std::atomic<int> recording_{0};
    std::atomic<int> drives_recording_{0};
    std::atomic<int> first_frame_{0};
    std::atomic<int> labels_on_{1};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> last_frame_time_{0};
    std::atomic<int> main_frame_high_{0};
    std::atomic<int> main_frame_low_{0};
    std::atomic<int> decode_errors_{0};  // capture and decoder threads
    int render_errors_ = 0;  // decoder thread only
    std::atomic<int> frames_{0};
    std::atomic<int> grab_pending_{0};
    // Held by the decoder thread while it composes and encodes, so that a
    // stop can wait for the step in progress before the encoder goes.
    std::mutex record_lock_;
    encoder_handle encoder_ = nullptr;
    int record_rate_ = 1;
    FrameGrid grid_;
    std::atomic<int64_t> first_encoded_ms_{0};
    std::atomic<int64_t> encoded_until_ms_{0};

    char16_t water_mark_id_[64] = {};
    WaterMarkItem water_mark_{};
    QPointer<CVistrelWaterMark> water_mark_window_;
    std::unique_ptr<WaterMarkRequest> water_mark_request_;  // until the editor opens

    PeriodicJob fps_job_;
};
