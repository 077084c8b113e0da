/*
 * Runs the sound and countdown settings of a recording: a microphone switch, the list of audio
 * devices, and a countdown with its choice of length. The devices are read through the handle
 * given to LoadAudioDevices and read again when the list drops down; the page owns the array it
 * got until the next read or its own end. It records nothing itself: a click on the microphone is
 * posted to the main dialog, and the other choices are there to be asked for.
 */
#include "vistrel/camera/vistrel_record.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include "harnet.h"
#include "quenlo.h"
#include "vistrel/camera/panel_combo.h"
#include "vistrel/camera/panel_style.h"
#include "vistrel/camera/request_post.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

constexpr int kMargin = 10;
constexpr int kRow = 28;
constexpr int kChoiceWidth = 56;

}  // namespace

CVistrelRecord::CVistrelRecord(QWidget* parent)
    : CDialogBase(parent),
      title_(new QLabel(this)),
      mic_(new QToolButton(this)),
      device_(new PanelCombo(this)),
      countdown_(new QCheckBox(this)),
      countdown_choice_(new PanelCombo(this)) {
    SetDlgItem(IDC_MIC, mic_);
    SetDlgItem(IDC_AUDIO_DEVICE, device_);
    SetDlgItem(IDC_COUNTDOWN, countdown_);
    SetDlgItem(IDC_COUNTDOWN_CHOICE, countdown_choice_);
    device_->onDropDown = [this] { RefreshAudioDevices(); };
    connect(mic_, &QToolButton::clicked, this, [this] { OnMicClicked(); });
    // Qt emits clicked for the user's clicks but not for setChecked, so a tick set by code does
    // not reach this; EnableCountdown works the state out afresh.
    connect(countdown_, &QCheckBox::clicked, this, [this](bool on) { countdown_choice_->setEnabled(on); });
}

CVistrelRecord::~CVistrelRecord() { FreeDevices(); }

BOOL CVistrelRecord::OnInitDialog() {
    panel::Apply(this, QColor(58, 65, 79));
    title_->setObjectName("title");
    title_->setText(panel::Text(IDS_AUDIO_SETTINGS));
    mic_->setIcon(panel::Icon(panel::Glyph::microphone, 22));
    mic_->setIconSize(QSize(22, 22));
    mic_->setCheckable(true);  // checked: microphone off
    mic_->setToolTip(panel::Text(IDS_MIC));
    countdown_->setText(panel::Text(IDS_COUNT_DOWN));
    // The order matters: GetCountdownChoice returns the position, so 0, 1 and 2 stand for 3, 5 and
    // 10 seconds.
    for (int seconds : {3, 5, 10})
        countdown_choice_->addItem(panel::Text(IDS_SECONDS).arg(seconds));
    return TRUE;
}

void CVistrelRecord::OnSize(UINT, int cx, int) {
    // With cx 300 the width is 280: the device list runs from 44 to 290, and the countdown ends at
    // 230, four pixels before its choice at 234.
    const int width = cx - 2 * kMargin;
    title_->setGeometry(kMargin, 6, width, 22);
    mic_->setGeometry(kMargin, 6 + kRow, kRow, kRow - 2);
    device_->setGeometry(kMargin + kRow + 6, 6 + kRow, width - kRow - 6, kRow - 2);
    countdown_->setGeometry(kMargin, 6 + 2 * kRow + 6, width - kChoiceWidth - 4, kRow - 2);
    countdown_choice_->setGeometry(cx - kMargin - kChoiceWidth, 6 + 2 * kRow + 6, kChoiceWidth, kRow - 2);
}

// Without a microphone to record from, the switch stays off and disabled.
void CVistrelRecord::EnableControls(bool mic, bool device, bool countdown, bool countdown_choice) {
    mic_->setEnabled(mic && device_count_ > 0);
    device_->setEnabled(device);
    countdown_->setEnabled(countdown);
    countdown_choice_->setEnabled(countdown_choice);
}

void CVistrelRecord::EnableAudioControls(bool enable) { EnableControls(enable, enable, enable, enable); }

void CVistrelRecord::EnableCountdown(bool on) {
    countdown_->setEnabled(on);
    countdown_choice_->setEnabled(on && countdown_->isChecked());
}

bool CVistrelRecord::IsCountdownChecked() const { return countdown_->isChecked(); }

int CVistrelRecord::GetCountdownChoice() const { return countdown_choice_->currentIndex(); }

void CVistrelRecord::LoadAudioDevices(void* device_list_handle) {
    // The handle is kept for later reads and not freed here, so it must stay valid as long as the
    // list can be dropped down.
    list_handle_ = device_list_handle;
    RefreshAudioDevices();
}

void CVistrelRecord::FreeDevices() {
    JUL_Free(devices_);
    devices_ = nullptr;
    device_count_ = 0;
}

// A list that reads but holds no microphone counts as unreadable: there is
// nothing to record from.
void CVistrelRecord::RefreshAudioDevices() {
    // Read before clear() loses it. The choice is kept by position: with 2 selected and only two
    // devices left, it falls back to 0.
    const int selected = device_->currentIndex();
    FreeDevices();
    int32_t count = 0;
    audio_device* list = nullptr;
    const bool read = list_handle_ && JDL_GetAudioDeviceList(list_handle_, &count, &list) == JDL_OK;
    device_->clear();
    if (!read || count <= 0 || !list) {
        JUL_Free(list);
        mic_->setChecked(true);
        mic_->setEnabled(false);
        return;
    }
    devices_ = list;
    device_count_ = count;
    for (int32_t i = 0; i < count; ++i)
        device_->addItem(QString::fromUtf16(list[i].name, int(std::char_traits<char16_t>::length(list[i].name))));
    device_->setCurrentIndex(selected >= 0 && selected < count ? selected : 0);
}

void CVistrelRecord::OnMicClicked() {
    // Qt switches a checkable button before it emits clicked, so this is the new state: checked
    // means off and posts 0.
    if (CDialogBase* owner = MainDialogOf(this))
        owner->PostMessage(WM_MSG_AUDIOENABLE, mic_->isChecked() ? 0 : 1, 0);
}

// True means that the microphone is off.
bool CVistrelRecord::IsMicChecked() const { return mic_->isChecked(); }

int CVistrelRecord::GetSelectedDevice() const { return device_->currentIndex(); }

std::u16string CVistrelRecord::GetSelectedDeviceName() const {
    return device_->currentIndex() >= 0 ? device_->currentText().toStdU16String() : std::u16string();
}
