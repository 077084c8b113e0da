/*
 * Shows whether a recording runs, how long and how large it is, and passes clicks on the layout
 * and focus buttons to other dialogs as posted messages. SetRecordingImage and SetIdleImage switch
 * the panel between its two states, and running_ holds the current one. Ticks and size notices
 * change the texts only while running_ is set. The elapsed time is a count of ticks, not a reading
 * of the clock.
 */
#include "vistrel/camera/vistrel_show_dlg.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "vistrel/camera/panel_style.h"
#include "vistrel/camera/request_post.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

constexpr int kButton = 32;

// Shared by all panels and read when a recording starts; while it is set the timer stays off and
// AddElapsedSecond has to be called by hand.
bool g_manual_clock = false;

// A grey dot while idle, a red one while recording.
QPixmap StatePicture(const QColor& color) {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so the corners around the dot must be cleared before
    // painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(3, 3, 10, 10));
    return pixmap;
}

const QColor kIdle(98, 106, 121);
const QColor kRecording(232, 62, 62);

// Hours, minutes and seconds with two digits each: 3725 seconds gives 01, 02 and 05. From 100
// hours on the first part simply grows wider.
QString ElapsedString(int seconds) {
    return QString::asprintf("%02d", seconds / 3600) + QStringLiteral("：") +
           QString::asprintf("%02d", seconds / 60 % 60) + QStringLiteral("：") + QString::asprintf("%02d", seconds % 60);
}

// Idle and recording alike, so that the text keeps its width and its look
// as a recording starts and ends.
QString SizeString(int64_t bytes) {
    constexpr int64_t kGiB = int64_t(1) << 30;
    constexpr int64_t kMiB = int64_t(1) << 20;
    // Whole units and the remainder are converted apart and then added: 1610612736 bytes are 1
    // whole unit and a rest of 0.5, shown as (1.50GB). One byte less than 2^30 still takes the MB
    // branch and rounds to (1024.00MB).
    if (bytes >= kGiB)
        return QString::asprintf("(%.2fGB)", double(bytes / kGiB) + double(bytes % kGiB) / kGiB);
    return QString::asprintf("(%.2fMB)", double(bytes / kMiB) + double(bytes % kMiB) / kMiB);
}

}  // namespace

CVistrelShowDlg::CVistrelShowDlg(QWidget* parent)
    : CDialogBase(parent),
      state_(new QLabel(this)),
      elapsed_(new QLabel(this)),
      size_(new QLabel(this)),
      layouts_{new QToolButton(this), new QToolButton(this), new QToolButton(this)},
      focus_(new QToolButton(this)) {
    SetDlgItem(IDC_STATE, state_);
    SetDlgItem(IDC_ELAPSED, elapsed_);
    SetDlgItem(IDC_SIZE, size_);
    SetDlgItem(IDC_PIP, layouts_[0]);
    SetDlgItem(IDC_COLUMNS, layouts_[1]);
    SetDlgItem(IDC_TILED, layouts_[2]);
    SetDlgItem(IDC_FOCUS, focus_);
    // A layout button asks the main dialog for its layout.
    for (int i = 0; i < 3; ++i)
        connect(layouts_[i], &QToolButton::clicked, this, [this, i] {
            // The layout's index travels in WPARAM; a parent that is not a CDialogBase gets no
            // message.
            if (auto* parent = dynamic_cast<platform::ui::CDialogBase*>(parentWidget()))
                parent->PostMessage(WM_MSG_SETLAYOUT, WPARAM(i), 0);
        });
    // Every camera with the autofocus unit focuses once.
    connect(focus_, &QToolButton::clicked, this, [this] {
        if (CDialogBase* owner = MainDialogOf(this))
            owner->PostMessage(WM_MSG_DEVICEINSTRUCT, 0, 0);
    });
    elapsed_timer_.setInterval(1000);
    connect(&elapsed_timer_, &QTimer::timeout, this, &CVistrelShowDlg::AddElapsedSecond);
}

BOOL CVistrelShowDlg::OnInitDialog() {
    panel::Apply(this, QColor(23, 27, 35));
    SetIdleImage();
    // Glyphs, tips and layouts_ share one order, which is also the layout number sent on a click.
    const panel::Glyph glyphs[] = {panel::Glyph::pip, panel::Glyph::columns, panel::Glyph::tiled};
    const UINT tips[] = {IDS_PIP, IDS_COLUMNS, IDS_TILED};
    for (int i = 0; i < 3; ++i) {
        layouts_[i]->setIcon(panel::Icon(glyphs[i], 24));
        // The buttons are checkable but in no exclusive group; SelectLayoutButton is what clears
        // the other two.
        layouts_[i]->setCheckable(true);
        layouts_[i]->setToolTip(QString::fromStdU16String(LoadLangString(tips[i], LangType)));
    }
    focus_->setIcon(panel::Icon(panel::Glyph::focus, 24));
    for (QToolButton* button : {layouts_[0], layouts_[1], layouts_[2], focus_})
        button->setIconSize(QSize(24, 24));
    return TRUE;
}

void CVistrelShowDlg::OnSize(UINT, int cx, int cy) {
    const int top = (cy - kButton) / 2;
    state_->setGeometry(12, (cy - 16) / 2, 16, 16);
    elapsed_->setGeometry(36, 0, 90, cy);
    size_->setGeometry(126, 0, 110, cy);
    // Centres the row of three buttons with gaps of 8: for cx 800 the row is 112 wide, so the
    // buttons start at 344, 384 and 424.
    const int first = (cx - 3 * kButton - 2 * 8) / 2;
    for (int i = 0; i < 3; ++i)
        layouts_[i]->setGeometry(first + i * (kButton + 8), top, kButton, kButton);
    focus_->setGeometry(cx - 12 - kButton, top, kButton, kButton);
}

void CVistrelShowDlg::EnableLayoutButtons(bool first, bool second, bool third) {
    layouts_[0]->setEnabled(first);
    layouts_[1]->setEnabled(second);
    layouts_[2]->setEnabled(third);
}

void CVistrelShowDlg::SelectLayoutButton(int layout, bool checked) {
    if (layout < 0 || layout > 2)
        return;
    // Unchecking touches this button alone, so all three can be off at once.
    layouts_[layout]->setChecked(checked);
    if (checked)
        for (int i = 0; i < 3; ++i)
            if (i != layout)
                layouts_[i]->setChecked(false);
}

void CVistrelShowDlg::UseManualClock(bool manual) { g_manual_clock = manual; }

void CVistrelShowDlg::SetRecordingImage() {
    state_->setPixmap(StatePicture(kRecording));
    running_ = true;
    elapsed_seconds_ = 0;
    elapsed_->setText(ElapsedString(0));
    // Starting a QTimer that already runs restarts it, so the first second of a new recording is a
    // full one.
    if (!g_manual_clock)
        elapsed_timer_.start();
}

void CVistrelShowDlg::SetIdleImage() {
    elapsed_timer_.stop();
    running_ = false;
    state_->setPixmap(StatePicture(kIdle));
    elapsed_seconds_ = 0;
    elapsed_->setText(ElapsedString(0));
    size_->setText(SizeString(0));
}

void CVistrelShowDlg::AddElapsedSecond() {
    // Needed for calls made by hand, which can come while the panel is idle.
    if (!running_)
        return;
    elapsed_->setText(ElapsedString(++elapsed_seconds_));
}

QString CVistrelShowDlg::ElapsedText() const { return elapsed_->text(); }

void CVistrelShowDlg::SetFileSize(int64_t bytes) {
    if (!running_)
        return;
    size_->setText(SizeString(bytes));
}

QString CVistrelShowDlg::FileSizeText() const { return size_->text(); }

bool CVistrelShowDlg::IsLayoutButtonEnabled(int layout) const {
    // The range test comes first, so an index outside 0 to 2 gives false and never reaches the
    // array.
    return layout >= 0 && layout <= 2 && layouts_[layout]->isEnabled();
}
