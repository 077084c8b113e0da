/*
 * Builds the main window, closes or restarts it, and handles upgrades. The constructor registers
 * message handlers; OnInitDialog then starts up in a fixed order: language, folders, log and
 * settings, devices, panels, device watch and at last the upgrade check. The watch and the check
 * get the window's handle and a message to report with; the check's answer arrives in
 * OnUpdateChecked. The close button and a mandatory full upgrade both go through PrepareClose,
 * which ends a recording and the dialog and gives up the single-instance lock. The destructor
 * takes things down with the main log last.
 */
#include "vistrel/shell/vistrel_dlg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "common/utf_text.h"
#include "harnet_log_files.h"
#include "platform/shell/known_folders.h"
#include "platform/shell/process.h"
#include "platform/ui/language.h"
#include "quenlo.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/camera/vistrel_video_tips.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shell_core/app_version.h"
#include "vistrel/shell/caption_bar.h"
#include "vistrel/shell/countdown.h"
#include "vistrel/shell/crash_dump.h"
#include "vistrel/shell/crashed_recordings.h"
#include "vistrel/shared/dui_message_wnd.h"
#include "vistrel/shell/frame_edges.h"
#include "vistrel/shell_ui/force_update_full_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shell/main_window_rect.h"
#include "vistrel/shell_ui/msg_box.h"
#include "vistrel/shared/os_name.h"
#include "vistrel/shell_core/png_resource.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_core/upgrade_download.h"
#include "vistrel/shell/single_instance_lock.h"
#include "vistrel/shell_ui/vistrel_bk_dlg.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"
#include "vistrel/shared/web_request.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

const QColor kBackground(23, 27, 35);
constexpr int IDB_CAMERA = 249;

// The margin is the list's own: padding on the items would shift only the
// skin's check box, and the style's own would show beside it.
const char kListStyle[] = R"(
QListWidget { background: rgb(58, 65, 79); color: rgb(225, 230, 238); border: 0; outline: 0; padding-left: 4px; }
QListWidget::item:disabled { color: rgb(98, 106, 121); }
QListWidget::indicator { width: 13px; height: 13px; border: 1px solid rgb(120, 128, 143); border-radius: 2px;
                         background: rgb(39, 46, 61); }
QListWidget::indicator:checked { background: rgb(47, 128, 237); border-color: rgb(47, 128, 237); }
QListWidget::indicator:disabled { border-color: rgb(74, 82, 98); }
)";

// Takes the numbers LangTypeOfUiLanguage gives. ReadLangType passes a stored value on unchecked,
// so a number such as 7 can arrive here and gets the English file, as 2 does.
const char* LanguageFile(int lang_type) {
    switch (lang_type) {
    case 0:
        return "lang/lan_chs.xml";
    case 1:
        return "lang/lan_cht.xml";
    case 3:
        return "lang/lan_rus.xml";
    default:
        return "lang/lan_eng.xml";
    }
}

QString ExeFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

void ShowMessage(CVistrelDlg* dlg, const char* key) {
    const std::u16string text = platform::ui::GetText(QString::fromLatin1(key)).toStdU16String();
    ShowMessageWnd(dlg->GetSafeHwnd(), nullptr, text.c_str(), nullptr, false);
}

}  // namespace

// Only the caption, the list and the countdown are made here; folders, log, devices and panels
// wait for OnInitDialog. The handlers are registered now, so they are in place before the watch or
// the upgrade check can send a message.
CVistrelDlg::CVistrelDlg(QWidget* parent)
    : CDialogBase(parent),
      caption_(new CaptionBar(QStringLiteral("Vistrel"), this)),
      list_(new QListWidget(this)),
      countdown_(std::make_unique<Countdown>()) {
    SetDlgItem(IDC_CAMERA_LIST, list_);
    RegisterCameraMessages();
    RegisterFrameMessages();
    RegisterRecordMessages();
    OnMessage(WM_MSG_UPDATECHECKED, &CVistrelDlg::OnUpdateChecked);
}

// The order matters. The watch was started on device_list_, so it stops before the list is cleaned
// up, and the list was created with log_, so it goes before that log. The preview is deleted by
// hand because Qt would delete a child widget only in the base destructor, after the logs are
// gone. A dialog that never opened has null pointers here, and deleting a null preview does
// nothing.
CVistrelDlg::~CVistrelDlg() {
    watch_.Stop();
    update_check_.Stop();
    if (device_list_) {
        JDL_Cleanup(device_list_);
        JDL_Delete(&device_list_);
    }
    // The preview's cameras and renderer write to the main log and to their
    // camera logs as they end: they go before them.
    delete preview_;
    preview_ = nullptr;
    for (const auto& entry : entries_)
        JUL_Log_Delete(&entry->log);
    // MainLog() must not hand out a log that is being deleted, so the shared pointer is cleared
    // first.
    SetMainLog(nullptr);
    JUL_Log_Delete(&log_);
}

bool CVistrelDlg::LookupKnownFolders() { return InitKnownFolders() == FOLDER_OK; }

void CVistrelDlg::InstallCrashHandler(const std::u16string& info_folder) { InitCrashHandler(info_folder); }

CVistrelPreviewDlg* CVistrelDlg::CreatePreviewHost() { return new CVistrelPreviewDlg(this); }

// A window the user took to another screen keeps to that screen's work
// area, not the primary one's.
QRect CVistrelDlg::ScreenWorkArea() const {
    const QWindow* window = isVisible() ? windowHandle() : nullptr;
    // The centre decides for a window across two screens: on two 1920-wide screens side by side,
    // one at x 1500 and 1000 wide has its centre near 1999 and belongs to the second.
    QScreen* screen = window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
    // screenAt gives null when the centre lies on no screen, as with a window dragged mostly off
    // the edge; the screen Qt ties the window to is used then.
    if (!screen && window)
        screen = window->screen();
    return (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
}

BOOL CVistrelDlg::OnInitDialog() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    lang_type_ = LangType;
    // Loaded before anything below can fail, because ShowMessage looks its text up by key in the
    // loaded language.
    platform::ui::LoadLanguage(ExeFolder() + QString::fromLatin1(LanguageFile(lang_type_)));
    QImage icon;
    if (LoadPngResource(&icon, IDB_CAMERA, "PNG"))
        setWindowIcon(QPixmap::fromImage(icon));

    if (LookupKnownFolders())
        InitFoldersAndLog();
    else
        ShowMessage(this, "lbl_invalid_syspath");
    // The settings file is opened in InitFoldersAndLog, so no setting can be read earlier. When
    // the folders were not found, the defaults given here apply.
    codec_mode_ = settings_.GetInt(u"Codec", u"CodecMode", 0);
    ReadStorageSettings();
    ReleaseCrashedRecordings(info_folder_);

    list_->setStyleSheet(QString::fromLatin1(kListStyle));
    list_->setIconSize(QSize(24, 24));
    list_->setFont(QFont(QStringLiteral("微软雅黑"), 10));

    device_list_ = JDL_Create(log_);
    // A list that was created but did not start is deleted at once, without the JDL_Cleanup the
    // destructor gives a started one.
    if (device_list_ && JDL_Startup(device_list_) != JDL_OK)
        JDL_Delete(&device_list_);
    // Comes before CreateChildPanels, which chooses between the camera list and the tips by
    // whether entries_ is empty.
    ScanDevices();

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Vistrel Camera"));
    const QRect area = ScreenWorkArea();
    const WindowRect rect = MainWindowRect(area.x(), area.y(), area.width(), area.height());
    CreateChildPanels();
    // record_ exists only once CreateChildPanels has run.
    record_->LoadAudioDevices(device_list_);
    watch_.Start(device_list_, Handle(), WM_MSG_RELAYOUT);
    setGeometry(rect.x, rect.y, rect.width, rect.height);
    min_width_ = rect.min_width;
    min_height_ = rect.min_height;
    PublishSizeHints();

    // Left to the end because it may end the process for the installer. A missing upkg_ready reads
    // as 0, and then only the check starts.
    CheckNewVersionProc(update_info_, settings_.GetInt(u"Softboot", u"upkg_ready", 0));
    return TRUE;
}

// Each step needs the one before: the log lies in the info folder, the SHELL_LOG lines need the
// main log set, and the settings need both folders before the version can be written. Runs only
// when the known folders were found; otherwise info_folder_ and storage_folder_ stay empty.
void CVistrelDlg::InitFoldersAndLog() {
    GetAppInfoPath(&info_folder_);
    log_ = JUL_Log_Create((info_folder_ + u"MainAppLog.log").c_str(), 15, 1);
    SetMainLog(log_);
    std::string os_name;
    os_type_ = GetOsName(&os_name);
    SHELL_LOG(LOG_LEVEL_INFO, "CVistrelDlg::OnInitDialog",
              "Vistrel Camera Started Normally, CurrentAppVer = %s, OsName:%s, OsType = %d", kAppVersion,
              os_name.c_str(), os_type_);
    GetDefaultStoragePath(&storage_folder_);
    SHELL_LOG(LOG_LEVEL_INFO, "CVistrelDlg::OnInitDialog", "AppInfoPath = %s, AppDocPath = %s",
              to_utf8(info_folder_).c_str(), to_utf8(storage_folder_).c_str());
    std::u16string exe_folder;
    GetModuleDir(&exe_folder);
    settings_.Init(exe_folder, info_folder_, u"config.ini");
    settings_.WriteString(u"SoftVersion", u"CurrentVersion", to_utf16(kAppVersion));
    InstallCrashHandler(info_folder_);
}

// A missing key and an empty stored value both fall back to the default storage folder. The
// message appears only when that is empty too, and the result is then an empty string. Without
// known folders the user therefore sees lbl_invalid_syspath first, then one message for photos and
// one for videos.
QString CVistrelDlg::FolderSetting(const char16_t* key, const char* missing_text) {
    QString folder = QString::fromStdU16String(settings_.GetString(u"SettingInfo", key, u""));
    if (!folder.isEmpty())
        return folder;
    if (storage_folder_.empty())
        ShowMessage(this, missing_text);
    return QString::fromStdU16String(storage_folder_);
}

void CVistrelDlg::ReadStorageSettings() {
    photo_folder_ = FolderSetting(u"PhotoStoragePath", "lbl_need_photo_location");
    video_folder_ = FolderSetting(u"VideoStoragePath", "lbl_need_video_location");
    photo_format_ = settings_.GetInt(u"SettingInfo", u"PhotoFormat", -1);
    // -1 stands for no choice, whether the key is missing or holds it, and becomes format 0.
    if (photo_format_ == -1)
        photo_format_ = 0;
}

// The panels are children of the dialog, which owns them through Qt. Their controls start
// disabled, since no camera is open yet.
void CVistrelDlg::CreateChildPanels() {
    tips_ = new CVistrelVideoTips(this);
    tips_->Create(this);
    tabs_ = new CVistrelOptTab(this);
    // A closed tab's camera runs on; a click on its name, selected or not,
    // brings the page back.
    connect(tabs_, &QTabWidget::tabCloseRequested, list_, &QListWidget::clearSelection);
    bk_ = new CVistrelBkDlg(this);
    bk_->Create(this);
    record_ = new CVistrelRecord(this);
    record_->Create(this);
    record_->EnableControls(false, false, false, false);
    grab_ = new CVistrelGrabDlg(this);
    grab_->Create(this);
    grab_->EnableControls(false, false, false);
    show_ = new CVistrelShowDlg(this);
    show_->Create(this);
    show_->EnableLayoutButtons(false, false, false);
    show_->SelectLayoutButton(0, true);
    preview_ = CreatePreviewHost();
    preview_->Create(this);
    // No camera is open yet: the background panel stands where the options go.
    tabs_->hide();
    // Exactly one of the two shows: the list when a camera was found, the tips when none was.
    const bool any = !entries_.empty();
    list_->setVisible(any);
    tips_->setVisible(!any);
    for (QWidget* panel : std::initializer_list<QWidget*>{bk_, record_, grab_, show_, preview_})
        panel->show();
}

void CVistrelDlg::ShowAndRaise() {
    // raise and activateWindow alone would leave a minimised window minimised. A maximised window
    // also comes back at its normal size.
    showNormal();
    raise();
    activateWindow();
}

// The base class's reject is not called: PrepareClose ends the dialog itself, or leaves it open
// when the user chooses to stay.
void CVistrelDlg::reject() { PrepareClose(TRUE); }

int CVistrelDlg::PrepareClose(BOOL ask) {
    watch_.Stop();
    update_check_.Cancel();
    if (preview_ && preview_->IsRecording()) {
        // With ask FALSE there is no question and a running recording is simply ended.
        if (ask && ShowMsgBox(GetSafeHwnd(), nullptr, IDS_RECORDING_EXIT, IDS_TIPS, 1) != IDOK)
            return 1;
        // Done while the dialog and its preview still exist, before EndDialog lets DoModal return
        // and the dialog be destroyed.
        EndRecord();
    }
    EndDialog(IDOK);
    ReleaseSingleInstance();
    return 0;
}

void CVistrelDlg::RestartSelf(BOOL ask) {
    PrepareClose(ask);
    const std::string path = platform::module_path();
    JUL_Log_PrintA(MainLog(), LOG_LEVEL_INFO, "[%s--%dCall CreateProcess To Restart:%s", "CVistrelDlg::RestartSelf",
                   __LINE__, path.c_str());
    // The new start takes this process's place, so the terminal, the process
    // id and whoever waits for the exit code stay the user's; what the logs
    // still buffer goes to their files first.
    JUL_Log_FlushAll();
    // Returns only on failure. On success no destructor of this run is called, which is why the
    // logs had to be flushed by hand.
    const int error = platform::replace_process(path);
    // The dialog has ended already: the program ends normally.
    JUL_Log_PrintA(MainLog(), LOG_LEVEL_ERROR, "[%s--%dCreateProcess Failed, strAppFullName = %s, GLE = %d]",
                   "CVistrelDlg::RestartSelf", __LINE__, path.c_str(), error);
}

// Three ways through: a ready, intact package starts the installer and ends the process; a ready
// state with a missing or damaged package is logged and reset; any other state but none is reset
// silently. Unless the process ended, the upgrade check starts afterwards.
void CVistrelDlg::CheckNewVersionProc(UpdateInfo& info, int upkg_ready) {
    // The name is appended directly, so info_folder_ has to end with its separator, as it does for
    // the log file.
    const std::u16string package = info_folder_ + kUpgradePackageName;
    if (upkg_ready == UPDATE_STATE_READY && UpgradePackageReady(package, settings_)) {
        SHELL_LOG(LOG_LEVEL_INFO, "CVistrelDlg::CheckNewVersionProc",
                  "App Upgrade Is Ready,Now Kestrun.exe Will be Executed");
        ReleaseSingleInstance();
        if (platform::start_process((ExeFolder() + QStringLiteral("kestrun")).toStdString()) == 0)
            TerminateSelf(0);
        // An installer that cannot start would end every later start at
        // once: mark the upgrade failed and run on as the only copy.
        SHELL_LOG(LOG_LEVEL_ERROR, "CVistrelDlg::CheckNewVersionProc", "Kestrun Could Not Be Started");
        RetakeSingleInstance();
        // Any state but ready keeps the next start from trying the installer again.
        settings_.WriteInt(u"Softboot", u"upkg_ready", UPDATE_STATE_FAILED);
    } else if (upkg_ready != UPDATE_STATE_NONE) {
        // The installer only ever gets the package its download checked.
        if (upkg_ready == UPDATE_STATE_READY)
            SHELL_LOG(LOG_LEVEL_ERROR, "CVistrelDlg::CheckNewVersionProc",
                      "App Upgrade Package Missing Or Damaged, fileName = %s", to_utf8(package).c_str());
        settings_.WriteInt(u"Softboot", u"upkg_ready", UPDATE_STATE_NONE);
    }
    // info is only cleared here. OnUpdateChecked writes the answer to update_info_, the object
    // OnInitDialog passes in, and update_result_ stays pending until then.
    info = UpdateInfo();
    update_result_ = kUpdateCheckPending;
    update_check_.Start(ServiceUrl(kUpdateCheckPath), Handle(), WM_MSG_UPDATECHECKED);
}

LRESULT CVistrelDlg::OnUpdateChecked(WPARAM, LPARAM) {
    // A message that finds no answer to take leaves the caption, the result and the stored info as
    // they were.
    if (!update_check_.TakeAnswer(&update_result_, &update_info_))
        return 0;
    caption_->SetUpdateAvailable(update_info_.update);
    if (settings_wnd_)
        settings_wnd_->ShowUpdateCheck(update_info_, update_result_);
    // All three flags are needed. A reply with update 1, force 1 and full 0 only marks the caption
    // and, if it is open, the settings window.
    if (update_info_.update && update_info_.force && update_info_.full) {
        CForceUpdateFullWnd notice(QStringLiteral("ForceUpdateFullWindow.xml"),
                                   QString::fromStdString(update_info_.version));
        // If the notice cannot be created it is skipped, but the close below is queued all the
        // same. Queuing lets this handler return before the dialog ends, and with the dialog as
        // context Qt drops the call if the dialog is destroyed first.
        if (notice.Create(GetSafeHwnd(), QStringLiteral("Upgrade"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE))
            notice.ShowModal();
        // This version may not run on: the close path ends the program.
        QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
    }
    return 0;
}
