// The settings window: system (version, upgrade download, language, help),
// photo, video and codec pages.
#pragma once
#include <memory>
#include <string>

#include "common/job_thread.h"
#include "platform/ui/skin_window.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shell_core/update_check.h"
#include "vistrel/shell_core/upgrade_download.h"

// What the settings window reads and changes of the main dialog.
class SettingsOwner {
public:
    virtual ~SettingsOwner() = default;
    virtual QString PhotoFolder() const = 0;
    virtual void SetPhotoFolder(const QString& folder) = 0;
    virtual QString VideoFolder() const = 0;
    virtual void SetVideoFolder(const QString& folder) = 0;
    virtual int PhotoFormat() const = 0;
    virtual void SetPhotoFormat(int format) = 0;
    virtual int CodecMode() const = 0;
    virtual int LanguageType() const = 0;
    virtual bool IsRecording() const = 0;
    virtual int PrepareClose(BOOL ask) = 0;
    virtual void RestartSelf(BOOL ask) = 0;
};

enum SettingsMessage : UINT {
    WM_MSG_DOWNLOADPROGRESS = WM_USER + 200,
    WM_MSG_SIMLANGCLICK = WM_USER + 205,
    WM_MSG_SIMCODECCLICK = WM_USER + 206,
};

// The upgrade program, beside the executable.
inline constexpr char16_t kUpgradeProgram[] = u"kestrun";

class CSettingsWnd : public platform::ui::WindowImplBase {
public:
    // update_result: the upgrade check's result code, kUpdateCheckPending
    // while it runs.
    CSettingsWnd(const QString& layout, const UpdateInfo& update, int update_result, SettingsOwner* owner,
                 const CIniFile& settings);
    ~CSettingsWnd() override;

    // The check's answer, when it comes while the window is open.
    void ShowUpdateCheck(const UpdateInfo& update, int update_result);

protected:
    QString GetSkinFile() override { return layout_; }
    QString GetWindowClassName() const override { return QStringLiteral("SettingsWnd"); }
    void InitWindow() override { CenterWindow(); }
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
    QWidget* CreateControl(const QString& class_name, QWidget* parent) override;

private:
    void OnWindowInit();
    void ShowVersionTexts();
    bool OnClick(const QString& name);
    void OnItemSelect(const QString& name, int index);
    void OnSelectChanged(const QString& name);
    bool ChooseFolder(bool photo);
    void ChangeSetting(const char* recording_key, const char* normal_key, const char16_t* section,
                       const char16_t* key, const char* combo, int current);
    void StartDownload();
    void OnDownloadEnd(LPARAM end);
    void StartUpgrade();
    // False when the upgrade program could not start.
    bool StartUpgradeProgram();
    void OpenFeedback();
    void OpenWeChat();

    void Show(const char* name, bool show);
    void Enable(const char* name, bool enable);
    void ShowPage(const char* page, const char* panel);
    void ShowVersionPanel();
    void HidePanels();
    void SelectOption(const char* name);
    void SelectItem(const char* combo, int index);
    int ComboIndex(const char* combo) const;

    QString layout_;
    UpdateInfo update_;
    int update_result_;
    SettingsOwner* owner_;
    CIniFile settings_;
    std::u16string info_folder_;
    std::u16string package_path_;
    QString question_icon_;
    std::unique_ptr<UpgradeDownloadTask> task_;
    // Cancelled through UpdateState, which the download reads, not through
    // the job's own flag.
    JobThread download_;
};
