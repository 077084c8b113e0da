// The main dialog's handlers of what the options pages and the panels ask of
// a camera: resolution, camera properties, rotation, mirror, effects, the
// focus trigger, the frame rate shown and the microphone switch.
#include <QMetaObject>

#include <memory>

#include "vistrel/camera/view_requests.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell/vistrel_dlg.h"

namespace {

template <class T>
std::unique_ptr<T> Take(WPARAM wparam) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(wparam));
}

}  // namespace

void CVistrelDlg::RegisterControlMessages() {
    OnMessage(WM_MSG_CHANGERES, &CVistrelDlg::OnChangeRes);
    OnMessage(WM_MSG_SETPROVALUE, &CVistrelDlg::OnSetProValue);
    OnMessage(WM_MSG_ROTATE, &CVistrelDlg::OnRotate);
    OnMessage(WM_MSG_SETEFFECT, &CVistrelDlg::OnSetEffect);
    OnMessage(WM_MSG_MIRROR, &CVistrelDlg::OnMirror);
    OnMessage(WM_MSG_DEVICEINSTRUCT, &CVistrelDlg::OnDeviceInstruct);
    OnMessage(WM_MSG_FPS, &CVistrelDlg::OnFps);
    OnMessage(WM_MSG_AUDIOENABLE, &CVistrelDlg::OnAudioEnable);
}

// The request stays the sender's. A failed change has the preview close
// the camera; its message box is shown once this sent message has returned.
LRESULT CVistrelDlg::OnChangeRes(WPARAM wparam, LPARAM) {
    const auto* request = reinterpret_cast<const ChangeResRequest*>(wparam);
    CameraEntry* entry = request ? FindEntryById(request->cameraId) : nullptr;
    if (!entry)
        return 0;
    grab_->EnableControls(false, false, false);
    const int result = preview_->ChangeRes(JUL_LOG(entry->log), entry->path, entry->id, request->format,
                                           request->width, request->height, request->maxFps, &entry->focus,
                                           &entry->exposure, &entry->white_balance, &entry->autofocus,
                                           codec_mode_ == 0);
    preview_->setFocus();
    if (preview_->GetViewCount() > 0)
        grab_->EnableControls(true, true, false);
    if (result != 0)
        MsgBoxThreadProc();
    return 0;
}

LRESULT CVistrelDlg::OnSetProValue(WPARAM wparam, LPARAM) {
    const auto request = Take<PropertyRequest>(wparam);
    if (request && FindEntryById(request->cameraId))
        preview_->SetProValue(request->cameraId, request->property, request->value, request->automatic);
    return 0;
}

// The main picture of picture-in-picture is the window's: it repaints at
// once.
LRESULT CVistrelDlg::OnRotate(WPARAM wparam, LPARAM) {
    const auto request = Take<ViewRequest>(wparam);
    if (!request || !FindEntryById(request->cameraId))
        return 0;
    preview_->Rotate(request->cameraId, request->rotationStep);
    const ViewEntry* main = preview_->GetView(0);
    if (main && main->cameraId == request->cameraId && preview_->GetLayoutMode() == LayoutPip)
        repaint();
    return 0;
}

LRESULT CVistrelDlg::OnSetEffect(WPARAM wparam, LPARAM) {
    const auto request = Take<ViewRequest>(wparam);
    if (request && FindEntryById(request->cameraId))
        preview_->SetEffect(request->cameraId, request->effectMode, request->effectArgument);
    return 0;
}

LRESULT CVistrelDlg::OnMirror(WPARAM wparam, LPARAM) {
    const auto request = Take<ViewRequest>(wparam);
    if (request && FindEntryById(request->cameraId))
        preview_->Mirror(request->cameraId, request->mirrorBits);
    return 0;
}

LRESULT CVistrelDlg::OnDeviceInstruct(WPARAM, LPARAM) {
    preview_->SendDeviceInstruct();
    return 0;
}

LRESULT CVistrelDlg::OnFps(WPARAM wparam, LPARAM lparam) {
    CameraEntry* entry = FindEntryById(int(wparam));
    if (auto* page = entry ? dynamic_cast<CVistrelOptDlg*>(entry->page) : nullptr)
        page->SetFpsText(int(lparam));
    return 0;
}

LRESULT CVistrelDlg::OnAudioEnable(WPARAM wparam, LPARAM) {
    audio_enabled_ = wparam == 1;
    preview_->SetAudioEnabled(audio_enabled_);
    return 0;
}
