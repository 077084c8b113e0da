// The main dialog's camera entries, its camera list and the hot-plug work
// done on its thread.
#include <QListWidgetItem>

#include "common/utf_text.h"
#include "quenlo.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_video_tips.h"
#include "vistrel/camera/camera_op_guard.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shell_core/png_resource.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell/vistrel_dlg.h"

namespace {

constexpr int IDB_CAMERA = 249;

// Loaded on the first call and then shared by the list's items. A failed load is kept as well: the
// items then have an empty icon.
const QIcon& ItemIcon() {
    static const QIcon icon = [] {
        QImage image;
        return LoadPngResource(&image, IDB_CAMERA, "PNG") ? QIcon(QPixmap::fromImage(image)) : QIcon();
    }();
    return icon;
}

bool Listed(const DeviceList& devices, const std::u16string& path) {
    for (const ListedDevice& device : devices)
        if (device.path == path)
            return true;
    return false;
}

}  // namespace

// Adds an entry for each device without looking for an existing one, so it is meant for an empty
// entries_; a second scan would list the cameras twice. Later arrivals go through
// OnDevicesChanged, which matches by path.
int CVistrelDlg::ScanDevices() {
    if (!device_list_)
        return 0;
    DeviceList devices;
    const int result = ListVideoDevices(device_list_, &devices);
    if (result != JDL_OK)
        return result;
    for (const ListedDevice& device : devices) {
        if (IsQuestionnaireModel(device.path)) {
            int expected = 0;
            // The exchange from 0 to 1 succeeds once, so two matching devices still post a single
            // message.
            if (questionnaire_posted_.compare_exchange_strong(expected, 1))
                PostMessage(WM_MSG_PURCHASECHANNEL, 0, 0);
        }
        const bool hide_yuy2 = HidesYuy2Modes(device.name, device.path, os_type_);
        AddEntry(device, hide_yuy2);
    }
    RefreshCameraList();
    return 0;
}

void CVistrelDlg::AddEntry(const ListedDevice& device, bool hide_yuy2) {
    auto entry = std::make_unique<CameraEntry>();
    // Ids start at 1 and follow the place in entries_: with two entries known, the next gets 3.
    // OnSelectCamera relies on 0 being no camera.
    entry->id = int(entries_.size()) + 1;
    entry->name = device.name.substr(0, 63);
    entry->path = device.path;
    entry->modes = device.modes;
    entry->modes.mjpeg = KeptMjpegModes(device.path, device.modes.mjpeg.data(), int(device.modes.mjpeg.size()));
    if (hide_yuy2)
        entry->modes.yuy2.clear();
    // 1 selects the MJPEG modes and 2 the YUY2 modes in StartCamera. It is judged by the modes
    // kept, not by those the device reported; if both lists end up empty, StartCamera fails for
    // want of a mode.
    entry->default_format = entry->modes.mjpeg.empty() ? 2 : 1;
    if (!info_folder_.empty()) {
        const std::u16string log_path = info_folder_ + u"Camera_" + to_utf16(std::to_string(entry->id)) + u".log";
        entry->log = JUL_Log_Create(log_path.c_str(), 15, 1);
    }
    // The vector holds pointers, so a CameraEntry* found earlier stays valid when the vector
    // grows.
    entries_.push_back(std::move(entry));
}

void CVistrelDlg::AddListItem(const CameraEntry& entry, bool checked, bool enabled) {
    const QString name = QString::fromStdU16String(entry.name);
    auto* item = new QListWidgetItem(ItemIcon(), QStringLiteral("%1 : %2").arg(entry.id).arg(name), list_);
    // The path is what OnCameraItemChanged and OnCameraSelected read back to find the entry; the
    // visible text is not parsed.
    item->setData(Qt::UserRole, QString::fromStdU16String(entry.path));
    item->setToolTip(name);
    item->setSizeHint(QSize(0, kCameraItemHeight));
    Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
    if (enabled)
        flags |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    item->setFlags(flags);
    // The item is already in the list, so this emits itemChanged; call it only while
    // refreshing_list_ is set.
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Open cameras first, then present ones, then absent ones (disabled).
void CVistrelDlg::RefreshCameraList() {
    // Makes OnCameraItemChanged ignore the check marks set below. Otherwise each rebuild would
    // queue opens and closes as if the user had clicked, and those would rebuild the list again.
    refreshing_list_ = true;
    list_->clear();
    for (const auto& entry : entries_)
        if (entry->open)
            AddListItem(*entry, true, true);
    for (const auto& entry : entries_)
        if (entry->present && !entry->open)
            AddListItem(*entry, false, true);
    for (const auto& entry : entries_)
        if (!entry->present)
            AddListItem(*entry, false, false);
    refreshing_list_ = false;
    const bool any = !entries_.empty();
    list_->setVisible(any);
    if (tips_)
        tips_->setVisible(!any);
}

// wParam: one poll's device list, which the handler frees; 0 for the
// hot-plug watch's newest. A new device gets a new entry (all its
// YUY2 modes kept, no questionnaire), one seen before is present again, and
// the camera of one gone is closed.
LRESULT CVistrelDlg::OnDevicesChanged(WPARAM wparam, LPARAM) {
    // Owned from the first line, so the list is freed on every return unless it is moved on.
    std::unique_ptr<DeviceList> devices(reinterpret_cast<DeviceList*>(wparam));
    if (!devices)
        devices = watch_.TakeList();
    if (!devices) {
        RefreshCameraList();
        return 0;
    }
    // A modal box is waiting on this thread: its caller still holds entries.
    if (modal_depth_ > 0) {
        // Replaces a list already held: each one is a whole poll, so the newest is enough.
        // RunAfterBox passes it back here once the last box has closed.
        pending_devices_ = std::move(devices);
        return 0;
    }
    bool changed = false;
    for (const ListedDevice& device : *devices) {
        CameraEntry* entry = FindEntryByPath(device.path);
        if (!entry) {
            AddEntry(device, false);
            changed = true;
        } else if (!entry->present) {
            entry->present = changed = true;
        }
    }
    // Runs after the additions, so new entries are checked too, but they are in the list and stay.
    for (const auto& entry : entries_) {
        const bool gone = !Listed(*devices, entry->path);
        JUL_Log_PrintA(MainLog(), LOG_LEVEL_INFO, "detect-------%d, %d", gone ? 1 : 0, entry->present ? 1 : 0);
        // When the guard is taken elsewhere the entry stays present, so the next list that lacks
        // the device tries again instead of this thread waiting.
        if (gone && entry->present && CameraOpGuard.TryTake()) {
            RemoveVanished(*entry);
            changed = true;
            CameraOpGuard.Release();
        }
    }
    if (changed)
        RefreshCameraList();
    return 0;
}

void CVistrelDlg::RemoveVanished(CameraEntry& entry) {
    JUL_Log_PrintA(MainLog(), LOG_LEVEL_INFO, "detect-------1");
    // For a camera that is not open the error code merely skips ForgetOpenCamera, which would
    // otherwise lower open_count_ for a camera never counted.
    const int closed = entry.open ? preview_->CloseDev(entry.path) : CAMERA_ERR_FAILED;
    JUL_Log_PrintA(MainLog(), LOG_LEVEL_INFO, "detect-------2");
    if (closed == CAMERA_OK)
        ForgetOpenCamera(entry);
    // Both flags are cleared together, or RefreshCameraList would list the camera twice, as open
    // and as absent. The entry itself stays, so a returning device gets its old id.
    entry.open = false;
    entry.present = false;
}
