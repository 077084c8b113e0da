/*
 * Runs one camera's view from opening the device to drawing its pictures. Startup builds the chain
 * of device, decoder and renderer entry; captured data then goes from OnCapturedFrame to the
 * decoder, whose thread brings the picture to OnDecodedFrame, Render and ComposeAndEncode. The
 * user-interface thread does the updates it is asked for by message. Atomic flags tell the
 * callbacks when to drop frames, state_lock_ guards the rendering state, and Release takes the
 * chain down in an order that lets each thread end before its handles go.
 */
#include "vistrel/camera/vistrel_video_dlg.h"

#include <QCoreApplication>
#include <chrono>
#include <system_error>

#include "pixolt.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/watermark/water_mark_request.h"

namespace {

const QColor kViewBackground(23, 27, 35);
constexpr uint32_t kFrameTimeoutSeconds = 15;
constexpr auto kFpsPeriod = std::chrono::milliseconds(1000);
// Read once when a view starts its FPS job; changing it later leaves running views as they are.
std::atomic<bool> g_manual_fps_clock{false};

// Red goes in the lowest byte and alpha in the highest: Rgba(111, 96, 88, 255) is 0xFF58606F. The
// casts come before the shifts because 255 << 24 does not fit a signed int.
constexpr rgba_color Rgba(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

// Copies at most capacity - 1 units and always ends the text: with a capacity of 64, a text of 80
// units keeps its first 63. A capacity of 0 is not allowed, as the subtraction would wrap.
void CopyText(char16_t* out, size_t capacity, const std::u16string& text) {
    const size_t n = text.copy(out, capacity - 1);
    out[n] = 0;
}

// The executable's folder followed by the camera logo's picture.
std::u16string LogoFile() {
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/skin/logo.jpg")).toStdU16String();
}

}  // namespace

CVistrelVideoDlg::CVistrelVideoDlg(QWidget* parent) : CDialogBase(parent) {
    // The scale is a percentage, so it must start at 100 and not at 0.
    params_.scale = 100;
    OnMessage(WM_MSG_RENDER, &CVistrelVideoDlg::OnMsgRender);
    OnMessage(WM_MSG_UPDATE, &CVistrelVideoDlg::OnFrameUpdate);
}

CVistrelVideoDlg::~CVistrelVideoDlg() { CleanUp(false); }

BOOL CVistrelVideoDlg::OnInitDialog() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kViewBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Vistrel Camera Video"));
    return TRUE;
}

void CVistrelVideoDlg::UseManualFpsClock(bool manual) { g_manual_fps_clock = manual; }

// ---- Startup and clean-up -------------------------------------------------

int CVistrelVideoDlg::Startup(JUL_LOG log, const std::u16string& key, const std::u16string& name, int format,
                              renderer_handle renderer, int width, int height, control_property* focus,
                              control_property* exposure, control_property* white_balance,
                              AutoFocusRecord* autofocus, bool set_roll, bool hardware_decode) {
    // Set before anything else, because the steps below and the callbacks log through it.
    log_ = log;
    JUL_Log_PrintW(log_, LOG_LEVEL_INFO, u"CVistrelVideoDlg::Startup pid :%s, format :%d, width :%d, height : %d",
                   key.c_str(), format, width, height);
    key_ = key.substr(0, 63);
    name_ = name.substr(0, 63);
    int result = CAMERA_OK;
    try {
        // The order of the steps matters. CreateDecoders also starts the device and yields the
        // shared handle AddCamera passes on; OpenDevice needs the started device; the properties
        // are read from the opened one. JDL_Run comes after all of them, so the first frame finds
        // its decoder and its place in the renderer.
        device_ = JDL_Create(log_);
        if (!device_) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::JDL_Create error");
            throw CAMERA_ERR_DEVICE_CREATE;
        }
        CreateDecoders(width, height, hardware_decode);
        renderer_ = renderer;
        label_render_mode_ = hardware_decode ? JGL_GetRenderMode(log_) : 0;
        if (!hardware_decode)
            JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::Startup::label gdi render");
        // Labels kept by ChangeRes are used again. If none can be created the view still runs, and
        // Render passes a null label handle.
        if (!labels_ && !(labels_ = Label_Create(label_render_mode_, false, log_)))
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::Label_Create error");
        AddCamera();
        OpenDevice(format, width, height);
        // A camera that refuses this control is only logged and still opens.
        if (set_roll)
            if (int r = JDL_SetControlPropertyManual(device_, CTRL_Roll, 1))
                JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::Set CTRL_Roll %d", r);
        ReadProperties(focus, exposure, white_balance);
        ReadAutoFocus(autofocus);
        if (int r = JDL_Run(device_)) {
            JUL_Log_PrintW(log_, LOG_LEVEL_ERROR, u"CVistrelVideoDlg::Startup %s JDL_Run error %d", key.c_str(), r);
            throw CAMERA_ERR_RUN;
        }
        StartFpsThread();
        // The size is written before running_ is set, since the decoder thread reads it in Render
        // once it sees the flag.
        frame_width_ = width;
        frame_height_ = height;
        // Frames that arrive between JDL_Run and this point find the flag at 0 and are dropped.
        running_.store(1);
    } catch (CCameraErr code) {
        // A step can throw with only part of the chain built; Release checks the device, decoders
        // and renderer entry before taking them down. The labels go as well, even those ChangeRes
        // had kept.
        result = code;
        Release(false);
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::Startup end : %d", result);
    return result;
}

// Makes the live decoder, starts the device, and makes the image handle and a second decoder for
// still pictures. Failures leave by a thrown CCameraErr, and what was made so far stays in the
// members for Startup's handler to release.
void CVistrelVideoDlg::CreateDecoders(int width, int height, bool hardware_decode) {
    decoder_ = DEC_Video_Create(hardware_decode ? VIDEO_CODEC_TYPE_AUTO : VIDEO_CODEC_TYPE_SOFTWARE, log_);
    if (!decoder_) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::DEC_Video_Create(AUTO) error");
        throw CAMERA_ERR_DECODER_CREATE;
    }
    // The automatic choice may already have settled on software, so the real type is asked for; it
    // decides below whether there is anything left to fall back to.
    const int type = DEC_Video_GetDecodec(decoder_);
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::Startup real decode : %d", type);
    // Passing this as the user pointer is how dec_callback finds the view. The call also fills
    // decoder_shared_, which AddCamera hands to the renderer.
    if (int r = DEC_Video_Startup(decoder_, width, height, width, height, &dec_callback, this, &decoder_shared_)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::DEC_Video_Startup error %d", r);
        if (type == VIDEO_CODEC_TYPE_SOFTWARE) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::DEC_Video_Startup invalid type");
            throw CAMERA_ERR_DECODER_START;
        }
        // A decoder of another type that will not start is replaced by a software one, which gets
        // a single try at the same size. The view then runs with software decoding although
        // hardware was asked for.
        DEC_Video_Delete(&decoder_);
        decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_);
        if (!decoder_) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR,
                           "CVistrelVideoDlg::Startup::DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE) error");
            throw CAMERA_ERR_DECODER_CREATE;
        }
        if (int s = DEC_Video_Startup(decoder_, width, height, width, height, &dec_callback, this, &decoder_shared_)) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR,
                           "CVistrelVideoDlg::Startup::DEC_Video_Startup(SOFTWARE) error %d, width: %d height: %d", s,
                           width, height);
            throw CAMERA_ERR_DECODER_START;
        }
    }
    if (int r = JDL_Startup(device_)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::JDL_Startup error %d", r);
        throw CAMERA_ERR_START;
    }
    if (!(image_ = JIL_Create())) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::JIL_Create error");
        throw CAMERA_ERR_CREATE;
    }
    if (!(still_decoder_ = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, log_))) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::watermark DEC_Video_Create(SOFTWARE) error");
        throw CAMERA_ERR_CREATE;
    }
    // Has no callback, so its pictures do not enter OnDecodedFrame, and it keeps a shared handle
    // of its own.
    if (int r = DEC_Video_Startup(still_decoder_, width, height, width, height, nullptr, nullptr, &still_shared_)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::watermark DEC_Video_Startup error %d", r);
        throw CAMERA_ERR_CREATE;
    }
}

void CVistrelVideoDlg::AddCamera() {
    if (int r = JGL_AddCamera(renderer_, number_, true, GetSafeHwnd(), decoder_shared_, 0)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::JGL_AddCamera error %d， index : %d", r,
                       number_);
        throw CAMERA_ERR_START;
    }
    // Set only after the renderer took the camera: Release removes the entry and SetViewRect
    // places it only when this is true.
    camera_added_ = true;
    camera_logo_params logo{};
    // CopyText cannot check the size of a field, so each capacity here must match the field it
    // fills.
    CopyText(logo.icon_file, 256, LogoFile());
    CopyText(logo.text, 64, name_);
    CopyText(logo.font, 32, u"微软雅黑");
    logo.size = 12;
    logo.text_color = Rgba(111, 96, 88, 255);
    logo.back_color = Rgba(255, 255, 255, 255);
    logo.corner = 4;
    JGL_SetCameraLogo(renderer_, number_, &logo);
}

void CVistrelVideoDlg::OpenDevice(int format, int width, int height) {
    device_format wanted{};
    wanted.kind = DEVICE_VIDEO;
    CopyText(wanted.name, 128, key_);
    wanted.format = format;
    wanted.video.fps = 0;
    wanted.video.width = width;
    wanted.video.height = height;
    // The callback gets this view as its user pointer, so the view must outlive the open device;
    // Release sees to that by closing it. A busy device gets its own error code, which lets the
    // caller tell it from other failures to open.
    if (int r = JDL_Open(device_, &wanted, &video_callback, this, kFrameTimeoutSeconds)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::JDL_Open error %d", r);
        throw r == JDL_ERR_DEVICE_BUSY ? CAMERA_ERR_DEVICE_BUSY : CAMERA_ERR_OPEN;
    }
}

// Reads the ranges of focus, exposure and white balance into the caller's records. A property the
// camera does not have is logged and does not stop the startup.
void CVistrelVideoDlg::ReadProperties(control_property* focus, control_property* exposure,
                                      control_property* white_balance) {
    struct Wanted {
        control_id id;
        control_property* out;
        const char* error;
        const char* range;
    };
    const Wanted wanted[] = {
        {CTRL_Focus, focus, "CVistrelVideoDlg::Startup::Get Focus range error %d",
         "CVistrelVideoDlg::Startup::af max: %d, min %d, step: %d"},
        {CTRL_Exposure, exposure, "CVistrelVideoDlg::Startup::Get Focus exposure error %d",
         "CVistrelVideoDlg::Startup::ev max: %d, min %d, step: %d"},
        {AMP_WhiteBalance, white_balance, "CVistrelVideoDlg::Startup::Get whitebalance range error %d",
         "CVistrelVideoDlg::Startup::wb max: %d, min %d, step: %d"},
    };
    for (const Wanted& w : wanted) {
        // Stands in for a record the caller left null, so the range is still read and logged. It
        // is cleared anew for each property.
        control_property scratch{};
        control_property* out = w.out ? w.out : &scratch;
        if (int r = JDL_GetControlPropertyRange(device_, w.id, out))
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, w.error, r);
        else
            JUL_Log_PrintA(log_, LOG_LEVEL_INFO, w.range, out->max, out->min, out->step);
    }
}

void CVistrelVideoDlg::StartFpsThread() {
    const auto clock = g_manual_fps_clock ? PeriodicJob::Clock::manual : PeriodicJob::Clock::steady;
    try {
        // The first step has to wait a period: running_ is still 0 here, and PostFps would return
        // false at once.
        fps_job_.Start(kFpsPeriod, clock, PeriodicJob::FirstStep::after_a_period, [this] { return PostFps(); });
    } catch (const std::system_error& e) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::Startup::CreateThread(update fps) error %d",
                       e.code().value());
        // Startup catches CCameraErr only, so the thread error is turned into one; otherwise it
        // would pass the handler and leave the view half built.
        throw CAMERA_ERR_FAILED;
    }
}

// With keep_labels the labels outlive the handles, as ChangeRes needs; the destructor passes false
// and deletes them too.
int CVistrelVideoDlg::CleanUp(bool keep_labels) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::CleanUp start");
    Release(keep_labels);
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::CleanUp end");
    return 0;
}

// Every thread that uses the view's handles ends before the handle it uses:
// the FPS thread first, then the capture thread (JDL_Stop), then the
// decoder's worker (DEC_Video_Cleanup).
void CVistrelVideoDlg::Release(bool keep_labels) {
    CloseWaterMarkWindow();
    // Cleared before the threads are stopped, so callbacks that start from here on return at their
    // first test. PostFps tests the same flag.
    running_.store(0);
    // Lets the first good render after another startup send its first-frame notice again.
    first_frame_.store(0);
    // Stopped and joined, so that no notice is posted for a closed view and
    // nothing it reads is freed under it.
    fps_job_.Stop();
    JIL_Delete(&image_);
    if (device_) {
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::CleanUp delete m_hJDL");
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::CleanUp JDL_Stop");
        // Comes before the decoder is taken down, because the capture thread calls
        // DEC_Video_Decode on it.
        JDL_Stop(device_);
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::CleanUp JDL_Close");
        JDL_Close(device_);
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::CleanUp JDL_Cleanup");
        JDL_Cleanup(device_);
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelVideoDlg::CleanUp JDL_Delete");
        JDL_Delete(&device_);
    }
    if (decoder_) {
        DEC_Video_Cleanup(decoder_);
        DEC_Video_Delete(&decoder_);
    }
    // By now the decoder's worker has ended, so no render can still be using this entry. The
    // renderer itself belongs to the caller and is not deleted.
    if (camera_added_ && renderer_)
        JGL_RemoveCamera(renderer_, number_);
    camera_added_ = false;
    if (still_decoder_) {
        DEC_Video_Cleanup(still_decoder_);
        DEC_Video_Delete(&still_decoder_);
    }
    // These came from the decoders deleted above and must not be handed to the renderer again.
    decoder_shared_ = still_shared_ = nullptr;
    // Waits until after the decoder thread has ended, since Render passes the labels on with its
    // frames.
    if (!keep_labels && labels_)
        Label_Delete(&labels_);
}

// Changes format or size by closing the view and starting it again with the same device key and
// name. Startup leaves params_ alone, so zoom, rotation and effect are not reset by it. If it
// fails, its error is returned and the view stays closed.
int CVistrelVideoDlg::ChangeRes(JUL_LOG log, int format, renderer_handle renderer, int width, int height,
                                control_property* focus, control_property* exposure, control_property* white_balance,
                                AutoFocusRecord* autofocus, bool set_roll, bool hardware_decode) {
    JUL_Log_PrintA(log, LOG_LEVEL_INFO, "CVistrelVideoDlg::ChangeRes start :%d, %d, %d", format, width, height);
    if (int r = CleanUp(true)) {
        JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "CVistrelVideoDlg::ChangeRes CleanUp error : %d", r);
        return r;
    }
    // Copies are taken because Startup receives these by reference and assigns key_ and name_
    // while it still uses its arguments.
    const std::u16string key = key_, name = name_;
    if (int r = Startup(log, key, name, format, renderer, width, height, focus, exposure, white_balance, autofocus,
                        set_roll, hardware_decode)) {
        JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "CVistrelVideoDlg::ChangeRes Startup error : %d", r);
        return r;
    }
    return 0;
}

// ---- Frames ---------------------------------------------------------------

void CVistrelVideoDlg::video_callback(int32_t format, int64_t msec, const void* data, int32_t length, void* user) {
    static_cast<CVistrelVideoDlg*>(user)->OnCapturedFrame(format, msec, data, length);
}

void CVistrelVideoDlg::dec_callback(int32_t result, int64_t msec, video_frame* frame, void* user) {
    if (!user)
        return;
    auto* view = static_cast<CVistrelVideoDlg*>(user);
    JUL_Log_PrintA(view->log_, LOG_LEVEL_TRACE, "CVistrelVideoDlg::dec_callback device start");
    view->OnDecodedFrame(result, msec, frame);
    JUL_Log_PrintA(view->log_, LOG_LEVEL_TRACE, "CVistrelVideoDlg::dec_callback device end");
}

// Capture thread, or the device library's watch thread for a lost device.
void CVistrelVideoDlg::OnCapturedFrame(int32_t format, int64_t msec, const void* data, int32_t length) {
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "CVistrelVideoDlg::video_callback device start");
    // Covers frames that come before Startup has finished or after Release has begun.
    if (!running_.load()) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::video_callback device not open");
        return;
    }
    // After a reported failure the view takes no more frames, so the log and the decoder are not
    // flooded until it is closed.
    if (stop_.load())
        return;
    // No format means that there is no picture at all; this is reported at once and not counted
    // like a damaged frame.
    if (format == FORMAT_NONE) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::video_callback frame error");
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::video_callback::WM_MSG_VIDEOFRAMEERR");
        ReportFrameError();
        return;
    }
    // Everything that is not YUY2 is handed over as MJPEG.
    const int input = format == FORMAT_YUY2 ? DECODE_INPUT_YUYV422 : DECODE_INPUT_MJPEG;
    const int r = DEC_Video_Decode(decoder_, msec, input, length, data);
    // A busy decoder turned the frame down without finding damage, so the count starts afresh. A
    // result of 0 leaves the count alone, because the queued frame may still fail on the worker.
    if (r == CODEC_ERR_POST_BUSY) {
        decode_errors_.store(0);
    } else if (r != 0) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::video_callback::DEC_Video_Decode error : %d， size : %d",
                       r, length);
        CountDecodeError();
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "CVistrelVideoDlg::video_callback end");
}

// A frame that was queued can still fail on the decoder's worker; that
// failure counts as much as one refused at once, or a camera that sends only
// damaged frames would never be reported. Only a decoded frame (or a frame
// the busy decoder turned down) starts the count afresh.
void CVistrelVideoDlg::CountDecodeError() {
    // fetch_add gives the value before the addition, so 1 is added to get this failure's number:
    // with a limit of 30, an old count of 29 makes the thirtieth and is reported. Being atomic, it
    // counts correctly from both threads.
    if (decode_errors_.fetch_add(1) + 1 < kMaxDecodeErrors)
        return;
    decode_errors_.store(0);
    JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::video_callback error reach 30 times");
    JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::video_callback::WM_MSG_VIDEOFRAMEERR 30times");
    ReportFrameError();
}

// The capture thread and the decoder thread may both meet a failure; only
// the first stops the view and reports.
void CVistrelVideoDlg::ReportFrameError() {
    // exchange returns the old value: the first caller gets false and goes on, and a later one
    // gets true and leaves. Setting stop_ also makes both frame callbacks drop what follows.
    if (stop_.exchange(true))
        return;
    // Posted, not sent, so the capture or decoder thread does not wait for the user interface.
    // number_ tells the receiver which camera failed.
    if (notify_)
        notify_->post(WM_MSG_VIDEOFRAMEERR, WPARAM(number_), 0);
}

// Decoder thread.
void CVistrelVideoDlg::OnDecodedFrame(int32_t result, int64_t msec, video_frame* frame) {
    if (!running_.load()) {
        JUL_Log_PrintA(log_, LOG_LEVEL_TRACE, "CVistrelVideoDlg::dec_callback device not open");
        return;
    }
    if (stop_.load())
        return;
    if (result != 0) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::dec_callback decode error : %d", result);
        CountDecodeError();
        return;
    }
    // A picture came out whole, so earlier failures no longer count towards the limit.
    decode_errors_.store(0);
    // Kept for the recording rather than sent: a blocking send from here
    // would wait for a user-interface thread that may itself be waiting for
    // this thread in CleanUp.
    if (drives_recording_.load())
        last_frame_time_.store(msec);
    // Counts decoded pictures, including those that then fail to render; PostFps takes the sum.
    frames_.fetch_add(1);
    if (Render(frame)) {
        AfterGoodRender();
    } else if (++render_errors_ > kMaxRenderErrors) {
        // The count has to exceed the limit, so it is the failure after the kMaxRenderErrors-th
        // that is reported.
        render_errors_ = 0;
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::dec_callback::WM_MSG_VIDEOFRAMEERR");
        ReportFrameError();
    }
    // Runs whether or not the picture on the screen could be drawn.
    ComposeAndEncode(msec);
}

// Draws one decoded picture with the current rendering state and returns whether the renderer
// accepted it. The state is copied under the lock and used after it is released, so the setters
// called by the user interface do not wait for the drawing.
bool CVistrelVideoDlg::Render(video_frame* frame) {
    render_params params;
    {
        std::lock_guard lock(state_lock_);
        params = params_;
        PlaceInComposition();
    }
    // Chosen for each frame in the local copy, so switching the labels takes effect with the next
    // picture and params_ keeps no handle that Release could delete.
    params.labels = labels_on_.load() ? labels_ : nullptr;
    static const int kOrder[] = {2, 3, 1, 0};
    if (labels_)
        Label_Set_Order(labels_, kOrder);
    // A picture turned on its side keeps filling the same space.
    if ((params.rotation == 90 || params.rotation == 270) && frame_width_ > 0) {
        // For a 1920 by 1080 frame this is 56.25, so a scale of 100 becomes 56 and a scale of 200
        // becomes 112. Only the copy is changed; params_ keeps the scale the user chose. The width
        // test above guards the division.
        const float turned = float(frame_height_) * 100.0f / float(frame_width_);
        params.scale = params.scale == 100 ? int(turned) : int(turned * float(params.scale) / 100.0f);
    }
    const int r = JGL_Render(renderer_, number_, &params, frame);
    if (r != 0)
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::dec_callback::JGL_Render error : %d ,index :%d", r,
                       number_);
    return r == 0;
}

void CVistrelVideoDlg::AfterGoodRender() {
    // Both start at 0, which SetRenderLimits takes as no room to pan and no extra lower limit on
    // the zoom.
    int transfer[2] = {0, 0};
    int min_scale = 0;
    JGL_GetMaxTransfer(renderer_, number_, transfer);
    JGL_GetMinScale(renderer_, number_, &min_scale);
    // Zoom and pan are limited by what the renderer reports for the picture just drawn, so the
    // limits follow each change of rotation, crop or scale one frame later.
    SetRenderLimits(min_scale, transfer[0], transfer[1]);
    // The screen update belongs to the user-interface thread, so it is asked for by a message that
    // OnFrameUpdate handles.
    Handle()->post(WM_MSG_UPDATE, 0, 0);
    int expected = 0;
    // The exchange from 0 to 1 succeeds for one frame per startup, so the notices below go out
    // once. A waiting grab is cleared as it is read and is posted ahead of the first-frame notice.
    if (first_frame_.compare_exchange_strong(expected, 1) && notify_) {
        if (grab_pending_.exchange(0))
            notify_->post(WM_MSG_GRAB, 1, 0);
        notify_->post(WM_MSG_FIRSTFRAME, 0, 0);
    }
}

// ---- Frame rate -----------------------------------------------------------

void CVistrelVideoDlg::TickFps() { fps_job_.Tick(); }

// Once a second while the view runs: the pictures of the last second.
bool CVistrelVideoDlg::PostFps() {
    // A closed view gives false and posts nothing.
    if (!running_.load())
        return false;
    // Reading and clearing are one step, so a picture decoded at this moment counts in this second
    // or the next and is not lost.
    if (notify_)
        notify_->post(WM_MSG_FPS, WPARAM(number_), LPARAM(frames_.exchange(0)));
    return true;
}

// ---- User-interface thread ------------------------------------------------

LRESULT CVistrelVideoDlg::OnFrameUpdate(WPARAM wparam, LPARAM) {
    if (renderer_)
        JGL_Update(renderer_, number_, wparam != 0);
    return 0;
}

LRESULT CVistrelVideoDlg::OnMsgRender(WPARAM, LPARAM) {
    // Unlike OnFrameUpdate, this asks for the view to be running and logs a failed update.
    if (running_.load() && renderer_)
        if (int r = JGL_Update(renderer_, number_, false))
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelVideoDlg::OnMsgRender::JGL_Update error : %d", r);
    return 0;
}

void CVistrelVideoDlg::Refresh() {
    if (renderer_)
        JGL_Update(renderer_, number_, true);
}

void CVistrelVideoDlg::SetMainCamera() {
    // Calls before a successful start are ignored, as the view has no renderer yet.
    if (renderer_)
        JGL_SetMainCamera(renderer_, number_);
}

void CVistrelVideoDlg::ClearMainCamera() {
    // Passes -1 in place of a camera number, so no camera is named as the main one.
    if (renderer_)
        JGL_SetMainCamera(renderer_, -1);
}

// The composed picture (photos, recordings) takes the new place at once, not
// with the next frame, which may be long in coming on a slow camera.
void CVistrelVideoDlg::SetViewRect(float left, float right, float top, float bottom) {
    // The place is kept even when the camera is not in the renderer yet; Render applies it with
    // the first frame.
    std::lock_guard lock(state_lock_);
    rect_ = {left, right, top, bottom};
    if (camera_added_)
        PlaceInComposition();
}

// Under state_lock_, so that a frame's render cannot put back a place it
// read before the latest one.
void CVistrelVideoDlg::PlaceInComposition() {
    // The renderer takes left, top, right, bottom, while SetViewRect receives left, right, top,
    // bottom; copying the values in the order of the parameters would swap two edges.
    const float position[4] = {rect_.left, rect_.top, rect_.right, rect_.bottom};
    JGL_SetCameraPoistion(renderer_, number_, position);
}

void CVistrelVideoDlg::SetMainFrameSize(int high, int low) {
    // Stored as atomics, so the size can be set without taking state_lock_.
    main_frame_high_.store(high);
    main_frame_low_.store(low);
}
