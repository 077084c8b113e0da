// The watermark window's editing: what each control does to the current
// layout, adding, renaming, removing and using layouts, and carrying the
// shown layout onto the preview's labels.
#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "pixolt.h"
#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/watermark/slider_ex_ui.h"
#include "vistrel/watermark/vistrel_water_mark.h"
#include "vistrel/watermark/vistrel_wm_pos.h"
#include "vistrel/watermark/water_mark_parts.h"
#include "vistrel/shell_core/string_ids.h"

using namespace platform::ui;

namespace {

QLabel* RowLabel(QListWidget* list, int row) {
    QWidget* w = list && row >= 0 && row < list->count() ? list->itemWidget(list->item(row)) : nullptr;
    return w ? w->findChild<QLabel*>(QStringLiteral("labelWM")) : nullptr;
}

QLineEdit* RowEdit(QListWidget* list, int row) {
    QWidget* w = list && row >= 0 && row < list->count() ? list->itemWidget(list->item(row)) : nullptr;
    return w ? w->findChild<QLineEdit*>(QStringLiteral("editWM")) : nullptr;
}

// The part and role of a slider or step button name ("sliderPicTB",
// "erasePicTB", "addPicTB"); false for other names.
bool FindSliderRole(const QString& suffix, int* part, int* role) {
    for (const PartNames& n : kPartNames)
        for (int r = 0; r < kSliderRoles; ++r)
            if (n.sliders[r] && suffix == QLatin1String(n.sliders[r])) {
                *part = n.part;
                *role = r;
                return true;
            }
    return false;
}

}  // namespace

// Sorts messages by type and sender. While loading_ is above zero the window is setting its own
// controls, so this dispatch is skipped and the message still reaches the base class. Handlers
// that return a bool leave MarkModified to the end of this method. OnCheck, PickColor, PickPicture
// and AddLayout call it themselves, which is why their branches leave changed false.
void CVistrelWaterMark::Notify(TNotifyUI& msg) {
    const QString name = msg.SenderName();
    bool changed = false;
    if (!loading_) {
        // Focus moving to another control ends a running rename. This is a separate if, not part
        // of the chain below, so it does not take the place of the other handling.
        if (msg.sType == u"setfocus" && name != u"editWM" && renaming_row_ >= 0)
            FinishRename();
        if (msg.sType == u"click")
            changed = HandleClick(name);
        else if (msg.sType == u"selectchanged" && name.endsWith(u"WMCheck"))
            OnCheck(name.startsWith(u"text") ? kText : name.startsWith(u"pic") ? kPicture : kTime, msg.wParam != 0);
        else if (msg.sType == u"valuechanged" || msg.sType == u"movevaluechanged")
            changed = HandleValue(msg.pSender, int(msg.wParam));
        else if (msg.sType == u"itemselect" || msg.sType == u"comboitemselect")
            changed = HandleCombo(name, int(msg.wParam));
        else if (msg.sType == u"itemclick" && name == u"list_data")
            SelectRow(int(msg.wParam));
        else if (msg.sType == u"return" && name == u"editWM")
            FinishRename();
        else if (msg.sType == u"textchanged" && name == u"editWM")
            applied_ = true;
        else if (msg.sType == u"textchanged" && name == u"editText" && CurrentItem()) {
            CopyWaterMarkText(CurrentItem()->text.text.text, edit_text_->text().toStdU16String());
            changed = true;
        } else if (msg.sType == u"timer" && msg.wParam == kPreviewTimer)
            UpdatePreviewLabels(false);
        else if (msg.sType == u"windowinit")
            UpdatePreviewLabels(true);
    }
    if (changed)
        MarkModified();
    WindowImplBase::Notify(msg);
}

// The one place that turns an edit into a pending change: modified_ makes LeaveCurrent ask before
// the layout is left, and the Use button gives way to Save until then. The preview is refreshed
// last, from the values just stored.
void CVistrelWaterMark::MarkModified() {
    modified_ = true;
    if (save_) {
        save_->show();
        save_->setEnabled(true);
    }
    if (use_)
        use_->hide();
    UpdatePreviewLabels(true);
}

// True when the click changed the current layout.
bool CVistrelWaterMark::HandleClick(const QString& name) {
    for (const PartNames& n : kPartNames) {
        // A click on another part's tab shows that part; a click on the tab already shown flips
        // its check box instead. Either way the result is false, since the check box has its own
        // path through OnCheck.
        if (name == QLatin1String(n.tab)) {
            if (section_ != n.part)
                SwitchSection(n.part);
            else if (PartControls& c = Controls(n.part); c.check)
                c.check->setChecked(!c.check->isChecked());
            return false;
        }
        if (name == QLatin1String(n.pos)) {
            OpenPicker(n.part);
            return false;
        }
    }
    if (name == u"textColor" || name == u"timeColor") {
        PickColor(name == u"textColor" ? kText : kTime);
        return false;
    }
    if (name == u"selectPic" || name == u"selectPic2") {
        PickPicture();
        return false;
    }
    // The exact names come first because "addWM" also begins with "add" and would otherwise be
    // taken for a step button.
    if (name == u"addWM")
        AddLayout();
    else if (name == u"saveWM")
        SaveLayout();
    else if (name == u"useWM")
        UseLayout();
    else if (name == u"removeWM")
        RemoveLayout();
    else if (name.startsWith(u"erase") || name.startsWith(u"add"))
        return HandleStep(name);
    return false;
}

// A step button moves its slider by the slider's step, within its range; the
// value then counts as the slider's own change.
bool CVistrelWaterMark::HandleStep(const QString& name) {
    const bool up = name.startsWith(u"add");
    int part = 0, role = 0;
    // Cutting 3 characters for "add" or 5 for "erase" leaves the suffix shared with the slider:
    // "addPicTB" and "erasePicTB" both give "PicTB", hence "sliderPicTB" below.
    if (!FindSliderRole(name.mid(up ? 3 : 5), &part, &role))
        return false;
    CSliderExUI* slider = FindControl<CSliderExUI>(QStringLiteral("slider") + name.mid(up ? 3 : 5));
    if (!slider)
        return false;
    // A step past an end stops at that end: with a range of 0-100, a step of 5 and a value of 98,
    // "add" gives 100.
    const int value = std::clamp(slider->value() + (up ? slider->singleStep() : -slider->singleStep()),
                                 slider->minimum(), slider->maximum());
    // The raised count makes Notify ignore messages the slider sends while it is set, so the value
    // is applied once, by the direct HandleValue call below.
    ++loading_;
    slider->SetValue(value, true);
    --loading_;
    const bool changed = HandleValue(slider, value);
    if (role == kSliderTB || role == kSliderLR) {
        // Parts are numbered from 1 and starts_ from 0, hence part - 1. HandleValue has already
        // refreshed this entry through MoveStart when the preview had a size.
        const QPoint& start = starts_[size_t(part - 1)];
        JUL_Log_PrintA(request_ ? request_->log : nullptr, LOG_LEVEL_TRACE, "time x start : %d, time y start : %d",
                       start.x(), start.y());
    }
    return changed;
}

// A slider's value into the current layout's part.
bool CVistrelWaterMark::HandleValue(QWidget* sender, int value) {
    WaterMarkItem* item = CurrentItem();
    int part = 0, role = 0;
    if (!item || !sender || !sender->objectName().startsWith(u"slider") ||
        !FindSliderRole(sender->objectName().mid(6), &part, &role))
        return false;
    label_params& p = PartParams(*item, part);
    const bool picture = part == kPicture;
    switch (role) {
    case kSliderTB:
    case kSliderLR:
        // The value is a pixel place in the preview, so it needs the preview's size; without one
        // the layout stays as it was.
        if (!MoveStart(part, role == kSliderLR, value, &p))
            return false;
        // MoveStart has just made the position a custom one, so the button that showed a grid cell
        // now has to say so.
        SetControlText(Controls(part).pos, QString::fromStdU16String(LoadLangString(IDS_CUSTOMIZE, LangType)));
        break;
    // A picture has a transparency field of its own, while text and time carry theirs inside the
    // color value, which therefore has to be rebuilt around it.
    case kSliderTrans:
        if (picture)
            p.picture.transparency = value;
        else
            p.text.color = WithTransparency(p.text.color, value);
        break;
    // The floor of 1 keeps a slider at zero from storing an empty size. A picture gets the same
    // number for width and height.
    case kSliderSize:
        if (picture)
            p.picture.width = p.picture.height = std::max(value, 1);
        else
            p.text.size = std::max(value, 1);
        break;
    case kSliderSpace:
        p.text.char_spacing = value;
        break;
    case kSliderAngle:
        (picture ? p.picture.rotation : p.text.rotation) = RotationOfSlider(value);
        break;
    }
    return true;
}

// The part's custom start follows the slider along its own axis, by the
// slider's distance from the place the label was last drawn at, and keeps
// the other axis where the label is drawn: a label at a preset place has no
// stored fraction worth keeping. A part not drawn yet keeps its stored one.
bool CVistrelWaterMark::MoveStart(int part, bool across, int value, label_params* p) {
    const QWidget* child = picture_ ? static_cast<const QWidget*>(picture_->ChildWindow()) : nullptr;
    const int cw = child ? child->width() : 0, ch = child ? child->height() : 0;
    // Both sizes are divisors further down, so a preview that is absent or still has no area ends
    // the move here.
    if (cw <= 0 || ch <= 0)
        return false;
    const Bound& b = PartBound(part);
    QPoint& start = starts_[size_t(part - 1)];
    // A part not drawn yet starts from its stored fraction: x = 0.25 in a preview 800 wide gives
    // 200.
    start = b.drawn ? QPoint(b.start_x, b.start_y) : QPoint(int(p->x * float(cw)), int(p->y * float(ch)));
    // The start point and the left edge of the drawn bounds can differ, so the shift is added to
    // the start. With start_x 120, left 100 and a slider at 130 the new start is 120 + 130 - 100 =
    // 150; in a preview 600 wide that is stored as 0.25.
    if (across)
        start.setX(b.drawn ? b.start_x + value - b.left : value);
    else
        start.setY(b.drawn ? b.start_y + value - b.top : value);
    p->position = POSITION_CUSTOM;
    p->x = float(start.x()) / float(cw);
    p->y = float(start.y()) / float(ch);
    return true;
}

// Handles the time format and the two font lists; other names, a negative row and a row beyond the
// known fonts change nothing and return false.
bool CVistrelWaterMark::HandleCombo(const QString& name, int row) {
    WaterMarkItem* item = CurrentItem();
    if (!item || row < 0)
        return false;
    if (name == u"timeFormat") {
        const int format = TimeFormatOfRow(row, LangType);
        if (format < 0)
            return false;
        // The combo row is not the format itself: TimeFormatOfRow maps it for the current
        // language, and a negative answer means the row has none. The time label is updated at
        // once, ahead of the refresh that follows from returning true.
        item->time.text.format = timestamp_format(format);
        if (request_ && request_->labels)
            Label_Update(request_->labels, kTime, &item->time);
        return true;
    }
    if ((name != u"comFontText" && name != u"comTimeFont") || row >= font_names_.size())
        return false;
    // Both font lists are filled in the order of font_names_, so the row is the index of the font
    // name to store.
    label_params& p = name == u"comFontText" ? item->text : item->time;
    CopyWaterMarkText(p.text.font, font_names_[row].toStdU16String());
    return true;
}

void CVistrelWaterMark::SwitchSection(int section) {
    section_ = section;
    for (int part : {kText, kPicture, kTime}) {
        PartControls& c = Controls(part);
        if (c.setup)
            c.setup->setVisible(part == section);
        if (c.tab)
            c.tab->setProperty("active", part == section);
        if (c.icon)
            c.icon->setVisible(part != section);
        if (c.icon2)
            c.icon2->setVisible(part == section);
        // Setting the same style sheet again makes Qt evaluate its rules anew; a changed dynamic
        // property such as "active" does not restyle a widget by itself.
        if (c.tab)
            c.tab->setStyleSheet(c.tab->styleSheet());
    }
}

void CVistrelWaterMark::OnCheck(int part, bool on) {
    WaterMarkItem* item = CurrentItem();
    if (!item)
        return;
    PartCheck(*item, part) = on;
    // The check also goes into the copy used for undoing, so discarding other edits in
    // LeaveCurrent does not turn the part back on or off.
    PartCheck(before_editing_, part) = on;
    if (request_ && request_->labels) {
        if (on)
            Label_Add(request_->labels, part, &PartParams(*item, part), false, nullptr);
        else
            Label_Remove(request_->labels, part);
    }
    if (section_ != part)
        SwitchSection(part);
    MarkModified();
}

// ---- The list of layouts ----------------------------------------------------------

void CVistrelWaterMark::AddLayout() {
    if (renaming_row_ >= 0)
        FinishRename();
    // The current layout is settled before the count is tested, because dropping a new layout
    // there may free the place needed here.
    LeaveCurrent();
    if (int(layouts_.size()) >= kMaxLayouts) {
        Ask(IDS_TEN_LAYOUTS, false);
        return;
    }
    WaterMarkItem item = DefaultWaterMarkItem(LangType);
    bool used[kMaxLayouts + 1] = {};
    for (const WaterMarkItem& other : layouts_)
        if (other.index >= 1 && other.index <= kMaxLayouts)
            used[other.index] = true;
    int number = 1;
    // Takes the lowest free number: with 1, 2 and 4 in use the new layout gets 3. Fewer than
    // kMaxLayouts layouts exist at this point, so at least one number is free and the loop ends
    // inside the array.
    while (used[number])
        ++number;
    item.index = number;
    const QString name = QStringLiteral("%1(%2)").arg(QString::fromStdU16String(LoadLangString(IDS_WATERMARK, LangType))).arg(number);
    CopyWaterMarkText(item.name, name.toStdU16String());
    CopyWaterMarkText(item.uuid, NewWaterMarkUuid());
    // The row is built before the record is stored, so a failure leaves layouts_ unchanged. List
    // rows and layouts_ entries must stay in the same order, as one index serves both.
    if (!BuildRow(item))
        return;
    // current_ still names the old row here and must be used before it is reassigned below.
    SetItemHighlight(current_, false);
    layouts_.push_back(item);
    const int row = int(layouts_.size()) - 1;
    ++loading_;
    list_->setCurrentRow(row);
    --loading_;
    SetItemHighlight(row, true);
    ShowList(true);
    ResetEditor(true);
    current_ = row;
    InitNewItem();
    // Until this flag is cleared the layout is provisional, and LeaveCurrent or ApplySelected may
    // remove it again.
    new_pending_ = true;
    MarkModified();
    if (!font_names_.contains(QString::fromStdU16String(layouts_.back().text.text.font)))
        JUL_Log_PrintA(request_ ? request_->log : nullptr, LOG_LEVEL_ERROR, "Get font error : size = %d, fontindex = %d",
                       int(font_names_.size()), default_font_row_);
}

// Leaving the current layout: a changed one is kept when the user says so,
// otherwise a new one is dropped and an old one gets its values back.
void CVistrelWaterMark::LeaveCurrent() {
    if (modified_ && HasCurrent()) {
        if (Ask(IsInUse(*CurrentItem()) ? IDS_IN_USE_EDIT : IDS_SAVE_QUESTION, true) == IDOK) {
            ConfirmItem(current_);
        } else if (new_pending_) {
            // takeItem hands the item over to the caller without destroying it, hence the delete.
            // The list row and the record go together to keep their indexes equal.
            delete list_->takeItem(current_);
            layouts_.erase(layouts_.begin() + current_);
            new_pending_ = false;
            current_ = std::max(0, current_ - 1);
        } else {
            layouts_[size_t(current_)] = before_editing_;
        }
        modified_ = false;
    }
    // Runs for an unmodified layout too, so the labels and before_editing_ match the stored
    // layouts before another one is shown.
    ApplySelected();
}

void CVistrelWaterMark::SelectRow(int row) {
    if (row < 0 || row >= int(layouts_.size()) || row == current_)
        return;
    // The uuid is copied out first, because LeaveCurrent may erase a record and so shift both the
    // rows and the storage a reference would point into.
    const std::u16string target = layouts_[size_t(row)].uuid;
    LeaveCurrent();
    // A dropped new layout may have moved the rows.
    for (int i = 0; i < int(layouts_.size()); ++i)
        if (layouts_[size_t(i)].uuid == target)
            row = i;
    SetItemHighlight(current_, false);
    SetItemHighlight(row, true);
    ++loading_;
    list_->setCurrentRow(row);
    --loading_;
    ShowItem(row);
    UpdatePreviewLabels(true);
}

void CVistrelWaterMark::SaveLayout() {
    // False only when the layout is in use and the user does not confirm the edit; a layout not in
    // use is not asked about. The flags are cleared before Close, so closing finds no pending
    // change or provisional layout.
    applied_ = !(HasCurrent() && IsInUse(*CurrentItem()) && Ask(IDS_IN_USE_EDIT, true) != IDOK);
    new_pending_ = false;
    modified_ = false;
    Close(IDCANCEL);
}

void CVistrelWaterMark::UseLayout() {
    applied_ = true;
    modified_ = false;
    if (HasCurrent() && request_ && request_->waterMarkId) {
        // The caller's buffer holds 64 characters and receives the uuid, not the name or row, so
        // the choice survives renaming and reordering.
        CopyWaterMarkText(request_->waterMarkId, 64, CurrentItem()->uuid);
        PostState(true);
    }
    Close(IDCANCEL);
}

void CVistrelWaterMark::RemoveLayout() {
    if (!HasCurrent() || Ask(IsInUse(*CurrentItem()) ? IDS_IN_USE_DELETE : IDS_DELETE_QUESTION, true) != IDOK)
        return;
    // The parent gets its own copy of the layout, made while the record still exists; the erase
    // below would leave CurrentItem pointing at another one.
    if (request_)
        PostToParent(WM_MSG_WATERMARKREMOVE, std::make_unique<WaterMarkItem>(*CurrentItem()));
    // The flag belongs to the layout being removed. Left set, it would make ApplySelected drop
    // whichever layout becomes current next.
    new_pending_ = false;
    modified_ = false;
    layouts_.erase(layouts_.begin() + current_);
    delete list_->takeItem(current_);
    if (!layouts_.empty()) {
        SetItemHighlight(0, true);
        ++loading_;
        list_->setCurrentRow(0);
        --loading_;
        ShowItem(0);
        UpdatePreviewLabels(true);
        return;
    }
    // With no layout left, the editor is reset, the list hidden and the labels removed, so nothing
    // of the deleted layout stays on screen.
    current_ = 0;
    before_editing_ = WaterMarkItem{};
    ResetEditor(false);
    ShowList(false);
    if (request_ && request_->labels)
        Label_Remove(request_->labels, -1);
    UpdatePreviewLabels(false);
}

// Carries the shown layout onto the preview's labels; a new layout never
// kept is dropped first.
void CVistrelWaterMark::ApplySelected() {
    if (new_pending_ && HasCurrent()) {
        delete list_->takeItem(current_);
        if (request_)
            PostToParent(WM_MSG_WATERMARKREMOVE, std::make_unique<WaterMarkItem>(*CurrentItem()));
        layouts_.erase(layouts_.begin() + current_);
        new_pending_ = false;
        // Keeps the index inside the shorter list: dropping row 2 of three leaves two rows and
        // gives 1. For an empty list the minimum is -1, which becomes 0.
        current_ = std::max(0, std::min(current_, int(layouts_.size()) - 1));
    }
    // Looks the layout up by the uuid of before_editing_, since an index may no longer fit after a
    // removal.
    auto match = std::find_if(layouts_.begin(), layouts_.end(), [this](const WaterMarkItem& item) {
        return std::u16string_view(item.uuid) == std::u16string_view(before_editing_.uuid);
    });
    // An unfinished rename is not taken over: label and edit box both return to the name from
    // before it.
    if (renaming_row_ >= 0) {
        if (QLabel* label = RowLabel(list_, renaming_row_))
            label->setText(kept_name_);
        if (QLineEdit* edit = RowEdit(list_, renaming_row_))
            edit->setText(kept_name_);
    }
    label_handle labels = request_ ? request_->labels : nullptr;
    if (match == layouts_.end()) {
        Label_Remove(labels, -1);
        if (request_)
            PostState(false);
        return;
    }
    // The stored state becomes the new point of return for a later discard, and the labels are
    // then built from this copy.
    before_editing_ = *match;
    for (int id : {kPicture, kText, kTime}) {
        if (PartCheck(before_editing_, id)) {
            Label_Add(labels, id, &PartParams(before_editing_, id), false, nullptr);
            Label_Update(labels, id, &PartParams(before_editing_, id));
        } else {
            Label_Remove(labels, id);
        }
    }
}

// Rows outside the list are ignored, so callers may pass an index that no longer exists. The
// object name in the selector limits the border to the row's own widget.
void CVistrelWaterMark::SetItemHighlight(int row, bool selected) {
    QWidget* w = list_ && row >= 0 && row < list_->count() ? list_->itemWidget(list_->item(row)) : nullptr;
    if (!w)
        return;
    const QString color = selected ? QStringLiteral("#fafafa") : QStringLiteral("#9da3b0");
    w->setStyleSheet(QStringLiteral("QWidget#%1 { border: 1px solid %2; } QLabel, QLineEdit { color: %2; }")
                         .arg(w->objectName(), color));
}

void CVistrelWaterMark::StartRename(int row) {
    QLabel* label = RowLabel(list_, row);
    QLineEdit* edit = RowEdit(list_, row);
    if (!label || !edit)
        return;
    if (renaming_row_ >= 0)
        FinishRename();
    // The earlier rename had to finish first, because FinishRename still needs the old
    // renaming_row_ and kept_name_ that are replaced here.
    renaming_row_ = row;
    kept_name_ = label->text();
    label->hide();
    edit->setText(kept_name_);
    edit->show();
    edit->setFocus();
}

// A name of blanks only is refused: the row keeps its name.
void CVistrelWaterMark::FinishRename() {
    // The row is cleared before anything else: hiding the edit box moves the focus, and the
    // message from that would otherwise start this method a second time. With no rename running,
    // row is -1 and the lookups below find nothing.
    const int row = std::exchange(renaming_row_, -1);
    QLabel* label = RowLabel(list_, row);
    QLineEdit* edit = RowEdit(list_, row);
    if (!label || !edit)
        return;
    const QString name = edit->text();
    if (name.trimmed().isEmpty()) {
        edit->setText(kept_name_);
    } else {
        label->setText(name);
        if (row < int(layouts_.size()))
            CopyWaterMarkText(layouts_[size_t(row)].name, name.toStdU16String());
        // The name also goes into the undo copy, so discarding other edits later keeps the rename.
        if (row == current_)
            CopyWaterMarkText(before_editing_.name, name.toStdU16String());
    }
    edit->hide();
    label->show();
}

// ---- Dialogs ------------------------------------------------------------------------

void CVistrelWaterMark::PickColor(int part) {
    WaterMarkItem* item = CurrentItem();
    if (!item)
        return;
    label_params& p = PartParams(*item, part);
    // The dialog starts from the present color and passes back red, green and blue; WithRgb merges
    // these into the old value, so the transparency set by the slider is not lost.
    QColor color = SwatchColor(p.text.color);
    if (!ChooseColor(&color))
        return;
    p.text.color = WithRgb(p.text.color, color);
    if (QLabel* swatch = Controls(part).colorShow)
        swatch->setStyleSheet(QStringLiteral("background: %1;").arg(color.name()));
    MarkModified();
}

void CVistrelWaterMark::PickPicture() {
    WaterMarkItem* item = CurrentItem();
    if (!item)
        return;
    const QString path = ChoosePictureFile();
    if (path.isEmpty())
        return;
    // The label showing the old picture is taken off before the layout's file name changes;
    // MarkModified at the end refreshes the preview.
    if (request_ && request_->labels)
        Label_Remove(request_->labels, kPicture);
    int width = 0, height = 0, format = 0;
    void* pixels = nullptr;
    const std::u16string file = path.toStdU16String();
    // The picture is decoded just to learn its width and height, so the pixels are freed at once.
    // A failed decode counts as 0 x 0 for PictureSizeFor.
    if (JIL_Image_To_DIB(image_, file.c_str(), nullptr, &format, &width, &height, nullptr, &pixels) == JIL_OK)
        JUL_Free(pixels);
    else
        width = height = 0;
    const int size = PictureSizeFor(width, height);
    item->pic.picture.width = item->pic.picture.height = size;
    CopyWaterMarkText(item->pic.picture.file, file);
    item->pic.picture.source = 1;
    if (CSliderExUI* slider = Controls(kPicture).size) {
        // Without the raised count the slider's own message would come back through HandleValue as
        // if the user had moved it.
        ++loading_;
        slider->SetValue(size, true);
        --loading_;
    }
    if (select_pic_)
        select_pic_->hide();
    if (select_pic2_) {
        // Shows the bare file name, whichever separator the path uses: "C:/a/logo.png" becomes
        // "logo.png".
        select_pic2_->setText(path.section(u'/', -1).section(u'\\', -1));
        select_pic2_->show();
    }
    MarkModified();
}

void CVistrelWaterMark::OpenPicker(int part) {
    const WaterMarkItem* item = CurrentItem();
    QWidget* button = Controls(part).pos;
    if (!item || !button)
        return;
    // The popup is held by a member because it outlives this call; a new one replaces the last. It
    // opens at the button's lower left corner in screen coordinates, and the choice arrives later
    // as a message to the parent.
    picker_ = std::make_unique<CVistrelWMPos>(QStringLiteral("WaterMarkPos.xml"));
    const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    if (!picker_->Create(GetHWND(), QStringLiteral("WaterMarkPos"), WS_POPUP | WS_VISIBLE, 0, at.x(), at.y())) {
        picker_.reset();
        return;
    }
    picker_->SetPosition(part, PartParams(*item, part).position);
}

bool CVistrelWaterMark::ChooseColor(QColor* color) {
    const QColor chosen = QColorDialog::getColor(*color, this, GetText(QStringLiteral("wm_color")));
    // A canceled color dialog returns an invalid color; the caller's value then stays as it was.
    if (!chosen.isValid())
        return false;
    *color = chosen;
    return true;
}

QString CVistrelWaterMark::ChoosePictureFile() {
    return QFileDialog::getOpenFileName(this, QString::fromStdU16String(LoadLangString(IDS_SELECT_IMAGE, LangType)),
                                        QString(), QStringLiteral("png(*.png)"));
}
