// The main dialog's camera commands: opening and closing cameras from the
// camera list, their option tabs, and the private messages that name a
// camera.
#include <QListWidgetItem>
#include <QTabBar>

#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/shell/countdown.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_ui/msg_box.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_ui/purchase_channel.h"
#include "vistrel/shell_ui/vistrel_bk_dlg.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/shell_ui/vistrel_opt_tab.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

const QColor kTabText(157, 163, 176);

UINT OpenErrorText(int code) {
    // A busy device is not the four-camera limit: it gets the open error.
    return code == CAMERA_ERR_FOUR_CAMERAS ? IDS_FOUR_CAMERAS : IDS_OPEN_ERROR;
}

}  // namespace

CameraEntry* CVistrelDlg::FindEntryByPath(const std::u16string& path) const {
    for (const auto& entry : entries_)
        if (entry->path == path)
            return entry.get();
    return nullptr;
}

CameraEntry* CVistrelDlg::FindEntryById(int id) const {
    for (const auto& entry : entries_)
        if (entry->id == id)
            return entry.get();
    return nullptr;
}

CameraEntry* CVistrelDlg::FindEntryByTab(int tab) const {
    for (const auto& entry : entries_)
        if (entry->open && entry->page && tab-- == 0)
            return entry.get();
    return nullptr;
}

int CVistrelDlg::ShowBox(const std::u16string& text) {
    ++modal_depth_;
    // Over the settings window while it is open: the user looks at it.
    HWND owner = settings_wnd_ && settings_wnd_->GetHWND() ? settings_wnd_->GetHWND() : GetSafeHwnd();
    const int result = ShowMsgBoxEx(owner, nullptr, text, IDS_TIPS, 0);
    --modal_depth_;
    RunAfterBox();
    return result;
}

// The code that showed the box may still hold an entry, a tab or the list:
// cameras are closed only once every box has returned.
bool CVistrelDlg::DeferWhileBoxShown(std::function<void()> act) {
    if (modal_depth_ == 0)
        return false;
    after_box_.push_back(std::move(act));
    return true;
}

// Closes requested while a box was up, in the order they came, then the
// last device list that came meanwhile. A close that shows its own box
// leaves the rest to that box's return.
void CVistrelDlg::RunAfterBox() {
    while (modal_depth_ == 0 && !after_box_.empty()) {
        const std::function<void()> act = std::move(after_box_.front());
        after_box_.pop_front();
        act();
    }
    if (modal_depth_ == 0 && pending_devices_)
        OnDevicesChanged(WPARAM(pending_devices_.release()), 0);
}

// Shown once the handler that asks for it has returned, so that the sender
// of the message it handles is not held up by the box.
void CVistrelDlg::MsgBoxThreadProc() {
    QMetaObject::invokeMethod(this, [this] { ShowBox(LoadLangString(IDS_OPEN_ERROR, LangType)); },
                              Qt::QueuedConnection);
}

void CVistrelDlg::OnCameraItemChanged(QListWidgetItem* item) {
    if (refreshing_list_)
        return;
    const std::u16string path = item->data(Qt::UserRole).toString().toStdU16String();
    const bool checked = item->checkState() == Qt::Checked;
    // The list is rebuilt afterwards, which deletes this item: leave its
    // signal first.
    QMetaObject::invokeMethod(this, [this, path, checked] { OnCameraChecked(path, checked); }, Qt::QueuedConnection);
}

void CVistrelDlg::OnCameraChecked(const std::u16string& path, bool checked) {
    if (checked) {
        if (open_count_ >= kMaxOpen) {
            ShowBox(LoadLangString(IDS_FOUR_CAMERAS, LangType));
            RefreshCameraList();
            return;
        }
        OpenCamera(path);
    } else {
        CloseCamera(path);
    }
    list_->clearSelection();
    RefreshCameraList();
}

// The selected row, not the current one: a row stays current after its
// selection is cleared.
void CVistrelDlg::OnCameraSelected() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty() || selected.front()->checkState() != Qt::Checked)
        return;
    CameraEntry* entry = FindEntryByPath(selected.front()->data(Qt::UserRole).toString().toStdU16String());
    if (entry && entry->page)
        ShowPage(*entry);
}

int CVistrelDlg::OpenCamera(const std::u16string& path) {
    int result = open_count_ >= kMaxOpen ? CAMERA_ERR_FOUR_CAMERAS : CAMERA_OK;
    CameraEntry* entry = result == CAMERA_OK ? FindEntryByPath(path) : nullptr;
    if (result == CAMERA_OK)
        result = entry ? StartCamera(*entry) : CAMERA_ERR_FAILED;
    if (result == CAMERA_OK)
        return result;
    ShowBox(LoadLangString(OpenErrorText(result), LangType));
    if (open_count_ == 0)
        bk_->show();
    return result;
}

int CVistrelDlg::StartCamera(CameraEntry& entry) {
    const int format = entry.default_format;
    const DeviceModes& all = entry.modes;
    const ModeList& modes = format == 1 ? all.mjpeg : all.yuy2;
    const size_t index = format == 1 ? ChooseMode(modes, all.mjpeg_first_width, all.mjpeg_first_height)
                                     : ChooseMode(modes, all.yuy2_first_width, all.yuy2_first_height);
    // No mode at all, or every mode too large to open.
    if (index >= modes.size())
        return CAMERA_ERR_FAILED;
    const device_resolution& mode = modes[index];
    if (preview_->GetViewCount() == 0) {
        main_width_ = mode.width;
        main_height_ = mode.height;
        Relayout(main_width_, main_height_);
        update();
    }
    const int result = preview_->OpenDev(entry, entry.id, all.mjpeg.empty() ? 2 : 1, mode.width, mode.height,
                                         mode.max_fps, codec_mode_ == 0);
    if (result == CAMERA_OK)
        AddOpenCamera(entry, int(index));
    return result;
}

void CVistrelDlg::AddOpenCamera(CameraEntry& entry, int mode_index) {
    bk_->hide();
    tabs_->show();
    record_->EnableControls(true, true, true, true);
    grab_->EnableControls(true, true, false);
    entry.open = true;
    auto* page = new CVistrelOptDlg(tabs_);
    page->Create(tabs_);
    page->InitForCamera(entry.id, entry.name, entry.modes.mjpeg.empty() ? 2 : 1, entry.modes.mjpeg, entry.modes.yuy2,
                        mode_index,
                        entry.focus, entry.exposure, entry.white_balance, entry.autofocus,
                        preview_->IsGLLabel(entry.id));
    entry.page = page;
    EnablePages();
    ShowPage(entry);
    selected_camera_ = entry.id;
    ++open_count_;
    FollowOpenCount();
    // Side by side has no place for a third camera: the tiled preview turns
    // to quadrants.
    if (open_count_ >= 3 && preview_->GetLayoutMode() != LayoutPip) {
        preview_->ArrangeViews(LayoutQuad);
        show_->SelectLayoutButton(LayoutQuad, true);
    }
}

int CVistrelDlg::CloseCamera(const std::u16string& path) {
    CameraEntry* entry = FindEntryByPath(path);
    if (!entry || !entry->open)
        return CAMERA_OK;
    const int result = preview_->CloseDev(path);
    if (result != CAMERA_OK)
        return result;
    ForgetOpenCamera(*entry);
    if (open_count_ == 0)
        preview_->CloseDev(u"");
    update();
    return CAMERA_OK;
}

int CVistrelDlg::TabOf(const CameraEntry& entry) const {
    return entry.page ? tabs_->indexOf(entry.page) : -1;
}

// Activates the camera's tab, first putting it back when the user closed
// it: the tabs stay in camera-id order.
void CVistrelDlg::ShowPage(CameraEntry& entry) {
    int tab = TabOf(entry);
    if (tab < 0) {
        tab = 0;
        for (const auto& other : entries_)
            if (other->id < entry.id && TabOf(*other) >= 0)
                ++tab;
        tabs_->insertTab(tab, entry.page, QString::number(entry.id));
        tabs_->tabBar()->setTabTextColor(tab, kTabText);
    }
    tabs_->setCurrentIndex(tab);
}

// The entry's view is closed: its page goes and the panels follow the
// number of open cameras.
void CVistrelDlg::ForgetOpenCamera(CameraEntry& entry) {
    tabs_->setCurrentIndex(0);
    if (const int tab = TabOf(entry); tab >= 0)
        tabs_->removeTab(tab);
    delete entry.page;
    entry.page = nullptr;
    entry.open = false;
    --open_count_;
    FollowOpenCount();
}

void CVistrelDlg::FollowOpenCount() {
    switch (open_count_) {
    case 0:
    case 1:
        preview_->ArrangeViews(LayoutPip);
        show_->EnableLayoutButtons(open_count_ == 1, false, false);
        show_->SelectLayoutButton(0, true);
        break;
    case 2:
        show_->EnableLayoutButtons(true, true, true);
        break;
    default:
        show_->EnableLayoutButtons(true, false, true);
        break;
    }
    if (open_count_ > 0)
        return;
    record_->EnableControls(false, false, false, false);
    grab_->EnableControls(false, false, false);
    bk_->show();
    tabs_->hide();
    main_width_ = main_height_ = 0;
    // No aspect to keep: the preview takes the whole area again, and the
    // window manager no longer holds the window to the camera's aspect.
    Relayout(0, 0);
    OnSize(0, width(), height());
}

// wParam: the removed camera's tab as the hot-plug watch counts tabs, the
// camera's place among the open cameras in camera order. The user may have
// closed tabs since, so the tab is found by its camera's page; the camera
// keeps the page.
LRESULT CVistrelDlg::OnDeviceRemoved(WPARAM wparam, LPARAM) {
    if (const CameraEntry* entry = FindEntryByTab(int(wparam)))
        if (const int tab = TabOf(*entry); tab >= 0)
            tabs_->removeTab(tab);
    return 0;
}

// wParam: the device path to close, which this handler frees.
LRESULT CVistrelDlg::OnCloseCameraMsg(WPARAM wparam, LPARAM) {
    const std::unique_ptr<std::u16string> path(reinterpret_cast<std::u16string*>(wparam));
    if (!path)
        return 0;
    auto close = [this, path = *path] {
        CloseCamera(path);
        RefreshCameraList();
    };
    if (!DeferWhileBoxShown(close))
        close();
    return 0;
}

LRESULT CVistrelDlg::OnSelectCamera(WPARAM wparam, LPARAM) {
    if (wparam == 0) {
        tabs_->setCurrentIndex(0);
    } else if (CameraEntry* entry = FindEntryById(int(wparam)); entry && entry->open && entry->page) {
        // The photo request takes this camera: its page is the one shown.
        ShowPage(*entry);
        selected_camera_ = entry->id;
    }
    return 0;
}

LRESULT CVistrelDlg::OnRecordSize(WPARAM wparam, LPARAM lparam) {
    show_->SetFileSize(int64_t((uint64_t(uint32_t(wparam)) << 32) | uint32_t(lparam)));
    return 0;
}

// A countdown under way keeps its panel state.
LRESULT CVistrelDlg::OnFirstFrame(WPARAM, LPARAM) {
    if (!countdown_->Running())
        grab_->EnableControls(true, true, false);
    else if (record_after_countdown_)
        grab_->EnableControls(false, true, true);
    else
        grab_->EnableControls(true, false, false);
    return 0;
}

LRESULT CVistrelDlg::OnVideoFrameErr(WPARAM wparam, LPARAM lparam) {
    if (DeferWhileBoxShown([this, wparam, lparam] { OnVideoFrameErr(wparam, lparam); }))
        return 0;
    CameraEntry* entry = FindEntryById(int(wparam));
    if (!entry)
        return 0;
    const std::u16string text = entry->name + u" " + LoadLangString(IDS_VIDEO_EXCEPTION, LangType);
    if (preview_->IsRecording())
        EndRecord();
    CloseCamera(entry->path);
    RefreshCameraList();
    ShowBox(text);
    return 0;
}

LRESULT CVistrelDlg::OnPurchaseChannel(WPARAM, LPARAM) {
    if (settings_.GetInt(u"SettingInfo", u"UpdateTrainning", 0) == 0)
        ShowPurchaseChannel();
    return 0;
}

// One layout serves every language: its texts come from the language file.
void CVistrelDlg::ShowPurchaseChannel() {
    CPurchaseChannel questionnaire(QStringLiteral("PurchaseChannel.xml"), settings_);
    if (!questionnaire.Create(GetSafeHwnd(), QStringLiteral("PurchaseChannel"), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE))
        return;
    questionnaire.CenterWindow();
    questionnaire.ShowModal();
}

void CVistrelDlg::RegisterCameraMessages() {
    OnMessage(WM_MSG_RELAYOUT, &CVistrelDlg::OnDevicesChanged);
    OnMessage(WM_MSG_DEVICEREMOVED, &CVistrelDlg::OnDeviceRemoved);
    OnMessage(WM_MSG_DESTROYVIEW, &CVistrelDlg::OnCloseCameraMsg);
    OnMessage(WM_MSG_SELECTCAMERA, &CVistrelDlg::OnSelectCamera);
    OnMessage(WM_MSG_RECORDSIZE, &CVistrelDlg::OnRecordSize);
    OnMessage(WM_MSG_FIRSTFRAME, &CVistrelDlg::OnFirstFrame);
    OnMessage(WM_MSG_VIDEOFRAMEERR, &CVistrelDlg::OnVideoFrameErr);
    OnMessage(WM_MSG_PURCHASECHANNEL, &CVistrelDlg::OnPurchaseChannel);
    RegisterWaterMarkMessages();
    RegisterControlMessages();
    connect(list_, &QListWidget::itemChanged, this, &CVistrelDlg::OnCameraItemChanged);
    connect(list_, &QListWidget::itemSelectionChanged, this, &CVistrelDlg::OnCameraSelected);
}
