// The main dialog's camera entries and its camera list.
#include <QListWidgetItem>

#include "quenlo.h"
#include "vistrel/camera/vistrel_video_tips.h"
#include "vistrel/shell/png_resource.h"
#include "vistrel/shell/vistrel_dlg.h"

namespace {

constexpr int IDB_CAMERA = 249;
constexpr int kItemHeight = 32;

const QIcon& ItemIcon() {
    static const QIcon icon = [] {
        QImage image;
        return LoadPngResource(&image, IDB_CAMERA, "PNG") ? QIcon(QPixmap::fromImage(image)) : QIcon();
    }();
    return icon;
}

}  // namespace

int CVistrelDlg::ScanDevices() {
    if (!device_list_)
        return 0;
    DeviceList devices;
    const int result = ListVideoDevices(device_list_, &devices);
    if (result != JDL_OK)
        return result;
    for (const ListedDevice& device : devices)
        AddEntry(device);
    RefreshCameraList();
    return 0;
}

void CVistrelDlg::AddEntry(const ListedDevice& device) {
    auto entry = std::make_unique<CameraEntry>();
    entry->id = int(entries_.size()) + 1;
    entry->name = device.name;
    entry->path = device.path;
    entries_.push_back(std::move(entry));
}

void CVistrelDlg::AddListItem(const CameraEntry& entry, bool checked, bool enabled) {
    const QString name = QString::fromStdU16String(entry.name);
    auto* item = new QListWidgetItem(ItemIcon(), QStringLiteral("%1 : %2").arg(entry.id).arg(name), list_);
    item->setData(Qt::UserRole, QString::fromStdU16String(entry.path));
    item->setToolTip(name);
    item->setSizeHint(QSize(0, kItemHeight));
    Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
    if (enabled)
        flags |= Qt::ItemIsEnabled;
    item->setFlags(flags);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Open cameras first, then present ones, then absent ones (disabled).
void CVistrelDlg::RefreshCameraList() {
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
    const bool any = !entries_.empty();
    list_->setVisible(any);
    if (tips_)
        tips_->setVisible(!any);
}

// A new device gets a new entry; one seen before is present again; one gone
// is marked absent.
LRESULT CVistrelDlg::OnDevicesChanged(WPARAM wparam, LPARAM) {
    const std::unique_ptr<DeviceList> devices(reinterpret_cast<DeviceList*>(wparam));
    for (const auto& entry : entries_)
        entry->present = false;
    for (const ListedDevice& device : *devices) {
        bool known = false;
        for (const auto& entry : entries_)
            if (entry->path == device.path) {
                entry->present = known = true;
                break;
            }
        if (!known)
            AddEntry(device);
    }
    RefreshCameraList();
    return 0;
}
