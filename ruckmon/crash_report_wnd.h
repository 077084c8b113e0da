// The crash reporter's window: a description and an optional e-mail address,
// then the upload on its own thread and the outcome in a message window.
#pragma once
#include <memory>

#include "common/job_thread.h"
#include "platform/ui/skin_window.h"
#include "ruckmon/crash_upload.h"

class CrashArchiveJob;
class CWaitingMaskWnd;

class CCrashReportWnd : public platform::ui::WindowImplBase {
public:
    explicit CCrashReportWnd(const QString& layout);
    ~CCrashReportWnd() override;

protected:
    QString GetWindowClassName() const override { return QStringLiteral("CrashReportWnd"); }
    QString GetSkinFile() override { return layout_; }
    void InitWindow() override { CenterWindow(); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

private:
    void OnWindowInit();
    void OnSubmit();
    void ShowWaitingMask();
    void CloseWaitingMask();
    void ShowResult(bool uploaded);
    // Ends the packing and the upload, waiting for both threads.
    void StopUpload();
    // False when no log was open.
    bool CloseLog();
    // Stops and joins the upload, removes the archive and the log, and ends
    // the program; only the first call does anything.
    void Finish();

    QString layout_;
    QWidget* describe_ = nullptr;
    QWidget* email_ = nullptr;
    QWidget* email_warning_ = nullptr;
    std::unique_ptr<CWaitingMaskWnd> waiting_mask_;
    std::unique_ptr<CrashArchiveJob> archive_;
    std::unique_ptr<CrashUploadRequest> request_;
    JobThread upload_;
    bool finished_ = false;
};

// The modal message window of the reporter; IDOK for OK, IDCANCEL otherwise.
int ShowDuiMessageBox(HWND parent, const char16_t* icon, const char16_t* text, bool flag1, bool flag2);
