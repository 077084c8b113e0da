// The main dialog's recording and photo commands: the capture panel's two
// buttons, the optional countdown before either, starting and ending a
// recording with the panels that follow it, and the recording's notices.
#include <QDir>
#include <QFile>

#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/shell/countdown.h"
#include "vistrel/shell_ui/msg_box.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_ui/vistrel_msg_box_mul.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

// Choices 0 and 1 give 3 and 5 seconds, all others 10. A negative choice would also give 10, but
// CountdownWanted turns it away first.
int CountdownSeconds(int choice) { return choice == 0 ? 3 : choice == 1 ? 5 : 10; }

const char* RecordResLayout(int lang_type) {
    switch (lang_type) {
    case 0:
        return "MessageBoxMulti.xml";
    case 1:
        return "MessageBoxMulti-traditional.xml";
    case 3:
        return "MessageBoxMulti-russian.xml";
    default:
        return "MessageBoxMulti-en.xml";
    }
}

}  // namespace

void CVistrelDlg::RegisterRecordMessages() {
    OnMessage(WM_MSG_RECORD, &CVistrelDlg::OnRecordMsg);
    OnMessage(WM_MSG_GRAB, &CVistrelDlg::OnGrabMsg);
    OnMessage(WM_MSG_REQUESTGRAB, &CVistrelDlg::OnRequestGrab);
    OnMessage(WM_MSG_AUDIOERR, &CVistrelDlg::OnAudioErr);
}

void CVistrelDlg::CapturePanelIdle() { grab_->EnableControls(true, true, false); }

// A negative choice means no countdown, even with the box checked.
bool CVistrelDlg::CountdownWanted() const {
    return record_->IsCountdownChecked() && record_->GetCountdownChoice() >= 0;
}

// The flag is set before the start because CountdownEnded has nothing else to tell a recording
// from a photo.
void CVistrelDlg::RunCountdown(bool record) {
    record_after_countdown_ = record;
    countdown_->Start(CountdownSeconds(record_->GetCountdownChoice()), this, preview_->geometry(),
                      [this] { CountdownEnded(); });
}

// Gives back the controls that OnRecordMsg or OnGrabMsg disabled before RunCountdown, and drops
// the pending recording.
void CVistrelDlg::CancelCountdown() {
    countdown_->Cancel();
    record_after_countdown_ = false;
    CapturePanelIdle();
    record_->EnableCountdown(true);
}

void CVistrelDlg::CountdownEnded() {
    if (record_after_countdown_) {
        record_after_countdown_ = false;
        // Posted, so the recording starts from the message loop and not inside the countdown's
        // callback. The lParam of 1 skips the countdown test in OnRecordMsg, which would otherwise
        // start another countdown.
        PostMessage(WM_MSG_RECORD, 1, 1);
        return;
    }
    record_->EnableCountdown(true);
    preview_->GrabMerge(photo_format_, photo_folder_.toStdU16String());
    CapturePanelIdle();
}

// A running countdown stays centred on the preview as the window is resized;
// it moves with the window as a part of it.
void CVistrelDlg::CentreCountdown() {
    if (countdown_ && countdown_->Running())
        countdown_->CentreOn(preview_->geometry());
}

// wParam non-zero starts, 0 stops; lParam 1 starts without a countdown,
// kRecordWriteFailed is the recording's own stop after a failed write.
LRESULT CVistrelDlg::OnRecordMsg(WPARAM wparam, LPARAM lparam) {
    // Any record message during a countdown, start or stop, only cancels it, even when the
    // countdown was for a photo.
    if (countdown_->Running()) {
        CancelCountdown();
        return 0;
    }
    // A stop is never held up by the folder test: the file is open already.
    if (wparam == 0) {
        // A stop with no recording running is ignored, so EndRecord does not touch the panels.
        if (!preview_->IsRecording())
            return 0;
        EndRecord();
        record_->RefreshAudioDevices();
        if (lparam == kRecordWriteFailed)
            ShowMsgBox(GetSafeHwnd(), nullptr, IDS_RECORD_ERROR, IDS_TIPS, 0);
        return 0;
    }
    if (!QDir(video_folder_).exists()) {
        CapturePanelIdle();
        ShowMsgBox(GetSafeHwnd(), nullptr, IDS_VIDEO_FOLDER_MISSING, IDS_TIPS, 0);
        return 0;
    }
    if (!CountdownWanted() || lparam == 1) {
        grab_->EnableControls(true, true, true);
        BeginRecord(video_folder_);
        return 0;
    }
    grab_->EnableControls(false, true, true);
    record_->EnableCountdown(false);
    // Tested before the countdown, so that the user does not wait for a recording that would be
    // refused. BeginRecord still handles a refusal of its own, as things may change while the
    // countdown runs.
    if (preview_->CheckRecordRes() != CAMERA_OK) {
        CapturePanelIdle();
        record_->EnableControls(true, true, true, true);
        ShowRecordResBox();
        return 0;
    }
    RunCountdown(true);
    return 0;
}

// wParam 1: the photo now (a view asks again once its first frame came).
LRESULT CVistrelDlg::OnGrabMsg(WPARAM wparam, LPARAM) {
    // Comes before the countdown test, so this request takes its photo without cancelling a
    // running countdown.
    if (wparam == 1) {
        preview_->GrabMerge(photo_format_, photo_folder_.toStdU16String());
        return 0;
    }
    if (countdown_->Running()) {
        CancelCountdown();
        return 0;
    }
    if (!QDir(photo_folder_).exists()) {
        ShowMsgBox(GetSafeHwnd(), nullptr, IDS_PHOTO_FOLDER_MISSING, IDS_TIPS, 0);
        return 0;
    }
    // No countdown while a recording runs.
    if (!CountdownWanted() || grab_->IsRecordChecked()) {
        preview_->GrabMerge(photo_format_, photo_folder_.toStdU16String());
        return 0;
    }
    grab_->EnableControls(true, false, false);
    record_->EnableCountdown(false);
    RunCountdown(false);
    return 0;
}

// Does nothing when the selected camera has no entry or is not open.
LRESULT CVistrelDlg::OnRequestGrab(WPARAM, LPARAM) {
    if (const CameraEntry* entry = FindEntryById(selected_camera_); entry && entry->open)
        preview_->RequestGrab(entry->id);
    return 0;
}

// The microphone is gone; the recording keeps its video.
LRESULT CVistrelDlg::OnAudioErr(WPARAM, LPARAM) {
    record_->RefreshAudioDevices();
    ShowMsgBox(GetSafeHwnd(), nullptr, IDS_AUDIO_ERROR, IDS_TIPS, 0);
    return 0;
}

void CVistrelDlg::ShowRecordResBox() {
    CVistrelMsgBoxMul box(QString::fromLatin1(RecordResLayout(lang_type_)));
    if (box.Create(GetSafeHwnd(), QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE))
        box.ShowModal();
}

void CVistrelDlg::BeginRecord(const QString& folder) {
    // Passed in holding the folder; after StartupRecord it is used as the path of the recording
    // itself. The width and height are handed over by pointer in the same call.
    std::u16string file = folder.toStdU16String();
    RecordParams params;
    int result = preview_->StartupRecord(0, &file, &params.width, &params.height, codec_mode_ == 0);
    // StartRecord has not run yet, so this path cleans up without a StopRecord. A size error gets
    // its own box, other errors the general notice.
    if (result != CAMERA_OK) {
        preview_->CleanupRecord();
        CapturePanelIdle();
        if (result == CAMERA_ERR_RECORD_SIZE)
            ShowRecordResBox();
        else
            ShowMsgBox(GetSafeHwnd(), nullptr, IDS_RECORD_ERROR, IDS_TIPS, 0);
        return;
    }
    params.fileName = file;
    // The microphone box works in reverse: checked means no audio.
    params.audioEnabled = !record_->IsMicChecked();
    params.audioDeviceKey = record_->GetSelectedDeviceName();
    // By now the recording is set up, so a failure needs the stop as well as the cleanup. The file
    // is removed after both, so that a failed start leaves no stray recording behind.
    if ((result = preview_->StartRecord(params)) != CAMERA_OK) {
        preview_->StopRecord();
        preview_->CleanupRecord();
        CapturePanelIdle();
        record_->RefreshAudioDevices();
        QFile::remove(QString::fromStdU16String(file));
        ShowMsgBox(GetSafeHwnd(), nullptr, IDS_RECORD_DEVICE_ERROR, IDS_TIPS, 0);
        return;
    }
    // Reached only once the recording runs: the layout buttons, recording controls and camera list
    // are locked until EndRecord. EnablePages asks IsRecording, so it has to follow StartRecord.
    show_->SetRecordingImage();
    show_->EnableLayoutButtons(false, false, false);
    record_->EnableControls(false, false, false, false);
    EnablePages();
    list_->setEnabled(false);
}

void CVistrelDlg::EndRecord() {
    preview_->StopRecord();
    preview_->CleanupRecord();
    show_->SetIdleImage();
    FollowOpenCount();
    // With no camera open there is nothing to record or photograph, so these controls are not
    // enabled again here.
    if (open_count_ > 0) {
        record_->EnableControls(true, true, true, true);
        CapturePanelIdle();
    }
    // Must come after StopRecord, because the pages stay disabled for as long as IsRecording
    // holds.
    EnablePages();
    list_->setEnabled(true);
}
