// The preview host: the child of the main dialog that owns the one renderer
// of all views and a table of up to four camera views, places them, and
// forwards per-camera requests to the view of the camera id.
#pragma once
#include <QPoint>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "braidel.h"
#include "harnet.h"
#include "morvane.h"
#include "pentrel.h"
#include "quenlo.h"
#include "platform/ui/dialog.h"
#include "vistrel/camera/view_layout.h"
#include "vistrel/camera/camera_entry.h"
#include "vistrel/camera/recording_note.h"

class CVistrelVideoDlg;
struct WaterMarkItem;

// 0 picture-in-picture, 1 side by side, 2 quadrants.
enum PreviewLayout : int { LayoutPip = 0, LayoutSideBySide = 1, LayoutQuad = 2 };

// One open camera of the preview.
struct ViewEntry {
    std::u16string deviceKey;
    int cameraId = 0;
    CVistrelVideoDlg* view = nullptr;  // owned
    int format = 0;
    double left = 0, top = 0, right = 1, bottom = 1;  // fractions of the client area
    int width = 0;
    int height = 0;
    bool quarterTurn = false;
    int rotation = 0;
    int frameRate = 0;
};

// lParam of WM_MSG_RECORD (0) when the recording itself stops because a
// write failed.
constexpr LPARAM kRecordWriteFailed = 2;

// What the main dialog hands to StartRecord.
struct RecordParams {
    int width = 0;
    int height = 0;
    std::u16string fileName;
    bool audioEnabled = false;
    std::u16string audioDeviceKey;  // empty, or with the microphone off: a file without sound
};

class CVistrelPreviewDlg : public platform::ui::CDialogBase {
public:
    static constexpr int IDD = 105;
    static constexpr int kMaxViews = 4;

    explicit CVistrelPreviewDlg(QWidget* parent = nullptr);
    ~CVistrelPreviewDlg() override;

    // Starts the renderer once; 0 at once when it runs already.
    int Startup(JUL_LOG log, bool auto_render);
    // Creates, starts and places the view of one camera; CAMERA_OK or a
    // CCameraErr code (CAMERA_ERR_DEVICE_BUSY for a busy device,
    // CAMERA_ERR_FAILED for any other failed start).
    virtual int OpenDev(CameraEntry& camera, int camera_id, int format, int width, int height, int frame_rate,
                        bool auto_render);
    // CAMERA_OK when the view of that device path was closed, CAMERA_ERR_FAILED
    // when no view has it or it is being dragged.
    virtual int CloseDev(const std::u16string& path);
    // Restarts one view with another format and size.
    int ChangeRes(JUL_LOG camera_log, const std::u16string& device_name, int camera_id, int format, int width,
                  int height, int frame_rate, control_property* focus, control_property* exposure,
                  control_property* white_balance, AutoFocusRecord* autofocus, bool hardware_decode);

    // Lays the views out as picture-in-picture, side by side or quadrants.
    void ArrangeViews(int layout);
    // Zoom and pan of that camera's view back to none.
    void ResetScale(int camera_id);

    ViewEntry* GetView(int index) const;
    virtual int GetViewCount() const { return int(views_.size()); }
    int GetLayoutMode() const { return layout_; }
    bool IsViewRunning(int camera_id) const;
    int GetDragIndex() const { return dragIndex_; }
    // Clears the drag and pan state before the hot-plug thread closes a view.
    void ResetViewState();
    renderer_handle Renderer() const { return renderer_; }

    // The watermark of one camera's view: open its editor (gives the
    // editor-free flag back when there is no such view), switch it on or
    // off, draw a chosen layout, drop a removed one (true when it was that
    // view's).
    void WaterMark(int camera_id, bool allow_opengl);
    void EnableWaterMark(int camera_id, bool on);
    void ApplyWaterMark(int camera_id, const WaterMarkItem& item);
    bool RemoveWaterMark(int camera_id, const WaterMarkItem& item);
    // Forwarded to the view of the camera id; nothing (0) when none has it.
    int SetProValue(int camera_id, int property, int value, int automatic);
    void Rotate(int camera_id, int step);
    void Mirror(int camera_id, int bits);
    void SetEffect(int camera_id, int mode, int argument);
    bool IsGLLabel(int camera_id) const;
    // Every view sends its focus trigger.
    void SendDeviceInstruct();

    // The recording: StartupRecord, then StartRecord to begin; StopRecord,
    // then CleanupRecord to end. `folder` receives the output file's name.
    int StartupRecord(int container, std::u16string* folder, int* out_width, int* out_height, bool hardware_first);
    int StartRecord(const RecordParams& params);
    virtual int StopRecord();
    virtual int CleanupRecord();
    // CAMERA_OK, or CAMERA_ERR_RECORD_SIZE when the main camera is too large
    // for a recording of its own size.
    int CheckRecordRes() const;
    // Non-zero from the start of a recording to its end; no side effects.
    virtual int IsRecording() const { return recording_ ? 1 : 0; }
    virtual void SetAudioEnabled(bool on) { audioEnabled_.store(on ? 1 : 0); }
    // A photo of the composed picture by the main view.
    int GrabMerge(int photo_format, const std::u16string& folder);
    void RequestGrab(int camera_id);

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    ViewEntry* FindByKey(const std::u16string& key, int* index) const;
    ViewEntry* FindById(int camera_id, int* index) const;
    // Places of the three layouts (preview_places.cpp).
    void PlaceNewView(ViewEntry& entry);
    void PlaceMainView(ViewEntry& entry);
    void PlaceNewOverlay(ViewEntry& entry);
    void PlaceNewSideBySide(ViewEntry& entry);
    void PlaceNewQuad(ViewEntry& entry);
    void PlaceView(ViewEntry& entry, const ViewBox& box);
    void PlaceView(ViewEntry& entry, const ViewBox& box, const ViewFractions& fractions);
    void ResetPictures();
    void StartTiledLayout();
    void ArrangeSideBySide();
    void ArrangeQuad();
    void ArrangePip();
    void StackOverlays();
    void ShowDividers(bool side, bool quad);
    void PlaceDividers();
    void SizeSideBySide();
    void SizeQuad();
    void SizePip();
    void SetPipFrame();
    PipFrame Frame() const;
    std::vector<ViewBox> OverlayBoxes(int except) const;
    void RelayoutAfterClose(bool main_closed);
    void RefitAfterMainChange(ViewEntry& main);
    // Selection, drags, zoom and exchanges by mouse (preview_mouse.cpp).
    int OverlayAt(const QPoint& p) const;
    int ViewAt(const QPoint& p) const;
    void PipPress(const QPoint& p);
    void PipDrag(const QPoint& p);
    void PipRelease();
    void PipRightClick(const QPoint& p);
    void PipSwap(int index);
    void TiledPress(const QPoint& p, bool ctrl);
    void TiledRelease(const QPoint& p);
    void TiledDoubleClick(int index);
    bool ExchangeAt(int index, const ViewBox& moved);
    bool MoveToFreeQuadrant(int index, const ViewBox& moved);
    void ExchangeViews(int a, int b);
    void ShowZoneCursor(const QPoint& p);
    void EndDrag();
    void UpdateMainAspect(ViewEntry& main, bool always);
    bool IsModelCamera(const std::u16string& key) const;
    void NotifyParent(UINT msg, WPARAM wparam, LPARAM lparam, bool send);
    LRESULT OnDestroyView(WPARAM wparam, LPARAM lparam);
    LRESULT OnFrameSize(WPARAM wparam, LPARAM lparam);

    void StartVideoEncoder(int width, int height, int frame_rate, bool hardware_first);
    void StartSound(const RecordParams& params, audio_format* sound);
    void OpenMuxer(const RecordParams& params, const audio_format* sound);
    void RunSound(const audio_format& sound);
    void PlaceViewsForRecording();
    void AwaitSoundToLastPicture();
    void ReleaseSound();
    void CloseMuxer();
    void ReleaseRecording();
    void WritePacket(int64_t msec, const codec_packet& packet);
    void Notify(UINT msg, WPARAM wparam, LPARAM lparam);
    void TakeSound(int64_t msec, const void* data, int32_t length);
    void ReleaseHeldSound();
    void EncodeSound(int64_t first, int64_t msec, const void* data, int32_t length);
    void EncodeSilence(int64_t msec, int64_t frames, int frame_bytes);
    static void OnEncodedFrame(int32_t result, int64_t msec, codec_packet* packet, void* user);
    static void OnAudioFrame(int32_t format, int64_t msec, const void* data, int32_t length, void* user);

    std::vector<std::unique_ptr<ViewEntry>> views_;
    PreviewLayout layout_ = LayoutPip;
    int aspectWidth_ = 16;
    int aspectHeight_ = 9;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int subWidth_ = 0;
    int subHeight_ = 0;
    ViewBox mainRect_;
    int dragIndex_ = -1;
    int dragCorner_ = -1;
    bool dragMove_ = false;
    bool dragResize_ = false;
    bool ctrlDrag_ = false;
    bool pan_ = false;
    ViewBox dragRect_;
    QPoint pressPoint_;
    QPoint lastPoint_;
    QWidget* sideDivider_ = nullptr;
    QWidget* quadDividers_[2] = {nullptr, nullptr};
    renderer_handle renderer_ = nullptr;
    JUL_LOG log_ = nullptr;
    bool started_ = false;

    // The recording. Both encoders' worker threads write packets under
    // writeLock_, one after the other; none is dropped.
    encoder_handle videoEncoder_ = nullptr;
    audio_encoder_handle audioEncoder_ = nullptr;
    device_handle audioDevice_ = nullptr;
    bool audioOpen_ = false;
    muxer_handle muxer_ = nullptr;
    // Names the file while it is open, for the next start after a crash;
    // under writeLock_.
    RecordingNote recordingNote_;
    d3d9_shared_surface* sharedFrame_ = nullptr;
    bool blending_ = false;
    std::atomic<int> recordReady_{0};
    std::atomic<int> audioEnabled_{0};
    std::atomic<int> soundOn_{0};
    std::atomic<int> audioErrPosted_{0};
    // The view whose encoded frames the sound keeps pace with, and the sound
    // not yet matched by a recorded picture (streaming thread, and the
    // user-interface thread once the microphone has stopped).
    std::atomic<CVistrelVideoDlg*> driver_{nullptr};
    std::deque<std::pair<int64_t, std::vector<uint8_t>>> heldSound_;
    // The capture time of the newest sound block, which a stop waits for.
    std::mutex soundLock_;
    std::condition_variable soundArrived_;
    int64_t newestSound_ = 0;  // under soundLock_
    // The sound encoded so far, held against the time since the first
    // picture; sound that never came is filled with silence (streaming
    // thread).
    audio_format soundFormat_{};
    int64_t soundFrames_ = 0;  // sample frames, silence included
    bool recording_ = false;
    int recordWidth_ = 0;
    int recordHeight_ = 0;
    std::mutex writeLock_;
    uint64_t bytesWritten_ = 0;  // under writeLock_
    bool writeFailed_ = false;   // under writeLock_
    platform::ui::WindowHandlePtr notify_;
};
