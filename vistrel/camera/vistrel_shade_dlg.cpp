/*
 * Builds the strip of effect radios and turns a click into a request to change one camera's render
 * filter. The button id in the group is the index that ties a radio to its text, control id and
 * effect mode. A click goes through OnRadio, which posts a record with the camera id held at that
 * moment, so SetCameraId has to come before the first click.
 */
#include "vistrel/camera/vistrel_shade_dlg.h"

#include <QButtonGroup>
#include <QRadioButton>

#include "vistrel/camera/panel_style.h"
#include "vistrel/camera/request_post.h"
#include "vistrel/camera/view_requests.h"
#include "vistrel/shell_core/private_messages.h"

namespace {

// Runs parallel with kIds and kModes: entry i of the three lists belongs to the same radio, so
// they change together with kRadios.
constexpr UINT kTexts[] = {153, 154, 155, 158, 160};  // Color, Gray, Black And White, Negative, Relief
constexpr int kIds[] = {CVistrelShadeDlg::IDC_COLOR, CVistrelShadeDlg::IDC_GRAY, CVistrelShadeDlg::IDC_BLACK_WHITE,
                        CVistrelShadeDlg::IDC_NEGATIVE, CVistrelShadeDlg::IDC_RELIEF};
// The renderer's filter of each radio, in the radios' order.
constexpr EffectMode kModes[] = {EffectPlain, EffectGray, EffectBlackWhite, EffectNegative, EffectEmboss};
constexpr int kTop = 4;
constexpr int kPitch = 26;
constexpr int kRadioHeight = 22;

}  // namespace

CVistrelShadeDlg::CVistrelShadeDlg(QWidget* parent) : CDialogBase(parent), group_(new QButtonGroup(this)) {
    for (int i = 0; i < kRadios; ++i) {
        radios_[i] = new QRadioButton(this);
        group_->addButton(radios_[i], i);
        SetDlgItem(kIds[i], radios_[i]);
    }
    // idClicked follows the user's clicks only, so the setChecked in OnInitDialog selects the
    // first radio without posting a request.
    connect(group_, &QButtonGroup::idClicked, this, [this](int value) { OnRadio(value); });
}

BOOL CVistrelShadeDlg::OnInitDialog() {
    panel::Apply(this, QColor(39, 46, 61));
    for (int i = 0; i < kRadios; ++i)
        radios_[i]->setText(panel::Text(kTexts[i]));
    radios_[0]->setChecked(true);
    return TRUE;
}

void CVistrelShadeDlg::OnSize(UINT, int cx, int) {
    for (int i = 0; i < kRadios; ++i)
        radios_[i]->setGeometry(8, kTop + i * kPitch, cx - 16, kRadioHeight);
}

void CVistrelShadeDlg::Enable(bool enable) {
    for (QRadioButton* radio : radios_)
        radio->setEnabled(enable);
}

void CVistrelShadeDlg::SetToolTips(const QString& tip) {
    for (QRadioButton* radio : radios_)
        radio->setToolTip(tip);
}

void CVistrelShadeDlg::OnRadio(int value) {
    PostRecord(this, WM_MSG_SETEFFECT, std::make_unique<ViewRequest>(ViewRequest{camera_id_, 0, kModes[value], 0, 0}));
}
