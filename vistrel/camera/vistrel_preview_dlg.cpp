/*
 * Opens, changes and closes the camera views of the preview and keeps the table they live in,
 * where place 0 is the main camera. OpenDev starts the shared renderer when it is first needed,
 * starts a view on it and enters the view in the table last, so a failed start leaves the table as
 * it was. ChangeRes restarts a view in place while it holds the camera guard, and leaves the
 * closing of a camera that failed to the main dialog. CloseDev ends a running recording, then
 * cleans up, deletes and drops the view before the rest are laid out again.
 */
#include "vistrel/camera/vistrel_preview_dlg.h"

#include <chrono>

#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/camera/camera_op_guard.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shell_ui/msg_box.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

const QColor kPreview(23, 27, 35);
const QColor kDividerColour(98, 106, 121);
// How long a resolution change waits for the hot-plug thread to give the
// camera guard back.
constexpr auto kGuardWait = std::chrono::milliseconds(2000);

// USB product ids of the maker's own camera models, for which the view sets
// the roll control.
const char16_t* const kModelKeys[] = {
    u"pid_0b01", u"pid_0b02", u"pid_0b03", u"pid_0b05", u"pid_0b06", u"pid_0b08", u"pid_0b10", u"pid_0b11",
    u"pid_0b12", u"pid_0b15", u"pid_0b20", u"pid_0b21", u"pid_0b22", u"pid_0b30", u"pid_0b31",
};

}  // namespace

CVistrelPreviewDlg::CVistrelPreviewDlg(QWidget* parent) : CDialogBase(parent) {
    OnMessage(WM_MSG_DESTROYVIEW, &CVistrelPreviewDlg::OnDestroyView);
    OnMessage(WM_MSG_FRAMESIZE, &CVistrelPreviewDlg::OnFrameSize);
}

// A recording still open is finished first; every view is cleaned up (its
// threads joined) before the renderer they draw with goes.
CVistrelPreviewDlg::~CVistrelPreviewDlg() {
    ReleaseRecording();
    for (auto& entry : views_) {
        entry->view->CleanUp(false);
        // ViewEntry holds a plain pointer, so clearing the table would not delete the view. The
        // views are also child widgets of this dialog: left to Qt, they would be deleted only
        // after this body, when the renderer is already gone.
        delete entry->view;
    }
    views_.clear();
    if (renderer_) {
        JGL_Cleanup(renderer_);
        JGL_Delete(&renderer_);
    }
}

BOOL CVistrelPreviewDlg::OnInitDialog() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPreview);
    setPalette(palette);
    // A child widget does not paint its palette's window colour by itself; without this the colour
    // set above would not show. The dividers below need it for the same reason.
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Vistrel Camera Preview"));
    // Without a button held too: the cursor shows what a press would start.
    setMouseTracking(true);
    sideDivider_ = new QWidget(this);
    quadDividers_[0] = new QWidget(this);
    quadDividers_[1] = new QWidget(this);
    for (QWidget* divider : {sideDivider_, quadDividers_[0], quadDividers_[1]}) {
        divider->setAutoFillBackground(true);
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, kDividerColour);
        divider->setPalette(line);
        divider->hide();
    }
    return TRUE;
}

int CVistrelPreviewDlg::Startup(JUL_LOG log, bool auto_render) {
    // The first successful start fixes the render mode for all later views: a later call returns
    // here, whatever its auto_render says. A failed start leaves started_ false, so the next
    // OpenDev tries again from the beginning.
    if (started_)
        return CAMERA_OK;
    log_ = log;
    // The automatic choice tries a GL context; only asked for when it counts.
    int mode = 0;
    if (auto_render) {
        mode = JGL_GetRenderMode(log_);
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::Startup auto render");
    } else {
        JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::Startup gdi render");
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::render mode : %d", mode);
    renderer_ = JGL_Create(mode, log_);
    if (!renderer_) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::Startup::DIZ_Create error");
        return CAMERA_ERR_RENDERER_CREATE;
    }
    if (int r = JGL_Startup(renderer_)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::Startup::DIZ_Startup %d", r);
        JGL_Cleanup(renderer_);
        JGL_Delete(&renderer_);
        return CAMERA_ERR_START;
    }
    started_ = true;
    return CAMERA_OK;
}

bool CVistrelPreviewDlg::IsModelCamera(const std::u16string& key) const {
    // Looks for the product id anywhere in the device path. The comparison is case-sensitive and
    // the table is lower case, so a path holding "PID_0B01" would not match.
    for (const char16_t* model : kModelKeys)
        if (key.find(model) != std::u16string::npos)
            return true;
    return false;
}

void CVistrelPreviewDlg::NotifyParent(UINT msg, WPARAM wparam, LPARAM lparam, bool send) {
    // With `send` the call returns after the parent has handled the message, which CloseDev relies
    // on to have the recording finished before it touches the view. Otherwise the message is only
    // queued. A parent that is no CDialogBase gets nothing.
    auto* parent = dynamic_cast<platform::ui::CDialogBase*>(parentWidget());
    if (!parent)
        return;
    if (send)
        parent->SendMessage(msg, wparam, lparam);
    else
        parent->PostMessage(msg, wparam, lparam);
}

int CVistrelPreviewDlg::OpenDev(CameraEntry& camera, int camera_id, int format, int width, int height,
                                int frame_rate, bool auto_render) {
    // Before the first start log_ is still null; it is set here so that the entry line below
    // already has a log to go to.
    if (!started_)
        log_ = MainLog();
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::OpenDev enter");
    int result = CAMERA_OK;
    try {
        // The table holds four views; the main dialog refuses a fifth too.
        if (int(views_.size()) >= kMaxViews)
            throw CAMERA_ERR_FOUR_CAMERAS;
        auto entry = std::make_unique<ViewEntry>();
        if (Startup(MainLog(), auto_render))
            throw CAMERA_ERR_OPEN;
        entry->cameraId = camera_id;
        entry->width = width;
        entry->height = height;
        entry->format = format;
        auto* view = new CVistrelVideoDlg(this);
        view->Create(this);
        view->SetCameraId(camera_id);
        view->setMouseTracking(true);
        if (auto* parent = dynamic_cast<platform::ui::CDialogBase*>(parentWidget()))
            view->SetNotifyWindow(parent->Handle());
        const bool is_model = IsModelCamera(camera.path);
        if (int r = view->Startup(JUL_LOG(camera.log), camera.path, camera.name, format, renderer_, width, height,
                                  &camera.focus, &camera.exposure, &camera.white_balance, &camera.autofocus,
                                  is_model, auto_render)) {
            JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::OpenDev::pVideo->Startup error %d", r);
            // The entry frees itself when the throw leaves this block, but it does not own the
            // view yet, and would not delete it if it did. The view therefore has to go by hand.
            delete view;
            throw r == CAMERA_ERR_DEVICE_BUSY ? CAMERA_ERR_DEVICE_BUSY : CAMERA_ERR_FAILED;
        }
        entry->view = view;
        entry->deviceKey = camera.path;
        entry->frameRate = frame_rate;
        // The first camera becomes the main one and sets the aspect the picture is laid out in.
        // The values are stored directly here, without the WM_MSG_SETASPECT that UpdateMainAspect
        // sends.
        if (views_.empty()) {
            aspectWidth_ = width;
            aspectHeight_ = height;
            view->SetMainCamera();
        }
        // The entry is placed while it is still outside the table, so during placement views_
        // holds just the cameras opened before it. Moving the push_back up would make the new view
        // count among them.
        PlaceNewView(*entry);
        view->show();
        views_.push_back(std::move(entry));
    } catch (CCameraErr code) {
        result = code;
    }
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::OpenDev end : %d", result);
    return result;
}

void CVistrelPreviewDlg::UpdateMainAspect(ViewEntry& main, bool always) {
    // Compares the two ratios by cross-multiplying, which avoids rounding. With 16:9 stored,
    // 1920x1080 gives 1920*9 = 17280 and 1080*16 = 17280, so nothing is sent; 640x480 gives 5760
    // against 7680, and the parent is told.
    if (!always && main.width * aspectHeight_ == main.height * aspectWidth_)
        return;
    aspectWidth_ = main.width;
    aspectHeight_ = main.height;
    NotifyParent(WM_MSG_SETASPECT, WPARAM(aspectWidth_), LPARAM(aspectHeight_), true);
}

// ---- Close and change -----------------------------------------------------

ViewEntry* CVistrelPreviewDlg::FindByKey(const std::u16string& key, int* index) const {
    // `index` is written only on a match, so callers set it to -1 beforehand. The returned pointer
    // belongs to the table and is valid until that entry is erased.
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i]->deviceKey == key) {
            *index = int(i);
            return views_[i].get();
        }
    return nullptr;
}

ViewEntry* CVistrelPreviewDlg::FindById(int camera_id, int* index) const {
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i]->cameraId == camera_id) {
            *index = int(i);
            return views_[i].get();
        }
    return nullptr;
}

int CVistrelPreviewDlg::CloseDev(const std::u16string& path) {
    JUL_Log_PrintW(log_, LOG_LEVEL_INFO, u"CVistrelPreviewDlg::CloseDev enter : %s", path.c_str());
    int index = -1;
    ViewEntry* entry = FindByKey(path, &index);
    int result = CAMERA_OK;
    // A found index is 0 or more, so the -1 that dragIndex_ holds without a drag cannot match it.
    // ResetViewState has to run first if a camera must close in the middle of a drag.
    if (!entry || index == dragIndex_) {
        result = CAMERA_ERR_FAILED;
    } else {
        // The recording composes this camera: it ends first, so that its
        // file is finished while every camera still delivers.
        const bool recording = IsRecording() != 0;
        if (recording) {
            JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::CloseDev stop record start");
            NotifyParent(WM_MSG_RECORD, 0, 0, true);
            JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::CloseDev stop record end");
        }
        entry->view->CleanUp(false);
        // OnDestroyView deletes the view during this call. CleanUp must come before it, since the
        // view's threads may still be drawing, and the erase after it, since the entry holds the
        // pointer being sent.
        SendMessage(WM_MSG_DESTROYVIEW, WPARAM(entry->view), 0);
        views_.erase(views_.begin() + index);
        // The index was taken before the erase: 0 means that the main camera has gone and the
        // former second view, if there was one, now stands in its place.
        RelayoutAfterClose(index == 0);
        update();
        if (recording)
            ShowMsgBox(GetSafeHwnd(), nullptr, IDS_VIDEO_EXCEPTION, IDS_TIPS, 0);
    }
    update();
    NotifyParent(WM_MSG_VIEWSCHANGED, 0, 0, false);
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::CloseDev end : %d", result);
    return result;
}

LRESULT CVistrelPreviewDlg::OnDestroyView(WPARAM wparam, LPARAM) {
    // Here the parameter is the view itself. The same message sent to the main dialog by ChangeRes
    // carries a heap-allocated device path instead, so the two must not be mixed up.
    delete reinterpret_cast<CVistrelVideoDlg*>(wparam);
    return 0;
}

LRESULT CVistrelPreviewDlg::OnFrameSize(WPARAM wparam, LPARAM lparam) {
    // Starts at 1 because view 0 is the main camera, whose frame size is being passed on to the
    // others.
    for (size_t i = 1; i < views_.size(); ++i)
        views_[i]->view->SetMainFrameSize(int(lparam), int(wparam));
    return 0;
}

int CVistrelPreviewDlg::ChangeRes(JUL_LOG camera_log, const std::u16string&, int camera_id, int format, int width,
                                  int height, int frame_rate, control_property* focus, control_property* exposure,
                                  control_property* white_balance, AutoFocusRecord* autofocus,
                                  bool hardware_decode) {
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::ChangeRes enter");
    // The hot-plug thread may be closing this very camera: wait for it a
    // while rather than change the camera under it.
    if (!CameraOpGuard.TakeWithin(kGuardWait)) {
        JUL_Log_PrintA(log_, LOG_LEVEL_ERROR, "CVistrelPreviewDlg::ChangeRes end : %d", int(CAMERA_ERR_FAILED));
        return CAMERA_ERR_FAILED;
    }
    int index = -1;
    ViewEntry* entry = FindById(camera_id, &index);
    int result = CAMERA_OK;
    if (entry) {
        entry->frameRate = frame_rate;
        // Any other format leaves the view running as it is; only the frame rate noted above
        // changes, and the result stays CAMERA_OK.
        if (format == 1 || format == 2) {
            result = entry->view->ChangeRes(camera_log, format, renderer_, width, height, focus, exposure,
                                            white_balance, autofocus, IsModelCamera(entry->deviceKey),
                                            hardware_decode);
            entry->width = width;
            entry->height = height;
            entry->format = format;
        }
        if (result != CAMERA_OK) {
            // Posted: the main dialog closes the camera once this call has
            // returned, never from inside it. It frees the path.
            auto* key = new std::u16string(entry->deviceKey);
            auto* parent = dynamic_cast<platform::ui::CDialogBase*>(parentWidget());
            // Once the message is queued, the string belongs to its receiver. If there is no
            // parent or the post fails, nobody else would free it.
            if (!parent || !parent->PostMessage(WM_MSG_DESTROYVIEW, WPARAM(key), 0))
                delete key;
        } else if (index == 0) {
            RefitAfterMainChange(*entry);
        }
    }
    // Every path after the guard was taken must come through here. An early return added above
    // would keep it held, and later changes would wait out kGuardWait and fail.
    CameraOpGuard.Release();
    JUL_Log_PrintA(log_, LOG_LEVEL_INFO, "CVistrelPreviewDlg::ChangeRes end : %d", result);
    return result;
}

// ---- Queries --------------------------------------------------------------

ViewEntry* CVistrelPreviewDlg::GetView(int index) const {
    return index >= 0 && index < int(views_.size()) ? views_[index].get() : nullptr;
}

bool CVistrelPreviewDlg::IsViewRunning(int camera_id) const {
    int index = -1;
    const ViewEntry* entry = FindById(camera_id, &index);
    return entry && entry->view->IsRunning();
}

void CVistrelPreviewDlg::ResetViewState() { EndDrag(); }
