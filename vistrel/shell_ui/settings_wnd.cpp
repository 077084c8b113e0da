/*
 * Runs the settings window: its pages, the stored choices and the download and start of an
 * upgrade. Notify sends clicks, combo choices and tab changes to their handlers, which write to
 * the settings file and tell the owner. A language or codec choice goes round through a posted
 * message and a button click to ChangeSetting, which asks before restarting. A download runs on
 * its own thread, reports by window messages and ends in OnDownloadEnd; UpdateState is shared
 * between them and decides which version panel shows.
 */
#include "vistrel/shell_ui/settings_wnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QListView>
#include <QProgressBar>
#include <cstdlib>
#include <system_error>

#include "common/utf_text.h"
#include "platform/shell/process.h"
#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shell_core/app_version.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shell_ui/skin_controls.h"
#include "vistrel/shell_ui/storage_path.h"
#include "vistrel/shell_ui/support_page.h"
#include "vistrel/shell_ui/user_suggest_wnd.h"
#include "vistrel/shell_ui/vistrel_we_chat.h"
#include "vistrel/shared/web_request.h"

using namespace platform::ui;

namespace {

// Alternatives on the system page, of which ShowVersionPanel shows one according to UpdateState.
// ShowPage does not touch them, so its callers set them separately.
const char* const kVersionPanels[] = {"Set_System_SoftVerion", "Set_System_Soft_Downloading",
                                      "Set_System_SoftUpgrade_DLOK", "Set_System_SoftUpgrade_DLNG"};
const char* const kPages[] = {"Set_System", "Set_Photo", "Set_Video", "Set_Codec"};
// Hidden together by HidePanels before a tab shows its own.
const char* const kSubPanels[] = {"Set_System_Language", "Set_System_Help", "Set_Photo_Format_Path",
                                  "Set_Video_Format_Path", "Set_Video_Codec_Mode"};
// What a download locks while it runs.
const char* const kLockedControls[] = {"Settings_System_Language", "Settings_System_Help", "Settings_Photo",
                                       "Settings_Video", "Settings_Codec", "closebtn", "btn_download"};

QString T(const char* key) { return GetText(key); }

// Returning true from an event filter stops the event, so the wheel never reaches the watched
// control.
class WheelBlocker : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Wheel; }
};

// Whether `name` is `base` or one of its "_P", "_V", "_C" variants.
bool IsPageOption(const QString& name, const char* base) {
    const QString b = QLatin1String(base);
    return name == b || name == b + "_P" || name == b + "_V" || name == b + "_C";
}

// Item 0 of a combo whose items follow the stored values stands for -1, which
// the user cannot choose. The wheel turns no combo: a scrolled page must not
// change settings on its way.
void HideUnsetItem(QComboBox* box) {
    // StrongFocus takes focus by Tab and click but, unlike WheelFocus, not by the wheel.
    box->setFocusPolicy(Qt::StrongFocus);
    // The combo is the filter's parent and deletes it with itself.
    box->installEventFilter(new WheelBlocker(box));
    // The row is hidden, not removed, so the indexes keep their offset of one from the stored
    // values. It is hidden only when its text is empty and other items exist.
    if (box->count() > 1 && box->itemText(0).isEmpty())
        if (auto* view = qobject_cast<QListView*>(box->view()))
            view->setRowHidden(0, true);
}

}  // namespace

// The owner is kept as a plain pointer and used without a null test, so it must be valid and
// outlive this window.
CSettingsWnd::CSettingsWnd(const QString& layout, const UpdateInfo& update, int update_result, SettingsOwner* owner,
                           const CIniFile& settings)
    : layout_(layout), update_(update), update_result_(update_result), owner_(owner), settings_(settings) {}

// Brings in the result of a check that ends while the window is open. Only the texts are
// refreshed, not the panel; a later download click uses the new record.
void CSettingsWnd::ShowUpdateCheck(const UpdateInfo& update, int update_result) {
    update_ = update;
    update_result_ = update_result;
    ShowVersionTexts();
}

CSettingsWnd::~CSettingsWnd() {
    // The download thread works with a raw pointer to task_, so it must have ended before the
    // members are destroyed. Cancelling comes first so that Join need not wait for the whole
    // download.
    if (download_.Running()) {
        UpdateState = UPDATE_STATE_CANCEL;
        download_.Join();
    }
}

QWidget* CSettingsWnd::CreateControl(const QString& class_name, QWidget* parent) {
    return CreateSkinControl(class_name, parent);
}

void CSettingsWnd::Show(const char* name, bool show) {
    // A control the layout lacks is passed over, here and in the helpers below.
    if (QWidget* control = FindControl(name))
        control->setVisible(show);
}

void CSettingsWnd::Enable(const char* name, bool enable) {
    if (QWidget* control = FindControl(name))
        control->setEnabled(enable);
}

void CSettingsWnd::SelectOption(const char* name) {
    if (auto* option = FindControl<QAbstractButton>(name)) {
        // The system tab and its version sub-tab select each other in OnSelectChanged; the blocker
        // keeps such a selection from setting off the other's handler.
        const QSignalBlocker quiet(option);
        option->setChecked(true);
    }
}

void CSettingsWnd::SelectItem(const char* combo, int index) {
    if (auto* box = FindControl<QComboBox>(combo)) {
        // Setting an item from code must not look like a user's choice, which could ask for a
        // restart.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    }
}

int CSettingsWnd::ComboIndex(const char* combo) const {
    auto* box = FindControl<QComboBox>(combo);
    // -1 stands for a missing combo as well as for one with no current item.
    return box ? box->currentIndex() : -1;
}

void CSettingsWnd::HidePanels() {
    for (const char* panel : kSubPanels)
        Show(panel, false);
}

void CSettingsWnd::ShowVersionPanel() {
    // Read once, so that a change made by the download meanwhile cannot mix two states. States
    // other than ready, failed and downloading show the plain version panel.
    const int state = UpdateState.load();
    const char* shown = state == UPDATE_STATE_READY         ? "Set_System_SoftUpgrade_DLOK"
                        : state == UPDATE_STATE_FAILED      ? "Set_System_SoftUpgrade_DLNG"
                        : state == UPDATE_STATE_DOWNLOADING ? "Set_System_Soft_Downloading"
                                                            : "Set_System_SoftVerion";
    for (const char* panel : kVersionPanels)
        Show(panel, QLatin1String(panel) == QLatin1String(shown));
}

// Shows one page and at most one sub-panel; a null panel leaves all of them hidden, as the system
// page needs.
void CSettingsWnd::ShowPage(const char* page, const char* panel) {
    for (const char* each : kPages)
        Show(each, QLatin1String(each) == QLatin1String(page));
    HidePanels();
    if (panel)
        Show(panel, true);
}

void CSettingsWnd::Notify(TNotifyUI& msg) {
    const QString name = msg.SenderName();
    // A click that OnClick accepts passes the remaining tests unmatched and still reaches the base
    // below.
    if (msg.sType == u"windowinit")
        OnWindowInit();
    else if (msg.sType == u"click" && !OnClick(name))
        return;  // the user cancelled a folder choice
    else if (msg.sType == u"itemselect")
        OnItemSelect(name, int(msg.wParam));
    else if (msg.sType == u"selectchanged" && msg.wParam)
        OnSelectChanged(name);
    WindowImplBase::Notify(msg);
}

void CSettingsWnd::OnWindowInit() {
    GetAppInfoPath(&info_folder_);
    question_icon_ = QCoreApplication::applicationDirPath() + "/skin/flag_inquire.png";
    // Used for clearing, downloading and finishing the package, so all three work on the same
    // file.
    package_path_ = info_folder_ + kUpgradePackageName;
    // The stored number is taken over as the state, so it must be read before ShowVersionPanel. It
    // is 0 when nothing is stored.
    UpdateState = settings_.GetInt(u"Softboot", u"upkg_ready", 0);
    for (const char* combo : {"combo_codec_mode", "combo_language", "combo_photo_format", "combo_video_format"})
        if (auto* box = FindControl<QComboBox>(combo))
            HideUnsetItem(box);

    // The WeChat controls are shown for language type 0 only.
    const bool wechat = owner_->LanguageType() == 0;
    Show("ctrl_wechat", wechat);
    Show("verlay_wechat", wechat);
    ShowPage("Set_System", nullptr);
    ShowVersionPanel();
    ShowVersionTexts();
    for (const auto& [label, folder] : {std::pair{"labl_photo_path", owner_->PhotoFolder()},
                                        std::pair{"labl_video_path", owner_->VideoFolder()}}) {
        SetControlText(FindControl(label), folder);
        if (QWidget* control = FindControl(label))
            control->setToolTip(folder);
    }
    // Stored values start at -1 and items at 0: a stored 0 selects item 1, and -1 the hidden item
    // 0.
    SelectItem("combo_codec_mode", owner_->CodecMode() + 1);
    SelectItem("combo_language", owner_->LanguageType() + 1);
    SelectItem("combo_photo_format", owner_->PhotoFormat() + 1);
    // The video format is fixed: the first item is shown and the combo disabled.
    SelectItem("combo_video_format", 0);
    Enable("combo_video_format", false);
    SelectOption("Settings_System");
    SelectOption("Settings_System_SoftVersion");
}

void CSettingsWnd::ShowVersionTexts() {
    const QString version = QString::fromStdString(update_.version);
    QString title, value;
    // The red point, website line and download button appear only when an update is offered.
    const bool offered = update_.update != 0;
    Show("horlay_info_refer_website", offered);
    Show("labl_red_point", offered);
    Show("btn_download", offered);
    if (offered) {
        // Language type 2 gets a right margin of 22 pixels inside the red point's control.
        if (owner_->LanguageType() == 2)
            if (QWidget* dot = FindControl("labl_red_point"))
                dot->setContentsMargins(0, 0, 22, 0);
        SetControlText(FindControl("btn_website"), QString::fromLatin1(kSupportPageUrl));
        title = T(update_.full ? "lbl_new_install_detect" : "lbl_new_upgrade_detect") + version;
        value = "(" + T("lbl_current_version") + kAppVersion + ")";
    } else {
        // Only a check that was answered may call this version the latest.
        const char* state = update_result_ == kUpdateCheckPending ? "lbl_update_checking"
                            : update_result_ != WEB_REQUEST_OK     ? "lbl_update_check_failed"
                                                                   : "lbl_latest";
        title = T("lbl_current_version");
        // Apart from the version, which would otherwise run into the words.
        value = QString(kAppVersion) + " (" + T(state) + ")";
    }
    // The title and value each appear in two labels, which are kept the same.
    for (const char* label : {"labl_version_title", "labl_version_title_dl"})
        SetControlText(FindControl(label), title);
    for (const char* label : {"labl_version_val", "labl_version_val_dl"})
        SetControlText(FindControl(label), value);
}

// False when the notification must not go on to the base (a cancelled
// folder choice).
bool CSettingsWnd::OnClick(const QString& name) {
    // These are the only clicks that can return false, when the user cancels the folder choice.
    if (name == u"btn_set_photo_path" || name == u"btn_set_video_path")
        return ChooseFolder(name == u"btn_set_photo_path");
    // Retry takes the same way as the first try. A full update is not downloaded here but sends
    // the user to the support page.
    if (name == u"btn_download" || name == u"btn_retry_download") {
        if (update_.full)
            OpenSupportPage();
        else
            StartDownload();
    } else if (name == u"btn_download_cancel") {
        // Only asks the thread to stop. The panel changes at once, but the locked controls come
        // back only when the thread's end message reaches OnDownloadEnd.
        UpdateState = UPDATE_STATE_CANCEL;
        Show("Set_System_SoftVerion", true);
        Show("Set_System_Soft_Downloading", false);
    } else if (name == u"btn_start_upg") {
        StartUpgrade();
    } else if (name == u"btn_website" || name == u"btn_tech_support") {
        OpenSupportPage();
    } else if (name == u"btn_suggest") {
        OpenFeedback();
    } else if (name == u"btn_set_language") {
        ChangeSetting("msg_chglang_recording", "msg_chglang_normal", u"Language", u"LangType", "combo_language",
                      owner_->LanguageType());
    } else if (name == u"btn_set_codec") {
        ChangeSetting("msg_chgcodec_recording", "msg_chgcodec_normal", u"Codec", u"CodecMode", "combo_codec_mode",
                      owner_->CodecMode());
    } else if (name == u"btn_wechart") {
        OpenWeChat();
    }
    return true;
}

bool CSettingsWnd::ChooseFolder(bool photo) {
    // On cancel nothing has been changed yet. After a choice the label, the settings file and the
    // owner are updated together, so a new folder applies without a restart.
    std::u16string folder;
    const QString current = photo ? owner_->PhotoFolder() : owner_->VideoFolder();
    if (!ChooseStoragePath(&folder, current.toStdU16String(), GetHWND(),
                           T(photo ? "lbl_photo_folder" : "lbl_video_folder")))
        return false;
    const QString text = QString::fromStdU16String(folder);
    QWidget* label = FindControl(photo ? "labl_photo_path" : "labl_video_path");
    SetControlText(label, text);
    if (label)
        label->setToolTip(text);
    if (photo)
        SHELL_LOG(LOG_LEVEL_INFO, "CSettingsWnd::Notify", "g_strPhotoStoragePath = %s", to_utf8(folder).c_str());
    else
        SHELL_LOG(LOG_LEVEL_INFO, "CSettingsWnd::Notify", "g_strVideoStoragePath = %s", to_utf8(folder).c_str());
    settings_.WriteString(u"SettingInfo", photo ? u"PhotoStoragePath" : u"VideoStoragePath", folder);
    if (photo)
        owner_->SetPhotoFolder(text);
    else
        owner_->SetVideoFolder(text);
    return true;
}

void CSettingsWnd::OnItemSelect(const QString& name, int index) {
    // Choosing the item already in force does nothing, as the index equals the stored value plus
    // one.
    if (name == u"combo_language" && index != owner_->LanguageType() + 1) {
        // Posted rather than called, so that the question box opens after this notification has
        // returned; HandleCustomMessage then clicks the matching button.
        Handle()->post(WM_MSG_SIMLANGCLICK, 0, 0);
    } else if (name == u"combo_codec_mode" && index != owner_->CodecMode() + 1) {
        Handle()->post(WM_MSG_SIMCODECCLICK, 0, 0);
    } else if (name == u"combo_photo_format" && index != owner_->PhotoFormat() + 1) {
        // The photo format needs no restart and applies at once: item 2 is passed on and stored as
        // 1.
        owner_->SetPhotoFormat(index - 1);
        settings_.WriteInt(u"SettingInfo", u"PhotoFormat", index - 1);
    }
}

void CSettingsWnd::OnSelectChanged(const QString& name) {
    if (IsPageOption(name, "Settings_System")) {
        // Returning to the system tab always starts at its version sub-tab, with the panel that
        // fits the current UpdateState.
        ShowPage("Set_System", nullptr);
        ShowVersionPanel();
        SelectOption("Settings_System_SoftVersion");
    } else if (name == u"Settings_System_SoftVersion") {
        ShowVersionPanel();
        HidePanels();
        // Keeps the main tab marked while one of its sub-tabs is in use.
        SelectOption("Settings_System");
    } else if (name == u"Settings_System_Language" || name == u"Settings_System_Help") {
        // The version panels are on the same page as language and help, so they must be hidden
        // before either shows.
        for (const char* panel : kVersionPanels)
            Show(panel, false);
        HidePanels();
        Show(name == u"Settings_System_Language" ? "Set_System_Language" : "Set_System_Help", true);
        SelectOption("Settings_System");
    } else if (IsPageOption(name, "Settings_Photo")) {
        ShowPage("Set_Photo", "Set_Photo_Format_Path");
    } else if (IsPageOption(name, "Settings_Video")) {
        ShowPage("Set_Video", "Set_Video_Format_Path");
    } else if (IsPageOption(name, "Settings_Codec")) {
        ShowPage("Set_Codec", "Set_Video_Codec_Mode");
    }
}

// A language or codec change takes a restart; declining puts the item back.
void CSettingsWnd::ChangeSetting(const char* recording_key, const char* normal_key, const char16_t* section,
                                 const char16_t* key, const char* combo, int current) {
    // The question is worded differently while recording, since the restart would interrupt it.
    const std::u16string text = T(owner_->IsRecording() ? recording_key : normal_key).toStdU16String();
    const std::u16string icon = question_icon_.toStdU16String();
    if (ShowMessageWnd(GetHWND(), icon.c_str(), text.c_str(), nullptr, true) == IDOK) {
        // Written before the restart, so that the restarted program finds the new value. Item 3 is
        // stored as 2.
        settings_.WriteInt(section, key, ComboIndex(combo) - 1);
        owner_->RestartSelf(FALSE);
    } else {
        // SelectItem blocks the combo's signals, so putting the item back does not ask again.
        SelectItem(combo, current + 1);
    }
}

void CSettingsWnd::StartDownload() {
    // Locked until OnDownloadEnd, so the user can neither leave the page nor start a second
    // download. The cancel button is not in the list.
    for (const char* name : kLockedControls)
        Enable(name, false);
    // Clears what an earlier download left before a new one writes to the same path.
    ClearUpgradePackage(package_path_);
    // Set before the thread starts; otherwise a cancel left from an earlier download could still
    // stand.
    UpdateState = UPDATE_STATE_DOWNLOADING;
    Show("Set_System_SoftVerion", false);
    Show("Set_System_SoftUpgrade_DLNG", false);
    Show("Set_System_Soft_Downloading", true);
    if (auto* bar = FindControl<QProgressBar>("progres_app_download"))
        bar->setValue(0);
    SetControlText(FindControl("labl_download_percent"), "0%");

    const WindowHandlePtr window = Handle();
    // The window owns the task and the thread only borrows it, so both OnDownloadEnd and the
    // destructor join the thread before the task can be replaced or freed.
    task_ = std::make_unique<UpgradeDownloadTask>();
    // Reports are posted to the window, so controls are changed in HandleCustomMessage and not
    // from the download thread. The lambda holds its own handle pointer instead of this window.
    task_->report = [window](WPARAM w, LPARAM l) { window->post(WM_MSG_DOWNLOADPROGRESS, w, l); };
    task_->packageUrl = update_.packageUrl;
    task_->packagePath = package_path_;
    task_->fileSize = update_.fileSize;
    // A thread that cannot be started throws std::system_error. Ending as a failed download then
    // unlocks the controls and shows the retry panel.
    try {
        download_.Start([task = task_.get()] { DownloadAppUpgradeProc(task); });
    } catch (const std::system_error& e) {
        SHELL_LOG(LOG_LEVEL_ERROR, "CSettingsWnd::Notify", "Create UpgDownloadThread Failed, GLE = %d",
                  e.code().value());
        OnDownloadEnd(DOWNLOAD_FAILED);
    }
}

void CSettingsWnd::OnDownloadEnd(LPARAM end) {
    // The thread must be finished before its package is examined.
    download_.Join();
    // The returned state, not the thread's end code alone, chooses the panel; the MD5 from the
    // update record goes into that decision.
    const int state = FinishUpgradeDownload(end, package_path_, update_.md5, settings_);
    for (const char* name : kLockedControls)
        Enable(name, true);
    ShowPage("Set_System", nullptr);
    // ShowPage leaves the version panels alone, so the downloading one is hidden here.
    for (const char* panel : kVersionPanels)
        Show(panel, false);
    if (state == UPDATE_STATE_READY) {
        Show("Set_System_SoftUpgrade_DLOK", true);
    } else if (state == UPDATE_STATE_FAILED) {
        Show("Set_System_SoftUpgrade_DLNG", true);
    } else {
        // Neither ready nor failed, as after a cancel: back to the version panel with the bar at 0
        // for the next try.
        Show("Set_System_SoftVerion", true);
        if (auto* bar = FindControl<QProgressBar>("progres_app_download"))
            bar->setValue(0);
    }
}

LRESULT CSettingsWnd::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL&) {
    if (msg == WM_CLOSE) {
        Close(1);
    } else if (msg == WM_MSG_DOWNLOADPROGRESS && lparam == 0) {
        if (auto* bar = FindControl<QProgressBar>("progres_app_download"))
            bar->setValue(int(wparam));
        SetControlText(FindControl("labl_download_percent"), QString::number(int(wparam)) + "%");
    } else if (msg == WM_MSG_DOWNLOADPROGRESS) {
        OnDownloadEnd(lparam);
    } else if (msg == WM_MSG_SIMLANGCLICK || msg == WM_MSG_SIMCODECCLICK) {
        // Sends the click that the button itself would send, so OnClick has one path to
        // ChangeSetting.
        if (auto* button = FindControl<QAbstractButton>(msg == WM_MSG_SIMLANGCLICK ? "btn_set_language" : "btn_set_codec"))
            SendNotify(button, "click");
    }
    return 0;
}

bool CSettingsWnd::StartUpgradeProgram() {
    std::u16string folder;
    GetModuleDir(&folder);
    // start_process returns 0 on success. The program is looked for in the folder of this module.
    return platform::start_process(to_utf8(folder + kUpgradeProgram)) == 0;
}

void CSettingsWnd::StartUpgrade() {
    SHELL_LOG(LOG_LEVEL_INFO, "CSettingsWnd::Notify", "User Select To Startup Kestrun.exe");
    // Declining here leaves everything as it was, because nothing has been closed yet.
    if (owner_->IsRecording()) {
        const std::u16string text = T("msg_exit_recording").toStdU16String();
        const std::u16string icon = question_icon_.toStdU16String();
        if (ShowMessageWnd(GetHWND(), icon.c_str(), text.c_str(), nullptr, true) != IDOK)
            return;
    }
    // Must come before the start: std::_Exit ends the process without running destructors or exit
    // handlers, so any orderly closing has to happen here.
    owner_->PrepareClose(FALSE);
    // Only a started upgrade program may take the program's place; otherwise
    // the program ends the ordinary way, as PrepareClose already arranged.
    if (StartUpgradeProgram())
        std::_Exit(0);
    SHELL_LOG(LOG_LEVEL_ERROR, "CSettingsWnd::Notify", "Start Upgrade Program Failed");
}

// One feedback layout serves every language; its texts come from the
// language file.
void CSettingsWnd::OpenFeedback() {
    CUserSuggestWnd feedback(QStringLiteral("UserSuggestWnd.xml"));
    // If the window cannot be created the click has no effect; otherwise this returns when the
    // user closes it.
    if (feedback.Create(GetHWND(), QStringLiteral("Feedback"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE))
        feedback.ShowModal();
}

void CSettingsWnd::OpenWeChat() {
    CVistrelWeChat wechat(QStringLiteral("WeChat.xml"));
    // Centred between creation and the modal loop, since it needs an existing window and ShowModal
    // returns only at the end.
    if (wechat.Create(GetHWND(), QStringLiteral("VistrelMessage"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE)) {
        wechat.CenterWindow();
        wechat.ShowModal();
    }
}
