// The main window: camera list, option tabs, audio and capture panels, the
// recording indicator and the preview host, under its own caption.
#pragma once
#include <QListWidget>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harnet.h"
#include "platform/ui/dialog.h"
#include "vistrel/camera/camera_entry.h"
#include "vistrel/shell/device_watch.h"
#include "vistrel/shell_core/aspect_places.h"
#include "vistrel/shell_core/frame_sizing.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shell_ui/settings_wnd.h"
#include "vistrel/shell_core/update_check.h"

class CaptionBar;
class FrameEdges;
class Countdown;
class CVistrelBkDlg;
class CVistrelGrabDlg;
class CVistrelOptTab;
class CVistrelPreviewDlg;
class CVistrelRecord;
class CVistrelShowDlg;
class CVistrelVideoTips;

class CVistrelDlg : public platform::ui::CDialogBase, public SettingsOwner {
public:
    static constexpr int IDD = 101;
    static constexpr int IDC_CAMERA_LIST = 1008;
    static constexpr int IDC_OPTION_TABS = 1013;
    static constexpr int kMaxOpen = 4;  // cameras open at once
    static constexpr int kCameraItemHeight = 32;

    explicit CVistrelDlg(QWidget* parent = nullptr);
    ~CVistrelDlg() override;

    // What a second start asks of the running copy.
    void ShowAndRaise();

    // upkg_ready 3 with its checked package still in place starts the
    // upgrade installer and ends the program; any other non-zero value is
    // reset to 0. Then the upgrade check starts on its own thread: info is
    // cleared and filled when the answer comes (WM_MSG_UPDATECHECKED).
    void CheckNewVersionProc(UpdateInfo& info, int upkg_ready);
    // RestartSelf ends this copy and starts the executable anew in the same
    // process (after a language or codec change). PrepareClose gives 0 when the program may
    // end (the dialog is ended), 1 when the user chose to stay.

    // 0 or a CCameraErr code; a failure is shown in a message box.
    int OpenCamera(const std::u16string& path);
    // 0, or the preview host's code with the camera left open.
    int CloseCamera(const std::u16string& path);
    // The open-error box, shown after the current message handler returns
    // (a failed resolution change).
    void MsgBoxThreadProc();

    // Fits the window, or the preview of a maximised window, to an aspect.
    void Relayout(int aspect_width, int aspect_height);
    // The caption's settings button: the settings window, modally.
    void OpenSettings();
    CSettingsWnd* OpenSettingsWindow() const { return settings_wnd_; }
    CaptionBar* Caption() const { return caption_; }
    FrameEdges* Edges() const { return edges_.get(); }
    // The smallest the window is resized to.
    QSize MinimumSize() const { return QSize(min_width_, min_height_); }

    // What the settings window reads and changes.
    QString PhotoFolder() const override { return photo_folder_; }
    void SetPhotoFolder(const QString& folder) override { photo_folder_ = folder; }
    QString VideoFolder() const override { return video_folder_; }
    void SetVideoFolder(const QString& folder) override { video_folder_ = folder; }
    int PhotoFormat() const override { return photo_format_; }
    void SetPhotoFormat(int format) override { photo_format_ = format; }
    int CodecMode() const override { return codec_mode_; }
    int LanguageType() const override { return lang_type_; }
    bool IsRecording() const override;
    int PrepareClose(BOOL ask) override;
    void RestartSelf(BOOL ask) override;

    const std::vector<std::unique_ptr<CameraEntry>>& Entries() const { return entries_; }
    CVistrelOptTab* OptionTabs() const { return tabs_; }
    CVistrelShowDlg* RecordingIndicator() const { return show_; }
    CVistrelBkDlg* BackgroundPanel() const { return bk_; }
    int OpenCount() const { return open_count_; }
    // The camera a photo request takes.
    int SelectedCamera() const { return selected_camera_; }
    QListWidget* CameraList() const { return list_; }
    CVistrelPreviewDlg* PreviewHost() const { return preview_; }
    bool DeviceWatchRunning() const { return watch_.Running(); }
    DeviceWatch& HotPlugWatch() { return watch_; }
    CVistrelGrabDlg* CapturePanel() const { return grab_; }
    CVistrelRecord* AudioPanel() const { return record_; }
    Countdown& CountdownState() const { return *countdown_; }

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;
    // WM_CLOSE: the caption's close button.
    void reject() override;
    void keyPressEvent(QKeyEvent* e) override;
    // The window system's own close requests (Alt+F4) are not the caption's.
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Every move or resize, the program's own or the user's by whatever means.
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    // Test seams: the known-folder lookup, the crash handler (which a test
    // process must not take over), the preview host and the primary screen's
    // work area (a test gives screens of other sizes).
    virtual bool LookupKnownFolders();
    virtual void InstallCrashHandler(const std::u16string& info_folder);
    virtual CVistrelPreviewDlg* CreatePreviewHost();
    // The work area of the screen the window is on; the primary screen's
    // until the window shows.
    virtual QRect ScreenWorkArea() const;
    // The purchase questionnaire, once the setting allows it.
    virtual void ShowPurchaseChannel();
    LRESULT OnRecordSize(WPARAM wparam, LPARAM lparam);

private:
    void InitFoldersAndLog();
    void ReadStorageSettings();
    QString FolderSetting(const char16_t* key, const char* missing_text);
    void CreateChildPanels();

    void RegisterRecordMessages();
    void BeginRecord(const QString& folder);
    void EndRecord();
    void CapturePanelIdle();
    bool CountdownWanted() const;
    void RunCountdown(bool record);
    void CancelCountdown();
    void CountdownEnded();
    void ShowRecordResBox();
    LRESULT OnRecordMsg(WPARAM wparam, LPARAM lparam);
    LRESULT OnGrabMsg(WPARAM wparam, LPARAM lparam);
    LRESULT OnRequestGrab(WPARAM wparam, LPARAM lparam);
    LRESULT OnAudioErr(WPARAM wparam, LPARAM lparam);

    int ScanDevices();
    void AddEntry(const ListedDevice& device, bool hide_yuy2);
    void AddListItem(const CameraEntry& entry, bool checked, bool enabled);
    void RefreshCameraList();
    void RemoveVanished(CameraEntry& entry);
    CameraEntry* FindEntryByPath(const std::u16string& path) const;
    CameraEntry* FindEntryById(int id) const;
    // The open camera at that place among the open cameras, in camera order.
    CameraEntry* FindEntryByTab(int tab) const;

    void RegisterCameraMessages();
    void RegisterFrameMessages();
    void PlaceChildren(int cx, int cy, const FrameRect& preview);
    // Moves and resizes the window for the preview's aspect.
    void PlaceWindow(const FrameRect& place);
    // Brings a restored window moved past the work area back onto it.
    void KeepOnWorkArea();
    // The smallest window of the present aspect.
    QSize LeastSize() const;
    // That size and the aspect, to the window manager.
    void PublishSizeHints();
    void CentreCountdown();
    FrameRect WorkArea() const;
    QRect SizingRule(SizingEdge edge, const QRect& dragged) const;
    LRESULT OnSetLayout(WPARAM wparam, LPARAM lparam);
    LRESULT OnSetAspect(WPARAM wparam, LPARAM lparam);
    LRESULT OnResetScale(WPARAM wparam, LPARAM lparam);
    LRESULT OnViewsChanged(WPARAM wparam, LPARAM lparam);
    // Which cameras' options pages take changes, by the layout and the main
    // camera.
    void EnablePages();
    int ShowBox(const std::u16string& text);
    bool DeferWhileBoxShown(std::function<void()> act);
    void RunAfterBox();
    void OnCameraItemChanged(QListWidgetItem* item);
    void OnCameraChecked(const std::u16string& path, bool checked);
    void OnCameraSelected();
    int StartCamera(CameraEntry& entry);
    void AddOpenCamera(CameraEntry& entry, int mode_index);
    int TabOf(const CameraEntry& entry) const;
    void ShowPage(CameraEntry& entry);
    void ForgetOpenCamera(CameraEntry& entry);
    void FollowOpenCount();

    LRESULT OnDevicesChanged(WPARAM wparam, LPARAM lparam);
    LRESULT OnDeviceRemoved(WPARAM wparam, LPARAM lparam);
    LRESULT OnCloseCameraMsg(WPARAM wparam, LPARAM lparam);
    LRESULT OnSelectCamera(WPARAM wparam, LPARAM lparam);
    LRESULT OnFirstFrame(WPARAM wparam, LPARAM lparam);
    LRESULT OnVideoFrameErr(WPARAM wparam, LPARAM lparam);
    LRESULT OnPurchaseChannel(WPARAM wparam, LPARAM lparam);
    LRESULT OnUpdateChecked(WPARAM wparam, LPARAM lparam);
    void RegisterWaterMarkMessages();
    LRESULT OnWaterMark(WPARAM wparam, LPARAM lparam);
    LRESULT OnWaterMarkEnable(WPARAM wparam, LPARAM lparam);
    LRESULT OnWaterMarkApply(WPARAM wparam, LPARAM lparam);
    LRESULT OnWaterMarkRemove(WPARAM wparam, LPARAM lparam);
    LRESULT OnWaterMarkState(WPARAM wparam, LPARAM lparam);

    void RegisterControlMessages();
    LRESULT OnChangeRes(WPARAM wparam, LPARAM lparam);
    LRESULT OnSetProValue(WPARAM wparam, LPARAM lparam);
    LRESULT OnRotate(WPARAM wparam, LPARAM lparam);
    LRESULT OnSetEffect(WPARAM wparam, LPARAM lparam);
    LRESULT OnMirror(WPARAM wparam, LPARAM lparam);
    LRESULT OnDeviceInstruct(WPARAM wparam, LPARAM lparam);
    LRESULT OnFps(WPARAM wparam, LPARAM lparam);
    LRESULT OnAudioEnable(WPARAM wparam, LPARAM lparam);

    CaptionBar* caption_;
    std::unique_ptr<FrameEdges> edges_;
    QListWidget* list_;
    CVistrelVideoTips* tips_ = nullptr;
    CVistrelOptTab* tabs_ = nullptr;
    CVistrelBkDlg* bk_ = nullptr;
    CVistrelRecord* record_ = nullptr;
    CVistrelGrabDlg* grab_ = nullptr;
    CVistrelShowDlg* show_ = nullptr;
    CVistrelPreviewDlg* preview_ = nullptr;
    std::unique_ptr<Countdown> countdown_;
    bool record_after_countdown_ = false;

    CIniFile settings_;
    JUL_LOG log_ = nullptr;
    void* device_list_ = nullptr;
    std::vector<std::unique_ptr<CameraEntry>> entries_;
    DeviceWatch watch_;
    std::atomic<int> questionnaire_posted_{0};
    int open_count_ = 0;
    int selected_camera_ = 0;  // the camera whose tab was last selected
    int main_width_ = 0;
    int main_height_ = 0;
    bool refreshing_list_ = false;
    int modal_depth_ = 0;
    std::unique_ptr<DeviceList> pending_devices_;  // came while a message box was up
    std::deque<std::function<void()>> after_box_;  // closes asked for meanwhile
    UpdateInfo update_info_;
    int update_result_ = kUpdateCheckPending;
    UpdateCheckThread update_check_;

    int lang_type_ = 2;
    int codec_mode_ = 0;
    bool audio_enabled_ = true;
    int photo_format_ = 0;
    int os_type_ = 0;
    std::u16string info_folder_;
    std::u16string storage_folder_;
    QString photo_folder_;
    QString video_folder_;
    int aspect_width_ = 0;
    int aspect_height_ = 0;
    CSettingsWnd* settings_wnd_ = nullptr;  // while it is shown
    int min_width_ = 0;
    int min_height_ = 0;
    AspectPlaces aspect_places_;
};
