/*
 * Shows one camera's settings in a scrolling column and turns each change into a request to the
 * main dialog. The constructor builds and connects the controls, OnInitDialog sets their texts,
 * and InitForCamera loads a camera's modes and values; until then there is no camera for a request
 * to name. Property and view changes are posted as heap records, while a mode change is sent and
 * waited for. The filling_ flag keeps values set by code from being taken for the user's, and
 * format_ and position_ hold the current mode apart from what the combo boxes show.
 */
#include "vistrel/camera/vistrel_opt_dlg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <memory>

#include "vistrel/camera/panel_combo.h"
#include "vistrel/camera/panel_style.h"
#include "vistrel/camera/request_post.h"
#include "vistrel/camera/view_requests.h"
#include "vistrel/camera/vistrel_shade_dlg.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/watermark/editor_free_flag.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

constexpr int kMargin = 10;
constexpr int kGap = 6;
constexpr int kRow = 24;
constexpr int kTitle = 20;
constexpr int kStepButton = 22;
// A scroll bar line is a third of a control (its title and its slider row),
// so that a wheel notch, three lines by default, moves the page by about one
// control.
constexpr int kScrollLine = (kTitle + 2 + kStepButton + 2 * kGap) / 3;
constexpr int kShadeHeight = 134;
constexpr int kFormatWidth = 80;
constexpr int kFpsWidth = 36;

}  // namespace

CVistrelOptDlg::CVistrelOptDlg(QWidget* parent)
    : CDialogBase(parent), scroll_(new QScrollArea(this)), content_(new QWidget) {
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // kScrollLine comes to (20 + 2 + 22 + 12) / 3 = 18 pixels, so a three-line notch scrolls 54,
    // just short of the 56 that a title and its slider row take.
    scroll_->verticalScrollBar()->setSingleStep(kScrollLine);
    // content_ was made without a parent; the scroll area takes ownership of it here, and with it
    // of the controls built on it.
    scroll_->setWidget(content_);
    // Must come before Connect, which uses the control pointers that are set here.
    BuildControls(content_);
    Connect();
}

// An open list closes as the page goes, after the lists it shows are gone.
CVistrelOptDlg::~CVistrelOptDlg() { resolution_->onCloseUp = nullptr; }

QToolButton* CVistrelOptDlg::MakeButton(QWidget* content, int id, const QString& text) {
    auto* button = new QToolButton(content);
    button->setText(text);
    button->setObjectName("option");
    SetDlgItem(id, button);
    return button;
}

// Builds the title, slider and step buttons of one camera property. An auto_id of 0 leaves
// row.automatic unset, and the handlers take such a row for the focus row, whose automatic modes
// are the two radio buttons instead of a check box.
CVistrelOptDlg::ControlRow CVistrelOptDlg::MakeRow(QWidget* content, int property, int slider_id, int down_id,
                                                   int up_id, int auto_id) {
    ControlRow row;
    row.property = property;
    row.title = new QLabel(content);
    row.slider = new QSlider(Qt::Horizontal, content);
    // One request when the slider settles, not one per pixel of a drag.
    row.slider->setTracking(false);
    TakeWheelOnlyWithFocus(row.slider);
    SetDlgItem(slider_id, row.slider);
    row.down = MakeButton(content, down_id, QStringLiteral("-"));
    row.up = MakeButton(content, up_id, QStringLiteral("+"));
    if (auto_id) {
        row.automatic = new QCheckBox(content);
        SetDlgItem(auto_id, row.automatic);
    }
    return row;
}

void CVistrelOptDlg::BuildControls(QWidget* content) {
    name_ = new QToolButton(content);
    name_->setObjectName("name");
    fps_ = new QLabel(content);
    fps_->setObjectName("fps");
    fps_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    format_combo_ = new PanelCombo(content);
    resolution_ = new PanelCombo(content);
    SetDlgItem(IDC_FORMAT, format_combo_);
    SetDlgItem(IDC_RESOLUTION, resolution_);
    af_continuous_ = new QRadioButton(content);
    af_single_ = new QRadioButton(content);
    for (QRadioButton* radio : {af_continuous_, af_single_})
        radio->setAutoExclusive(false);  // both clear while the focus is manual
    SetDlgItem(IDC_AF_CONTINUOUS, af_continuous_);
    SetDlgItem(IDC_AF_SINGLE, af_single_);
    focus_ = MakeRow(content, 1, IDC_FOCUS, IDC_FOCUS_DOWN, IDC_FOCUS_UP, 0);
    exposure_ = MakeRow(content, 2, IDC_EXPOSURE, IDC_EXPOSURE_DOWN, IDC_EXPOSURE_UP, IDC_EXPOSURE_AUTO);
    white_balance_ = MakeRow(content, 3, IDC_WHITE_BALANCE, IDC_WHITE_BALANCE_DOWN, IDC_WHITE_BALANCE_UP,
                             IDC_WHITE_BALANCE_AUTO);
    orientation_ = new QLabel(content);
    // The order of these two arrays is also that of the handlers in Connect, which address turns_
    // by index: 0 turns by 90, 1 by -90, 2 sends mirror bit 1 and 3 sends bit 2. Reordering one of
    // them means reordering all three.
    const int turn_ids[] = {IDC_ROTATE_RIGHT, IDC_ROTATE_LEFT, IDC_MIRROR_VERTICAL, IDC_MIRROR_HORIZONTAL};
    const panel::Glyph turn_glyphs[] = {panel::Glyph::rotate_right, panel::Glyph::rotate_left,
                                        panel::Glyph::flip_vertical, panel::Glyph::flip_horizontal};
    for (int i = 0; i < 4; ++i) {
        turns_[i] = MakeButton(content, turn_ids[i], QString());
        turns_[i]->setIcon(panel::Icon(turn_glyphs[i], 22));
        turns_[i]->setIconSize(QSize(22, 22));
    }
    effect_title_ = new QLabel(content);
    shade_ = new CVistrelShadeDlg(content);
    shade_->Create(content);
    beauty_title_ = new QLabel(content);
    beauty_ = new QSlider(Qt::Horizontal, content);
    // As with the property rows, a drag yields one request when the slider is released.
    beauty_->setTracking(false);
    TakeWheelOnlyWithFocus(beauty_);
    SetDlgItem(IDC_BEAUTY, beauty_);
    beauty_down_ = MakeButton(content, IDC_BEAUTY_DOWN, QStringLiteral("-"));
    beauty_up_ = MakeButton(content, IDC_BEAUTY_UP, QStringLiteral("+"));
    watermark_check_ = new QCheckBox(content);
    SetDlgItem(IDC_WATERMARK_CHECK, watermark_check_);
    watermark_ = MakeButton(content, IDC_WATERMARK, QString());
    reset_zoom_ = MakeButton(content, IDC_RESET_ZOOM, QString());
}

// A click or Tab gives the slider the focus, the wheel never does.
void CVistrelOptDlg::TakeWheelOnlyWithFocus(QSlider* slider) {
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->installEventFilter(this);
}

// The lambdas keep a reference to the row itself, so it must be a member that lives as long as the
// page. A local ControlRow would leave them dangling.
void CVistrelOptDlg::ConnectRow(ControlRow& row) {
    connect(row.slider, &QSlider::valueChanged, this, [this, &row] {
        if (!filling_)
            OnSliderMoved(row);
    });
    connect(row.down, &QToolButton::clicked, this, [this, &row] { OnStep(row, false); });
    connect(row.up, &QToolButton::clicked, this, [this, &row] { OnStep(row, true); });
    if (row.automatic)
        connect(row.automatic, &QCheckBox::clicked, this, [this, &row] { OnAuto(row); });
}

// Check boxes, radio buttons and tool buttons are connected through clicked, which Qt emits for
// the user's clicks but not for setChecked. Sliders and combo boxes report changes made by code as
// well, so their handlers have to test filling_.
void CVistrelOptDlg::Connect() {
    for (ControlRow* row : {&focus_, &exposure_, &white_balance_})
        ConnectRow(*row);
    connect(format_combo_, &QComboBox::currentIndexChanged, this, [this](int i) { OnFormatChanged(i); });
    connect(resolution_, &QComboBox::currentIndexChanged, this, [this](int i) { OnResolutionChanged(i); });
    resolution_->onDropDown = [this] { OnDropDown(); };
    // Refilling with an empty suffix takes away the marks that OnDropDown added to the texts.
    resolution_->onCloseUp = [this] { FillResolutions(QString()); };
    connect(af_continuous_, &QRadioButton::clicked, this, [this] { OnAutoFocus(0); });
    connect(af_single_, &QRadioButton::clicked, this, [this] { OnAutoFocus(1); });
    connect(turns_[0], &QToolButton::clicked, this, [this] { PostView(WM_MSG_ROTATE, 90, 0, 0, 0); });
    connect(turns_[1], &QToolButton::clicked, this, [this] { PostView(WM_MSG_ROTATE, -90, 0, 0, 0); });
    connect(turns_[2], &QToolButton::clicked, this, [this] { PostView(WM_MSG_MIRROR, 0, 0, 0, 1); });
    connect(turns_[3], &QToolButton::clicked, this, [this] { PostView(WM_MSG_MIRROR, 0, 0, 0, 2); });
    connect(beauty_, &QSlider::valueChanged, this, [this](int value) {
        if (!filling_)
            PostView(WM_MSG_SETEFFECT, 0, EffectBeauty, value, 0);
    });
    connect(beauty_down_, &QToolButton::clicked, this, [this] { OnBeautyStep(false); });
    connect(beauty_up_, &QToolButton::clicked, this, [this] { OnBeautyStep(true); });
    connect(watermark_check_, &QCheckBox::clicked, this, [this](bool on) {
        if (CDialogBase* owner = MainDialogOf(this))
            owner->PostMessage(WM_MSG_WATERMARKENABLE, WPARAM(camera_id_), on ? 1 : 0);
    });
    connect(watermark_, &QToolButton::clicked, this, [this] { OnWaterMarkButton(); });
    connect(reset_zoom_, &QToolButton::clicked, this, [this] {
        if (CDialogBase* owner = MainDialogOf(this))
            owner->SendMessage(WM_MSG_RESETSCALE, WPARAM(camera_id_), 0);
    });
}

BOOL CVistrelOptDlg::OnInitDialog() {
    panel::Apply(this, QColor(58, 65, 79));
    content_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    focus_.title->setText(panel::Text(IDS_FOCUS));
    exposure_.title->setText(panel::Text(IDS_EXPOSURE));
    white_balance_.title->setText(panel::Text(IDS_WHITE_BALANCE));
    exposure_.automatic->setText(panel::Text(IDS_AUTO));
    white_balance_.automatic->setText(panel::Text(IDS_AUTO));
    af_continuous_->setText(panel::Text(IDS_CONTINUOUS));
    af_single_->setText(panel::Text(IDS_SINGLE));
    orientation_->setText(panel::Text(IDS_ORIENTATION));
    effect_title_->setText(panel::Text(IDS_COLOR_EFFECT));
    beauty_title_->setText(panel::Text(IDS_BEAUTY));
    watermark_check_->setText(panel::Text(IDS_WATERMARK));
    watermark_->setText(panel::Text(IDS_EDIT));
    reset_zoom_->setText(panel::Text(IDS_RESET_ZOOM));
    for (QLabel* title : {focus_.title, exposure_.title, white_balance_.title, orientation_, effect_title_,
                          beauty_title_})
        title->setObjectName("title");
    return TRUE;
}

// ---- Filling the page ------------------------------------------------------

void CVistrelOptDlg::InitForCamera(int camera_id, const std::u16string& name, int format, const ModeList& mjpeg,
                                   const ModeList& yuy2, int selected, const control_property& focus,
                                   const control_property& exposure, const control_property& white_balance,
                                   const AutoFocusRecord& autofocus, bool hardware_rendering) {
    // Held until the end of the function: clearing and filling the combo boxes and setting the
    // sliders all emit change signals, which would otherwise go to the camera as requests.
    filling_ = true;
    camera_id_ = camera_id;
    shade_->SetCameraId(camera_id);
    setWindowTitle(QString::fromStdU16String(name));
    name_->setText(QString::fromStdU16String(name));
    name_->setToolTip(name_->text());
    mjpeg_ = ResolutionList(mjpeg);
    yuy2_ = ResolutionList(yuy2);
    format_combo_->clear();
    // Each item knows its format: a camera without MJPEG lists YUV first.
    if (!mjpeg_.empty())
        format_combo_->addItem(QStringLiteral("MJPEG"), 1);
    if (!yuy2_.empty())
        format_combo_->addItem(QStringLiteral("YUV"), 2);
    // MJPEG is kept only if it was asked for and the camera lists such modes; in other cases the
    // format becomes 2. It must be settled before CurrentList is used below, since that picks the
    // list by format_.
    format_ = format == 1 && !mjpeg_.empty() ? 1 : 2;
    format_combo_->setCurrentIndex(std::max(0, format_combo_->findData(format_)));
    // Set before FillResolutions, which selects the entry at position_.
    position_ = CurrentList().PositionOf(selected);
    FillResolutions(QString());
    InitFocus(focus, autofocus);
    // For exposure and white balance, flags of 0 disable the row even if the range is usable. The
    // focus row is judged by its range alone.
    FillRow(exposure_, exposure, exposure.flags != 0);
    FillRow(white_balance_, white_balance, white_balance.flags != 0);
    beauty_->setRange(0, 100);
    beauty_->setSingleStep(1);
    beauty_->setValue(0);
    // The beauty slider, its step buttons and the shade panel can be used only with hardware
    // rendering.
    for (QWidget* w : {static_cast<QWidget*>(beauty_), static_cast<QWidget*>(beauty_down_),
                       static_cast<QWidget*>(beauty_up_)})
        w->setEnabled(hardware_rendering);
    shade_->Enable(hardware_rendering);
    if (!hardware_rendering)
        shade_->SetToolTips(panel::Text(IDS_NOT_SUPPORTED));
    filling_ = false;
}

// A control the camera lacks, or one with nothing between its ends, shows
// disabled.
void CVistrelOptDlg::FillRow(ControlRow& row, const control_property& p, bool enabled) {
    // Both conditions must hold: a row with min equal to max stays disabled even when the caller
    // passes true.
    enabled = enabled && p.min < p.max;
    // A step of 0 or less becomes 1, so the slider can still move.
    row.step = p.step > 0 ? p.step : 1;
    // The range goes in before the value, because the slider clamps a value to the range it has at
    // that moment. If max is below min, as with 5 and 0, the range shrinks to 5..5.
    row.slider->setRange(p.min, std::max(p.min, p.max));
    row.slider->setSingleStep(row.step);
    row.slider->setPageStep(row.step);
    row.slider->setValue(p.value);
    // Read back from the slider, so the tooltip shows the value after clamping.
    row.slider->setToolTip(QString::number(row.slider->value()));
    for (QWidget* w : {static_cast<QWidget*>(row.slider), static_cast<QWidget*>(row.down),
                       static_cast<QWidget*>(row.up)})
        w->setEnabled(enabled);
    if (row.automatic) {
        row.automatic->setEnabled(enabled);
        row.automatic->setChecked(p.flags == CONTROL_FLAGS_AUTO);
    }
}

// Starts with both radios off and disabled, then turns on what the camera offers. With an
// available autofocus record both can be chosen; without one, a focus that reports automatic
// control gets just the continuous radio, already checked. Otherwise both stay disabled.
void CVistrelOptDlg::InitFocus(const control_property& focus, const AutoFocusRecord& autofocus) {
    FillRow(focus_, focus, true);
    af_continuous_->setEnabled(false);
    af_single_->setEnabled(false);
    af_continuous_->setChecked(false);
    af_single_->setChecked(false);
    // With no focus range the radios stay disabled too, whatever the autofocus record says.
    if (focus.min >= focus.max)
        return;
    if (autofocus.available) {
        af_continuous_->setEnabled(true);
        af_single_->setEnabled(true);
        // The record counts from 1, continuous 1 and single 2, while OnAutoFocus posts 0 and 1 for
        // the same modes. The two numberings must not be mixed.
        af_continuous_->setChecked(autofocus.mode == 1);
        af_single_->setChecked(autofocus.mode == 2);
    } else if (focus.flags == CONTROL_FLAGS_AUTO) {
        af_continuous_->setEnabled(true);
        af_continuous_->setChecked(true);
    }
}

void CVistrelOptDlg::SetFpsText(int fps) { fps_->setText(QString::asprintf("%d", fps)); }

// Disabling the container disables its children, but enabling it again leaves those disabled that
// were switched off on their own, such as a row without a range.
void CVistrelOptDlg::EnableAll(bool enable) { content_->setEnabled(enable); }

void CVistrelOptDlg::EnableFormatControls(bool enable) {
    format_combo_->setEnabled(enable);
    resolution_->setEnabled(enable);
}

void CVistrelOptDlg::SetWaterMarkCheck(bool on) { watermark_check_->setChecked(on); }

// ---- Resolution --------------------------------------------------------------

const ResolutionList& CVistrelOptDlg::CurrentList() const { return format_ == 1 ? mjpeg_ : yuy2_; }

// Rebuilds the list texts and selects position_ again. The choice survives because it is kept in
// position_ and not read from the combo box, which clear() has just emptied.
void CVistrelOptDlg::FillResolutions(const QString& suffix) {
    // The old flag is restored rather than cleared, since InitForCamera calls this while it is
    // itself filling and must stay muted afterwards.
    const bool filling = filling_;
    filling_ = true;
    resolution_->clear();
    resolution_->addItems(CurrentList().Texts(suffix));
    // With an empty list count() - 1 is -1, which selects nothing.
    resolution_->setCurrentIndex(std::min(position_, resolution_->count() - 1));
    filling_ = filling;
}

// The largest mode the camera can preview is marked while the list is open.
void CVistrelOptDlg::OnDropDown() {
    if (!CurrentList().SkippedLarge())
        return;
    FillResolutions(panel::Text(IDS_MAX));
    if (format_ == 1)
        resolution_->setToolTip(panel::Text(IDS_MAX_TIP));
}

void CVistrelOptDlg::OnFormatChanged(int index) {
    // The format comes from the item's data, not its index, because a camera with YUV modes alone
    // has YUV at index 0. An index of -1 has no data and gives 0, which is refused below.
    const int format = format_combo_->itemData(index).toInt();
    if (filling_ || format_combo_->count() < 2 || format == format_ || format == 0)
        return;
    // Must be read before format_ changes, because CurrentList then switches to the other list.
    // The same width and height are looked up there, and if Find gives a negative result the first
    // entry is taken.
    const device_resolution& current = CurrentList().at(position_);
    format_ = format;
    position_ = std::max(0, CurrentList().Find(current.width, current.height));
    FillResolutions(QString());
    SendChangeRes();
}

void CVistrelOptDlg::OnResolutionChanged(int position) {
    // Ignores refills, a cleared selection and a second choice of the running mode, so a mode
    // change is requested only for a different entry.
    if (filling_ || position < 0 || position == position_)
        return;
    position_ = position;
    SendChangeRes();
}

// Sent, not posted: the request lives on this stack until the camera runs
// in the new mode.
void CVistrelOptDlg::SendChangeRes() {
    const device_resolution& mode = CurrentList().at(position_);
    ChangeResRequest request{format_, camera_id_, mode.width, mode.height, mode.max_fps};
    if (CDialogBase* owner = MainDialogOf(this))
        owner->SendMessage(WM_MSG_CHANGERES, WPARAM(&request), 0);
}

// ---- Camera controls -----------------------------------------------------------

int CVistrelOptDlg::StepUp(int position, int step, int min, int max) {
    step = step > 0 ? step : 1;
    return position + step < max ? min + (position + step - min) / step * step : max;
}

// The counterpart of StepUp: with min 5 and step 10, 55 goes to 45, while 12 would reach 2 and so
// gives 5.
int CVistrelOptDlg::StepDown(int position, int step, int min) {
    step = step > 0 ? step : 1;
    return position - step > min ? min + (position - step - min) / step * step : min;
}

// Rounds a position at or above min down to the grid: with min 5 and step 10, 57 becomes 5 + 52 /
// 10 * 10 = 55 in integer division.
int CVistrelOptDlg::Snap(int position, int step, int min) {
    step = step > 0 ? step : 1;
    return min + (position - min) / step * step;
}

// The record is handed on as a unique_ptr because the post returns before the main dialog has read
// it; a record on this stack would be gone by then.
void CVistrelOptDlg::PostProperty(int property, int value, int automatic) {
    PostRecord(this, WM_MSG_SETPROVALUE,
               std::make_unique<PropertyRequest>(PropertyRequest{camera_id_, property, value, automatic}));
}

void CVistrelOptDlg::PostView(UINT msg, int rotation, int effect, int argument, int mirror) {
    PostRecord(this, msg, std::make_unique<ViewRequest>(ViewRequest{camera_id_, rotation, effect, argument, mirror}));
}

void CVistrelOptDlg::OnSliderMoved(ControlRow& row) {
    // A drag can end between two steps, so the posted value is rounded to one the property's step
    // allows.
    const int value = Snap(row.slider->value(), row.step, row.slider->minimum());
    row.slider->setToolTip(QString::number(row.slider->value()));
    PostProperty(row.property, value, 0);
    // A manual value ends automatic control, so the page shows that at once. The focus row has no
    // check box and clears its two radios instead, which posts nothing more.
    if (row.automatic)
        row.automatic->setChecked(false);
    else
        OnAutoFocus(-1);
}

void CVistrelOptDlg::OnStep(ControlRow& row, bool up) {
    QSlider* s = row.slider;
    const int value = up ? StepUp(s->value(), row.step, s->minimum(), s->maximum())
                         : StepDown(s->value(), row.step, s->minimum());
    // Mutes the slider's own signal. Otherwise OnSliderMoved would post a second request, and with
    // min 5 and step 10 it would snap a maximum of 100 to 95.
    filling_ = true;
    s->setValue(value);
    filling_ = false;
    s->setToolTip(QString::number(value));
    PostProperty(row.property, value, 0);
    if (row.automatic)
        row.automatic->setChecked(false);
    else
        OnAutoFocus(-1);
}

void CVistrelOptDlg::OnAuto(ControlRow& row) {
    // Turning automatic on sends a value of 0 along with the flag; turning it off sends the
    // slider's present position as the manual value.
    if (row.automatic->isChecked())
        PostProperty(row.property, 0, 1);
    else
        PostProperty(row.property, row.slider->value(), 0);
}

// 0 continuous, 1 single; -1 only clears both radios for a manual focus.
void CVistrelOptDlg::OnAutoFocus(int mode) {
    // Qt does not keep these radios exclusive, so both are set here. A click on the checked radio
    // has just cleared it, and this line checks it again.
    af_continuous_->setChecked(mode == 0);
    af_single_->setChecked(mode == 1);
    if (mode >= 0)
        PostProperty(0, mode, 0);
}

void CVistrelOptDlg::OnBeautyStep(bool up) {
    // At either end the value stays as it is, 100 up remaining 100, and is still posted.
    const int value = std::clamp(beauty_->value() + (up ? 1 : -1), 0, 100);
    // Without the flag the slider's handler would post the same beauty value a second time.
    filling_ = true;
    beauty_->setValue(value);
    filling_ = false;
    PostView(WM_MSG_SETEFFECT, 0, EffectBeauty, value, 0);
}

// One editor at a time: a click while one is open or opening asks nothing.
void CVistrelOptDlg::OnWaterMarkButton() {
    CDialogBase* owner = MainDialogOf(this);
    // The order of the tests matters: the editor flag is taken only if there is a dialog to ask,
    // and given back if the post fails, since otherwise later clicks would be ignored. After a
    // successful post it stays taken.
    if (owner && TakeWaterMarkEditor() && !owner->PostMessage(WM_MSG_WATERMARK, WPARAM(camera_id_), 0))
        ReleaseWaterMarkEditor();
}

// ---- Window ------------------------------------------------------------------

// A slider takes the wheel only once it has the focus, so that the page
// scrolls on past the sliders that come under the pointer instead of stopping
// at the first; the combo boxes pass it on too.
bool CVistrelOptDlg::eventFilter(QObject* watched, QEvent* e) {
    // The cast relies on TakeWheelOnlyWithFocus installing this filter on sliders only. A slider
    // with the focus gets its wheel events through the base class.
    if (e->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
        return CDialogBase::eventFilter(watched, e);
    e->ignore();  // on to the page behind the slider
    return true;
}

// Enter, Escape and F4 stop here and do not reach the base dialog's key handling.
void CVistrelOptDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape ||
        e->key() == Qt::Key_F4)
        return;
    CDialogBase::keyPressEvent(e);
}

void CVistrelOptDlg::OnSize(UINT, int cx, int cy) {
    scroll_->setGeometry(0, 0, cx, cy);
    // The scroll bar's width is left free whether or not the bar is showing, so the controls do
    // not shift when it appears.
    LayOut(cx - scroll_->verticalScrollBar()->sizeHint().width());
}

// One column, top to bottom, as wide as the page less its scroll bar.
void CVistrelOptDlg::LayOut(int width) {
    // For a width of 240, w is 220 and the controls run from x 10 to 230. The helpers below share
    // y by reference, so their calls must stay in the order in which the rows appear.
    const int w = width - 2 * kMargin;
    int y = kGap;
    auto line = [&](QWidget* widget, int height) {
        widget->setGeometry(kMargin, y, w, height);
        y += height + kGap;
    };
    // A widget at the right end of a line, as wide as its text; the rest of
    // the line is the left one's.
    auto split = [&](QWidget* left, QWidget* right, int height) {
        // The right widget gets its text width plus 12, but at most half the line. With w 220 and
        // a text of 60 it is 72 wide, and the left one gets 220 - 72 - 4 = 144. y does not move
        // here; title_with does that.
        const int right_width = right ? std::min(right->sizeHint().width() + 12, w / 2) : 0;
        left->setGeometry(kMargin, y, w - right_width - (right ? 4 : 0), height);
        if (right)
            right->setGeometry(kMargin + w - right_width, y, right_width, height);
    };
    auto title_with = [&](QLabel* title, QWidget* right) {
        split(title, right, kTitle);
        y += kTitle + 2;
    };
    auto slider_row = [&](QToolButton* down, QSlider* slider, QToolButton* up) {
        down->setGeometry(kMargin, y, kStepButton, kStepButton);
        // With w 220 the slider starts at x 36 and is 168 wide, ending at 204, which leaves 4
        // pixels before the up button at 208.
        slider->setGeometry(kMargin + kStepButton + 4, y, w - 2 * (kStepButton + 4), kStepButton);
        up->setGeometry(kMargin + w - kStepButton, y, kStepButton, kStepButton);
        y += kStepButton + 2 * kGap;
    };
    name_->setGeometry(kMargin, y, w - kFpsWidth, kRow);
    fps_->setGeometry(kMargin + w - kFpsWidth, y, kFpsWidth, kRow);
    y += kRow + kGap;
    format_combo_->setGeometry(kMargin, y, kFormatWidth, kRow);
    resolution_->setGeometry(kMargin + kFormatWidth + 4, y, w - kFormatWidth - 4, kRow);
    y += kRow + 2 * kGap;
    title_with(focus_.title, nullptr);
    // One above the other: the longer translations need the whole width.
    for (QRadioButton* radio : {af_continuous_, af_single_}) {
        radio->setGeometry(kMargin, y, w, kTitle);
        y += kTitle + 2;
    }
    slider_row(focus_.down, focus_.slider, focus_.up);
    for (ControlRow* row : {&exposure_, &white_balance_}) {
        title_with(row->title, row->automatic);
        slider_row(row->down, row->slider, row->up);
    }
    title_with(orientation_, nullptr);
    // Four equal columns with a gap of 4: for w 220 the buttons are 51 wide, at x 10, 65, 120 and
    // 175.
    for (int i = 0; i < 4; ++i)
        turns_[i]->setGeometry(kMargin + i * (w / 4), y, w / 4 - 4, kRow + 4);
    y += kRow + 4 + 2 * kGap;
    title_with(effect_title_, nullptr);
    line(shade_, kShadeHeight);
    title_with(beauty_title_, nullptr);
    slider_row(beauty_down_, beauty_, beauty_up_);
    line(watermark_check_, kRow);
    line(watermark_, kRow);
    line(reset_zoom_, kRow);
    // The scroll area does not resize its widget by itself here, so the height reached by y is set
    // explicitly. It decides how far the page scrolls, and a row added above must advance y to be
    // reachable.
    content_->resize(width, y);
}
