/*
 * Drives the crash report from the window's side. Window init opens the log, reads the version and
 * starts packing the archive; a submit checks the address, gathers the form into a request and
 * starts the upload thread, which waits for the packing first. That thread answers only by posted
 * messages, and a posted result or a close request leads to Finish, which ends both threads before
 * it deletes their files and leaves the event loop.
 */
#include "ruckmon/crash_report_wnd.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>

#include "common/url_encode.h"
#include "common/utf_text.h"
#include "platform/profile/private_profile.h"
#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "ruckmon/crash_archive_job.h"
#include "ruckmon/report_state.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shared/email_check.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/os_name.h"
#include "vistrel/shared/waiting_mask_wnd.h"
#include "vistrel/shared/web_request.h"

using namespace platform::ui;

namespace {

// QString holds UTF-16, so its units are copied as they are; the explicit size means no terminator
// is looked for.
std::u16string text_of(const QWidget* control) {
    const QString text = ControlText(control);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

std::u16string language_text(const char* key) {
    const QString text = GetText(QString::fromLatin1(key));
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

void set_enabled(WindowImplBase& window, const char* name, bool enabled) {
    if (QWidget* control = window.FindControl(name))
        control->setEnabled(enabled);
}

}  // namespace

CCrashReportWnd::CCrashReportWnd(const QString& layout) : layout_(layout) {}

CCrashReportWnd::~CCrashReportWnd() {
    // A window torn down without closing still must not leave its worker
    // or its log open; its files stay for the next look.
    StopUpload();
    // Closed only after the threads have ended, since the upload code writes to this log.
    CloseLog();
}

void CCrashReportWnd::StopUpload() {
    // The order matters: the upload thread may be sitting in archive_->Wait(), which does not look
    // at the upload's flag. Stopping the packing ends that wait, and the flag set beforehand then
    // keeps the upload from starting. Joining first would last as long as the whole packing.
    upload_.Cancel();
    if (archive_)
        archive_->Stop();
    upload_.Join();
}

bool CCrashReportWnd::CloseLog() {
    JUL_LOG log = MainLog();
    if (!log)
        return false;
    // Unset before the delete, so that MainLog no longer hands out a log that is gone.
    SetMainLog(nullptr);
    JUL_Log_Delete(&log);
    return true;
}

void CCrashReportWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == u"windowinit")
        OnWindowInit();
    else if (msg.sType == u"click" && msg.SenderName() == u"btn_submit")
        OnSubmit();
    else if (msg.sType == u"click" && msg.SenderName() == u"btn_cancel")
        PostMessage(GetHWND(), WM_CLOSE, 0, 0);
    WindowImplBase::Notify(msg);
}

void CCrashReportWnd::OnWindowInit() {
    ReportState& state = GetReportState();
    // The closing slash is needed because ShowResult appends a relative path directly.
    state.instance_path = to_utf16(QCoreApplication::applicationDirPath().toStdString()) + u"/";
    describe_ = FindControl("richedt_describe");
    email_ = FindControl("edt_email");
    email_warning_ = FindControl("labl_email_format_warning");

    SetMainLog(JUL_Log_Create(state.log_path.c_str(), 15, 1));
    char16_t version[260] = {};
    if (GetPrivateProfileStringW(u"SoftVersion", u"CurrentVersion", u"1.0", version, 260,
                                 state.settings_file.c_str()) == 0)
        SHELL_LOG(LOG_LEVEL_ERROR, "CCrashReportWnd::Notify",
                  "GetPrivateProfileString For CurrentVersion Failed, GLE = %d", errno);
    state.version = to_utf8(std::u16string(version));
    GetOsName(&state.os_name);
    SHELL_LOG(LOG_LEVEL_INFO, "CCrashReportWnd::Notify",
              "Vistrel CrashReport Started Normally, MainAppVer = %s, MainAppLang = %s, WinVer = %s",
              state.version.c_str(), state.lang_code.c_str(), state.os_name.c_str());
    if (describe_)
        describe_->setFocus();
    archive_ = std::make_unique<CrashArchiveJob>(state.info_folder, state.archive_path);
}

void CCrashReportWnd::OnSubmit() {
    const std::u16string email = text_of(email_);
    // The address is optional: an empty one passes, and only a non-empty one that fails the check
    // stops the submit.
    if (!email.empty() && !IsEmailAddress(email)) {
        if (email_warning_)
            email_warning_->show();
        return;
    }
    if (email_warning_)
        email_warning_->hide();
    ShowWaitingMask();
    // With the buttons off, a second click cannot replace request_ while the upload thread still
    // holds a pointer to it.
    for (const char* name : {"closebtn", "btn_submit", "btn_cancel"})
        set_enabled(*this, name, false);

    request_ = std::make_unique<CrashUploadRequest>();
    request_->window = Handle();
    request_->token_url = ServiceUrl(kCrashTokenPath);
    request_->notice_url = ServiceUrl(kCrashNoticePath);
    // The controls are read here, on the window's thread; the upload thread sees only the finished
    // strings.
    std::u16string description = text_of(describe_);
    UrlEncode(&description);
    request_->description = to_utf8(description);
    request_->email = to_utf8(email);
    request_->cancel = upload_.CancelFlag();
    try {
        // The thread borrows raw pointers to members of this window. They stay valid because
        // Finish and the destructor both join through StopUpload before the members are destroyed.
        upload_.Start([request = request_.get(), archive = archive_.get()] {
            if (archive)
                archive->Wait();
            // Wait also returns when the packing was cancelled, so the flag is looked at again
            // before any request goes out.
            if (!*request->cancel)
                CrashPostThread(request);
        });
    } catch (const std::system_error& error) {
        SHELL_LOG(LOG_LEVEL_ERROR, "CCrashReportWnd::Notify", "Create CrashPostThread Failed, GLE = %d",
                  error.code().value());
    }
}

void CCrashReportWnd::ShowWaitingMask() {
    waiting_mask_.reset();
    waiting_mask_ = std::make_unique<CWaitingMaskWnd>(QStringLiteral("WaitingMaskWnd.xml"), nullptr);
    waiting_mask_->Create(GetHWND(), QString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE);
    waiting_mask_->CenterWindow();
    waiting_mask_->ShowWindow(true);
}

void CCrashReportWnd::CloseWaitingMask() {
    if (waiting_mask_)
        waiting_mask_->Close();
}

void CCrashReportWnd::ShowResult(bool uploaded) {
    CloseWaitingMask();
    if (uploaded) {
        const std::u16string icon = GetReportState().instance_path + u"skin/flag_OK.png";
        ShowDuiMessageBox(GetHWND(), icon.c_str(), language_text("lbl_submit_ok").c_str(), false, false);
    } else {
        ShowDuiMessageBox(GetHWND(), nullptr, language_text("lbl_submit_NG").c_str(), false, false);
    }
}

LRESULT CCrashReportWnd::HandleCustomMessage(UINT msg, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    // A result that was already on its way when the window closed is dropped.
    if (finished_)
        return 0;
    if (msg == WM_CLOSE)
        Close(1);
    else if (msg == WM_MSG_CRASHUPLOADOK || msg == WM_MSG_CRASHUPLOADFAIL)
        ShowResult(msg == WM_MSG_CRASHUPLOADOK);
    else
        return 0;
    // A close and a reported result both end here; for a result, only after its message window has
    // been dismissed.
    Finish();
    return 0;
}

void CCrashReportWnd::Finish() {
    if (finished_)
        return;
    // Set before the threads are stopped: the upload may still post a result while it is being
    // joined, and HandleCustomMessage then drops it.
    finished_ = true;
    StopUpload();
    CloseWaitingMask();
    const ReportState& state = GetReportState();
    // Safe to remove only now that the packing no longer writes the archive and the upload no
    // longer reads it.
    std::remove(to_utf8(state.archive_path).c_str());
    if (CloseLog())
        std::remove(to_utf8(state.log_path).c_str());
    QCoreApplication::exit(0);
}

int ShowDuiMessageBox(HWND parent, const char16_t* icon, const char16_t* text, bool flag1, bool flag2) {
    CDuiMessageWnd window(QStringLiteral("DuiMessageWnd.xml"));
    window.Create(parent, QStringLiteral("VistrelMessage"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE);
    window.CenterWindow();
    window.SetContent(icon, text, nullptr, flag1 || flag2);
    return int(window.ShowModal());
}
