/*
 * Builds a two-button capture bar and turns clicks into messages for its parent dialog. The
 * constructor creates and connects the widgets, OnInitDialog gives them icons and tooltips, and
 * OnSize places them. A photo click is posted, so the handler returns at once; a record click is
 * sent with the button's new state. The state comes back through EnableControls and can be read
 * with IsRecordChecked.
 */
#include "vistrel/camera/vistrel_grab_dlg.h"

#include <QFrame>
#include <QToolButton>

#include "vistrel/camera/panel_style.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

constexpr int kButton = 40;
constexpr int kIcon = 32;

}  // namespace

CVistrelGrabDlg::CVistrelGrabDlg(QWidget* parent)
    : CDialogBase(parent), photo_(new QToolButton(this)), record_(new QToolButton(this)), separator_(new QFrame(this)) {
    SetDlgItem(IDC_PHOTO, photo_);
    SetDlgItem(IDC_RECORD, record_);
    SetDlgItem(IDC_SEPARATOR, separator_);
    // The parent is looked up at each click; if it is not a CDialogBase, the click sends nothing.
    connect(photo_, &QToolButton::clicked, this, [this] {
        if (auto* main = dynamic_cast<CDialogBase*>(parentWidget()))
            main->PostMessage(WM_MSG_GRAB, 0, 0);
    });
    connect(record_, &QToolButton::clicked, this, [this](bool checked) {
        if (auto* main = dynamic_cast<CDialogBase*>(parentWidget()))
            main->SendMessage(WM_MSG_RECORD, checked ? 1 : 0, 0);
    });
}

BOOL CVistrelGrabDlg::OnInitDialog() {
    panel::Apply(this, QColor(58, 65, 79));
    separator_->setObjectName("separator");
    photo_->setIcon(panel::Icon(panel::Glyph::photo, kIcon));
    record_->setIcon(panel::Icon(panel::Glyph::record, kIcon));
    record_->setCheckable(true);
    for (QToolButton* button : {photo_, record_})
        button->setIconSize(QSize(kIcon, kIcon));
    photo_->setToolTip(QString::fromStdU16String(LoadLangString(IDS_PHOTO, LangType)));
    record_->setToolTip(QString::fromStdU16String(LoadLangString(IDS_VIDEO, LangType)));
    return TRUE;
}

void CVistrelGrabDlg::OnSize(UINT, int cx, int cy) {
    // With cx 202 and cy 60, each half is 100 wide: photo at x 30, separator at 100, record at
    // 132, all at y 10, leaving 30 pixels on the right too.
    const int top = (cy - kButton) / 2;
    const int photo_x = ((cx - 2) / 2 - kButton) / 2;
    photo_->setGeometry(photo_x, top, kButton, kButton);
    separator_->setGeometry((cx - 2) / 2, top, 2, kButton);
    record_->setGeometry((cx - 2) / 2 + photo_x + 2, top, kButton, kButton);
}

void CVistrelGrabDlg::EnableControls(bool photo, bool record, bool checked) {
    photo_->setEnabled(photo);
    record_->setEnabled(record);
    // setChecked does not emit clicked, so setting the state here sends no WM_MSG_RECORD.
    record_->setChecked(checked);
    update();
}

bool CVistrelGrabDlg::IsRecordChecked() const { return record_->isChecked(); }
