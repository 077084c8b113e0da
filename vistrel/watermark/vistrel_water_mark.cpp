/*
 * Runs the window that edits watermark layouts over a still picture. InitWindow finds the
 * controls, and Startup, which needs them, creates the renderer, loads the layouts and shows the
 * one in use. From then on ShowItem copies a layout into the controls, and UpdatePreviewLabels
 * copies it into the renderer's labels, draws, and reads back where they landed. loading_ is
 * raised while code sets the controls, and before_editing_ keeps the copy a declined change
 * returns to. Closing settles what goes to the parent before the renderer and labels are released,
 * and saves the list last.
 */
#include "vistrel/watermark/vistrel_water_mark.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QGlyphRun>
#include <QListWidget>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>
#include <QUiLoader>
#include <algorithm>

#include "pixolt.h"
#include "platform/ui/controls.h"
#include "platform/ui/language.h"
#include "platform/ui/skin_image.h"
#include "vistrel/shell_ui/control_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_ui/skin_controls.h"
#include "vistrel/watermark/slider_ex_ui.h"
#include "vistrel/watermark/vistrel_wm_pos.h"
#include "vistrel/watermark/water_mark_file.h"
#include "vistrel/shell_ui/msg_box.h"
#include "vistrel/watermark/water_mark_parts.h"
#include "vistrel/shell_core/string_ids.h"

using namespace platform::ui;

namespace {

constexpr int kPreviewCamera = 20;  // the still is shown as camera number + 20
constexpr int kLargestPicture = 200;

// Position texts by label_position 1-10.
constexpr UINT kPositionTexts[10] = {125, 128, 135, 138, 141, 144, 157, 159, 182, 184};

// The time-stamp formats by timestamp_format id; the Chinese ones (1, 4, 8)
// are left out of the Russian list.
const char* const kTimeFormats[10] = {"yyyy-MM-dd HH:mm:ss", "yyyy年MM月dd日 HH时mm分ss秒", "yyyy/MM/dd HH:mm:ss",
                                      "dd/MM/yyyy HH:mm:ss", "yyyy年MM月dd日",               "yyyy/MM/dd",
                                      "yyyy-MM-dd",          "dd/MM/yyyy",                   "HH时mm分ss秒",
                                      "HH:mm:ss"};
constexpr int kRussianFormats[7] = {0, 2, 3, 5, 6, 7, 9};
constexpr int kRussian = 3;

QString Str(UINT id) { return QString::fromStdU16String(LoadLangString(id, LangType)); }

// Any language type without a case of its own counts as Latin.
QFontDatabase::WritingSystem WritingSystemOf(int lang_type) {
    switch (lang_type) {
    case 0:
        return QFontDatabase::SimplifiedChinese;
    case 1:
        return QFontDatabase::TraditionalChinese;
    case kRussian:
        return QFontDatabase::Cyrillic;
    default:
        return QFontDatabase::Latin;
    }
}

// The family the system draws the language's script with in its sans-serif
// face: fontconfig's choice for that script, as Qt falls back to it when
// laying the script's sample text out.
QString SansSerifFamilyFor(int lang_type) {
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    QTextLayout layout(QFontDatabase::writingSystemSample(WritingSystemOf(lang_type)), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // No glyph runs give an empty name, which FillFonts then does not find in its list.
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

// Label ids in the order their bounds are kept and read.
constexpr int kBoundOrder[3] = {CVistrelWaterMark::kText, CVistrelWaterMark::kTime, CVistrelWaterMark::kPicture};
// In step with kBoundOrder; these names only go into the log.
const char* const kBoundNames[3] = {"Text", "Time", "Pic"};

}  // namespace

CVistrelWaterMark::CVistrelWaterMark(const QString& skin_file) : skin_file_(skin_file) {}

// Covers a window destroyed without being closed. request_ is borrowed and stays set after an
// ordinary close, so the request must outlive this object unless CloseForView has let go of it.
CVistrelWaterMark::~CVistrelWaterMark() { ReleasePreview(); }

QWidget* CVistrelWaterMark::CreateControl(const QString& class_name, QWidget* parent) {
    if (class_name == u"SliderEx")
        return new CSliderExUI(parent);
    return CreateSkinControl(class_name, parent);
}

// A control the skin lacks is left null here, which is why the rest of the code tests the pointers
// before using them.
void CVistrelWaterMark::InitWindow() {
    FindPartControls();
    picture_ = FindControl<CControlWnd>(QStringLiteral("videoPicShow"));
    show_layout_ = FindControl(QStringLiteral("videoShowLayout"));
    edit_text_ = FindControl<QLineEdit>(QStringLiteral("editText"));
    time_format_ = FindControl<QComboBox>(QStringLiteral("timeFormat"));
    list_ = FindControl<QListWidget>(QStringLiteral("list_data"));
    save_ = FindControl(QStringLiteral("saveWM"));
    remove_ = FindControl(QStringLiteral("removeWM"));
    use_ = FindControl(QStringLiteral("useWM"));
    select_pic_ = FindControl<QAbstractButton>(QStringLiteral("selectPic"));
    select_pic2_ = FindControl<QAbstractButton>(QStringLiteral("selectPic2"));
    // The preview is drawn in the child window, so its resizes are the ones eventFilter has to
    // see.
    if (picture_)
        picture_->ChildWindow()->installEventFilter(this);
    if (list_)
        connect(list_, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { StartRename(list_->row(item)); });
    // The same icons as after ResetEditor(false): the parts look switched off until there is a
    // layout to edit.
    for (int part : {kText, kPicture, kTime}) {
        PartControls& c = Controls(part);
        if (c.icon)
            c.icon->hide();
        if (c.icon2)
            c.icon2->show();
    }
    SetControlText(Controls(kTime).pos, Str(IDS_BOTTOM_RIGHT));
    SetControlText(Controls(kPicture).pos, Str(IDS_CENTER));
    SetControlText(Controls(kText).pos, Str(IDS_CENTER));
    SwitchSection(kText);
    CenterWindow();
}

// Fills each part's set of controls from kPartNames. A null name stands for a control the part
// does not have and leaves its pointer null, as does a control of another type than the one
// expected.
void CVistrelWaterMark::FindPartControls() {
    for (const PartNames& n : kPartNames) {
        PartControls& c = Controls(n.part);
        auto find = [this](const char* name) { return name ? FindControl(QString::fromLatin1(name)) : nullptr; };
        auto slider = [this](const char* suffix) {
            return suffix ? FindControl<CSliderExUI>(QStringLiteral("slider") + QLatin1String(suffix)) : nullptr;
        };
        c.tab = find(n.tab);
        c.icon = dynamic_cast<QLabel*>(find(n.icon));
        c.icon2 = dynamic_cast<QLabel*>(find(n.icon2));
        c.setup = find(n.setup);
        c.check = dynamic_cast<QAbstractButton*>(find(n.check));
        c.pos = dynamic_cast<QAbstractButton*>(find(n.pos));
        c.font = dynamic_cast<QComboBox*>(find(n.font));
        c.colorShow = dynamic_cast<QLabel*>(find(n.color_show));
        c.tb = slider(n.sliders[kSliderTB]);
        c.lr = slider(n.sliders[kSliderLR]);
        c.trans = slider(n.sliders[kSliderTrans]);
        c.size = slider(n.sliders[kSliderSize]);
        c.space = slider(n.sliders[kSliderSpace]);
        c.angle = slider(n.sliders[kSliderAngle]);
    }
}

// ---- Start-up ---------------------------------------------------------------

int CVistrelWaterMark::Startup(WaterMarkRequest* request) {
    request_ = request;
    // Tested before anything is created, so this failure leaves nothing to release.
    if (!picture_)
        return -1;
    JUL_LOG log = request_->log;
    // One mode serves both the renderer and the labels created further down; 0 is used when the
    // request does not allow OpenGL.
    const int mode = request_->allowOpenGL ? MachineRenderMode() : 0;
    renderer_ = JGL_Create(mode, log);
    request_->renderer = renderer_;
    // Not fatal: the list and the controls still work without a renderer, and each preview step
    // tests for it.
    if (!renderer_)
        JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "CVistrelWaterMark::Startup::JGL_Create error");
    if (!(image_ = JIL_Create()))
        JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "CVistrelWaterMark::JIL_Create out of memory");
    if (renderer_)
        if (int r = JGL_Startup(renderer_))
            JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "CVistrelWaterMark::Startup::JGL_Startup error : %d", r);
    ++loading_;
    FillFonts();
    FillTimeFormats();
    LoadWaterMarkFile(WaterMarkFilePath(), LangType, &layouts_);
    // The result is kept until loading_ is back down; returning straight from a failure would
    // leave it raised for good.
    const bool rows_built = BuildRows();
    --loading_;
    if (!rows_built)
        return -1;
    // Labels the request already brings are used as they are. Either way ReleasePreview deletes
    // them and not the caller.
    if (!request_->labels && !(request_->labels = Label_Create(mode, false, log)))
        JUL_Log_PrintA(log, LOG_LEVEL_ERROR, "CVistrelWaterMark::Label_Create error");
    // The target lives in the request because the picture control is given its address;
    // ReleasePreview takes that back by setting null.
    request_->target = RenderTarget{renderer_, request_->cameraId, request_->params.crop_width,
                                    request_->params.crop_height, request_->params.rotation};
    if (renderer_) {
        picture_->SetRenderTarget(&request_->target);
        // The offset keeps the still's number apart from the view's own: camera 3 is shown here as
        // 23. camera_added_ is set only after success, so that a removal always has an addition to
        // match.
        if (int r = JGL_AddCamera(renderer_, request_->cameraId + kPreviewCamera, true, picture_->GetHWND(),
                                  request_->stillShared, 0))
            return r;
        camera_added_ = true;
    }
    // The controls are filled first; the first drawing then yields the bounds that set the range
    // of the position sliders.
    ChooseStartLayout();
    UpdatePreviewLabels(true);
    SetTimer(this, kPreviewTimer, 1000);
    return 0;
}

// Scalable faces, as a font list would offer them; vertical ("@") faces are
// not for captions.
void CVistrelWaterMark::FillFonts() {
    JUL_LOG log = request_->log;
    const QString normal = QApplication::font().family();
    JUL_Log_PrintW(log, LOG_LEVEL_TRACE, u"normal font : %s", normal.toStdU16String().c_str());
    for (const QString& family : QFontDatabase::families()) {
        if (family.startsWith(u'@') || !QFontDatabase::isScalable(family))
            continue;
        JUL_Log_PrintW(log, LOG_LEVEL_TRACE, u"%d : %s", int(font_names_.size()), family.toStdU16String().c_str());
        font_names_.append(family);
    }
    // Both lists take font_names_ in its order, so an index into font_names_ is also a row of the
    // list. ShowPart and ResetEditor depend on that.
    for (int part : {kText, kTime})
        if (QComboBox* combo = Controls(part).font)
            combo->addItems(font_names_);
    // The first name found wins: the application's font, then the two fixed names, then the
    // system's sans-serif face for the language. When none is listed, row 0 is used.
    int row = int(font_names_.indexOf(normal));
    for (const QString& fallback : {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("微软雅黑"),
                                    SansSerifFamilyFor(LangType)})
        if (row < 0)
            row = int(font_names_.indexOf(fallback));
    default_font_row_ = std::max(row, 0);
    font_rows_.fill(default_font_row_);
}

void CVistrelWaterMark::FillTimeFormats() {
    if (!time_format_)
        return;
    for (int row = 0; row < TimeFormatRows(LangType); ++row)
        time_format_->addItem(QString::fromUtf8(kTimeFormats[TimeFormatOfRow(row, LangType)]));
}

int CVistrelWaterMark::TimeFormatRows(int lang_type) { return lang_type == kRussian ? 7 : 10; }

// In Russian row 3 is format 5, and row 7 gives -1 because that list has only 7 rows; in the other
// languages the row is the format.
int CVistrelWaterMark::TimeFormatOfRow(int row, int lang_type) {
    if (row < 0 || row >= TimeFormatRows(lang_type))
        return -1;
    return lang_type == kRussian ? kRussianFormats[row] : row;
}

// The reverse of TimeFormatOfRow. A format the language does not offer, such as 4 in Russian,
// gives -1, and ShowItem then leaves the selection alone.
int CVistrelWaterMark::RowOfTimeFormat(int format, int lang_type) {
    for (int row = 0; row < TimeFormatRows(lang_type); ++row)
        if (TimeFormatOfRow(row, lang_type) == format)
            return row;
    return -1;
}

QStringList CVistrelWaterMark::TimeFormats() const {
    QStringList rows;
    for (int i = 0; time_format_ && i < time_format_->count(); ++i)
        rows.append(time_format_->itemText(i));
    return rows;
}

// One row that cannot be built fails the whole list, and Startup then returns -1. With no layouts
// the editor is reset and its parts are disabled.
bool CVistrelWaterMark::BuildRows() {
    for (const WaterMarkItem& item : layouts_)
        if (!BuildRow(item))
            return false;
    ShowList(!layouts_.empty());
    if (save_)
        save_->hide();
    if (layouts_.empty())
        ResetEditor(false);
    else if (use_)
        use_->show();
    modified_ = false;
    return true;
}

// The list with its delete button, or the notice that there is no layout
// yet; saving and using wait for a change and a layout.
void CVistrelWaterMark::ShowList(bool any) {
    for (const char* name : {"listContrl1", "listContrl2"})
        if (QWidget* w = FindControl(QString::fromLatin1(name)))
            w->setVisible(!any);
    for (QWidget* w : {static_cast<QWidget*>(list_), remove_})
        if (w)
            w->setVisible(any);
    // With layouts present these two keep the state they have; the caller decides when to show
    // them.
    for (QWidget* w : {save_, use_})
        if (w && !any)
            w->hide();
}

// The preview is drawn again at the picture control's new size.
bool CVistrelWaterMark::eventFilter(QObject* watched, QEvent* e) {
    // Put off until the event loop runs again, so that the control has finished its resize before
    // its size is read.
    if (picture_ && watched == picture_->ChildWindow() && e->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { UpdatePreviewLabels(true); });
    return WindowImplBase::eventFilter(watched, e);
}

// A row of the list from "listwm_item.xml": the first read from the file,
// later ones from the markup kept then.
QWidget* CVistrelWaterMark::BuildRow(const WaterMarkItem& item) {
    if (!list_)
        return nullptr;
    if (row_markup_.isEmpty()) {
        QFile file(SkinFolder() + QStringLiteral("layout/listwm_item.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        row_markup_ = file.readAll();
    }
    // The loader reads through a fresh buffer each time, so every row starts at the beginning of
    // the kept markup.
    QBuffer markup(&row_markup_);
    markup.open(QIODevice::ReadOnly);
    QUiLoader loader;
    QWidget* row = loader.load(&markup);
    auto* label = row ? row->findChild<QLabel*>(QStringLiteral("labelWM")) : nullptr;
    auto* edit = row ? row->findChild<QLineEdit*>(QStringLiteral("editWM")) : nullptr;
    // Both children are needed by name; a row without one of them is freed and reported as a
    // failure.
    if (!label || !edit) {
        delete row;
        return nullptr;
    }
    TranslateWidgets(row);
    const QString name = QString::fromStdU16String(item.name);
    label->setText(name);
    // The text is set before the signals are connected, so filling in the name sends no
    // "textchanged" notice.
    edit->setText(name);
    edit->hide();
    connect(edit, &QLineEdit::returnPressed, this, [this, edit] { SendNotify(edit, QStringLiteral("return")); });
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { SendNotify(edit, QStringLiteral("textchanged")); });
    // Constructing the entry with the list appends it. It needs the row's size hint, as the list
    // does not take the height from the widget set on it.
    auto* entry = new QListWidgetItem(list_);
    entry->setSizeHint(row->sizeHint());
    list_->setItemWidget(entry, row);
    SetItemHighlight(list_->count() - 1, false);
    return row;
}

// The layout the view uses becomes current; without one the first does.
void CVistrelWaterMark::ChooseStartLayout() {
    if (layouts_.empty())
        return;
    current_ = 0;
    // A missing id counts as empty, and an empty id matches nothing, not even a layout that has no
    // uuid itself.
    const std::u16string in_use = request_->waterMarkId ? request_->waterMarkId : u"";
    for (int i = 0; i < int(layouts_.size()); ++i) {
        const bool match = !in_use.empty() && in_use == layouts_[size_t(i)].uuid;
        // The loop runs on after a match because it also clears the highlight of each row.
        if (match)
            current_ = i;
        SetItemHighlight(i, false);
    }
    SetItemHighlight(current_, true);
    ++loading_;
    // list_ needs no test here: BuildRow fails without it, so Startup does not get this far with
    // layouts and no list.
    list_->setCurrentRow(current_);
    --loading_;
    ShowItem(current_);
}

// ---- Preview ------------------------------------------------------------------

void CVistrelWaterMark::UpdatePreviewLabels(bool update_sliders) {
    if (!request_ || !picture_)
        return;
    const QWidget* child = picture_->ChildWindow();
    const int cw = child->width(), ch = child->height();
    if (cw <= 0 || ch <= 0)
        return;
    // The order matters: the labels must be current before the drawing, and the bounds exist only
    // once it has been made.
    SyncPreviewLabels();
    RenderPreview();
    ReadBounds(cw, ch, update_sliders);
}

// The labels follow the current layout's three parts; a picture whose file
// is gone is not drawn.
void CVistrelWaterMark::SyncPreviewLabels() {
    const WaterMarkItem* item = CurrentItem();
    label_handle labels = request_->labels;
    if (!item || !labels)
        return;
    JUL_LOG log = request_->log;
    const auto add = [&](int id, const label_params& params, const char* error) {
        // A label that is there from an earlier call is no error; Label_Update below brings it up
        // to date.
        const int r = Label_Add(labels, id, &params, false, nullptr);
        if (r != 0 && r != JGL_ERR_LABEL_EXISTS)
            JUL_Log_PrintA(log, LOG_LEVEL_ERROR, error, r);
    };
    if (item->textCheck)
        add(kText, item->text, "Label_Add text error : %d");
    else
        Label_Remove(labels, kText);
    if (item->timeCheck)
        add(kTime, item->time, "Label_Add time error : %d");
    else
        Label_Remove(labels, kTime);
    if (item->picCheck && item->pic.picture.file[0] && QFileInfo::exists(QString::fromStdU16String(item->pic.picture.file)))
        add(kPicture, item->pic, "Label_Add pic error : %d");
    else
        Label_Remove(labels, kPicture);
    // Done for all three parts, switched on or not. This is how changed values reach labels that
    // were added before.
    Label_Update(labels, kText, &item->text);
    Label_Update(labels, kPicture, &item->pic);
    Label_Update(labels, kTime, &item->time);
}

void CVistrelWaterMark::RenderPreview() {
    if (!renderer_ || !camera_added_ || !request_->stillFrame)
        return;
    const QWidget* child = picture_->ChildWindow();
    // A copy, so that scaling and swapping leave the request's own values for the view untouched.
    render_params params = request_->params;
    // The offsets are in pixels of the view's window and are scaled to the preview: 100 in a
    // window 1280 wide becomes 50 in a preview 640 wide. The test also keeps a zero width from
    // being divided by.
    if (request_->windowWidth > 0)
        params.offset_x = child->width() * params.offset_x / request_->windowWidth;
    if (request_->windowHeight > 0)
        params.offset_y = child->height() * params.offset_y / request_->windowHeight;
    params.labels = request_->labels;
    // A quarter turn exchanges the sides of the crop: 4 by 3 at 90 or 270 degrees becomes 3 by 4.
    // Widths of 16 and 8 are left as they are.
    if (params.crop_width != 16 && params.crop_width != 8 && params.rotation % 180 != 0)
        std::swap(params.crop_width, params.crop_height);
    static const int kOrder[] = {kPicture, kTime, kText, 0};
    if (request_->labels)
        Label_Set_Order(request_->labels, kOrder);
    const int number = request_->cameraId + kPreviewCamera;
    if (JGL_Render(renderer_, number, &params, request_->stillFrame) != 0)
        return;
    JGL_Update(renderer_, number, false);
}

void CVistrelWaterMark::ReadBounds(int cw, int ch, bool update_sliders) {
    JUL_Log_PrintA(request_->log, LOG_LEVEL_TRACE, "WaterMark window size : %d - %d", cw, ch);
    if (!renderer_ || !camera_added_)
        return;
    for (size_t i = 0; i < 3; ++i) {
        int out[6] = {};
        if (JGL_GetLabelBound(renderer_, request_->cameraId + kPreviewCamera, kBoundOrder[i], out) != 0) {
            // Only the flag changes; the numbers of the last drawing stay in the entry, so drawn
            // must be tested before they are used.
            bounds_[i].drawn = false;
            continue;
        }
        bounds_[i] = Bound{true, out[0], out[1], out[2], out[3], out[4], out[5]};
        JUL_Log_PrintA(request_->log, LOG_LEVEL_TRACE,
                       "WaterMark window %s watermark info : startx = %d, ystart = %d, range(%d, %d, %d, %d)",
                       kBoundNames[i], out[0], out[1], out[2], out[3], out[4], out[5]);
        if (!update_sliders)
            continue;
        const PartControls& c = Controls(kBoundOrder[i]);
        ++loading_;
        if (c.tb) {
            // The slider covers the positions at which the label still fits. With a height of 400
            // and a label from 50 to 90 it ends at 400 + 50 - 90 = 360; a label taller than the
            // window gives 0 instead of a negative end. The range goes first because setValue is
            // held to it.
            c.tb->setRange(0, std::max(0, ch + out[3] - out[5]));
            c.tb->setValue(out[3]);
        }
        if (c.lr) {
            c.lr->setRange(0, std::max(0, cw + out[2] - out[4]));
            c.lr->setValue(out[2]);
        }
        --loading_;
    }
}

// ---- Showing a layout -----------------------------------------------------------

void CVistrelWaterMark::ShowItem(int index) {
    if (index < 0 || index >= int(layouts_.size()))
        return;
    current_ = index;
    // This copy is what CloseHandsBack puts back when the user declines the changes, so showing a
    // layout again makes its present state the one to return to.
    before_editing_ = layouts_[size_t(index)];
    ++loading_;
    for (int part : {kText, kPicture, kTime})
        ShowPart(part, before_editing_);
    if (time_format_) {
        const int row = RowOfTimeFormat(before_editing_.time.text.format, LangType);
        if (row >= 0)
            time_format_->setCurrentIndex(row);
    }
    if (edit_text_)
        edit_text_->setText(QString::fromStdU16String(before_editing_.text.text.text));
    const QString file = QString::fromStdU16String(before_editing_.pic.picture.file);
    // Two buttons share the task: one shows while no picture is chosen, the other carries the
    // chosen file's name.
    if (select_pic_)
        select_pic_->setVisible(file.isEmpty());
    if (select_pic2_) {
        select_pic2_->setVisible(!file.isEmpty());
        // Cuts at either separator: "D:\pics\logo.png" has no slash and passes the first cut
        // whole, then the second leaves "logo.png".
        select_pic2_->setText(file.section(u'/', -1).section(u'\\', -1));
    }
    --loading_;
}

void CVistrelWaterMark::ShowPart(int id, const WaterMarkItem& item) {
    PartControls& c = Controls(id);
    const label_params& p = PartParams(item, id);
    if (c.check)
        c.check->setChecked(PartCheck(item, id));
    SetControlText(c.pos, PositionText(p.position));
    if (id == kPicture) {
        if (c.trans)
            c.trans->setValue(p.picture.transparency);
        if (c.size)
            c.size->setValue(p.picture.width);
        if (c.angle)
            c.angle->setValue(SliderAngle(p.picture.rotation));
        // A picture has no font, colour or spacing. Its transparency is a field of its own, while
        // a text keeps it in the alpha of its colour.
        return;
    }
    if (c.font) {
        // A font that is not installed leaves the list on its present row; the layout keeps the
        // name it has.
        const int row = int(font_names_.indexOf(QString::fromStdU16String(p.text.font)));
        if (row >= 0)
            c.font->setCurrentIndex(row);
    }
    if (c.colorShow)
        c.colorShow->setStyleSheet(QStringLiteral("background: %1;").arg(SwatchColor(p.text.color).name()));
    if (c.trans)
        c.trans->setValue(AlphaToTransparency(p.text.color));
    if (c.size)
        c.size->setValue(p.text.size);
    if (c.space)
        c.space->setValue(p.text.char_spacing);
    if (c.angle)
        c.angle->setValue(SliderAngle(p.text.rotation));
}

QString CVistrelWaterMark::PositionText(int position) const {
    // Positions count from 1 and the table from 0: position 9 reads entry 8, text 182. Any value
    // outside 1 to 10 is shown as customized.
    return Str(position >= 1 && position <= 10 ? kPositionTexts[position - 1] : IDS_CUSTOMIZE);
}

// Puts the controls, not a layout, back to their starting values. enable decides whether the parts
// can be used and which of their two icons shows.
void CVistrelWaterMark::ResetEditor(bool enable) {
    ++loading_;
    for (int part : {kText, kPicture, kTime}) {
        PartControls& c = Controls(part);
        for (QWidget* w : {c.tab, static_cast<QWidget*>(c.check), c.setup})
            if (w)
                w->setEnabled(enable);
        if (c.icon)
            c.icon->setVisible(enable);
        if (c.icon2)
            c.icon2->setVisible(!enable);
        // Only the time part starts ticked, which agrees with the timeCheck that InitNewItem sets.
        if (c.check)
            c.check->setChecked(part == kTime);
        if (c.font)
            c.font->setCurrentIndex(default_font_row_);
        if (c.colorShow)
            c.colorShow->setStyleSheet(QStringLiteral("background: #ffffff;"));
        for (CSliderExUI* s : {c.tb, c.lr, c.space, c.angle})
            if (s)
                s->setValue(0);
        if (c.trans)
            c.trans->setValue(part == kPicture ? 0 : 50);
        if (c.size)
            c.size->setValue(part == kPicture ? 100 : 30);
    }
    if (select_pic_) {
        select_pic_->setText(Str(IDS_SELECT_IMAGE));
        select_pic_->show();
    }
    if (select_pic2_) {
        select_pic2_->setText(QString());
        select_pic2_->hide();
    }
    if (edit_text_)
        edit_text_->setText(QString::fromStdU16String(DefaultWaterMarkText(LangType)));
    --loading_;
}

// Expects the new layout to be appended to layouts_ already and works on the last one. It gives
// both texts the default font, switches the time part on and makes the layout current through
// ShowItem.
void CVistrelWaterMark::InitNewItem() {
    if (layouts_.empty())
        return;
    WaterMarkItem& item = layouts_.back();
    // With no fonts at all, value gives an empty name instead of reading past the list.
    const std::u16string face = font_names_.value(default_font_row_).toStdU16String();
    item.timeCheck = true;
    CopyWaterMarkText(item.time.text.font, face);
    CopyWaterMarkText(item.text.text.font, face);
    item.time.text.format = TIMESTAMP_DASH_DATE_TIME;
    before_editing_ = item;
    ShowItem(int(layouts_.size()) - 1);
    // Set after ShowItem, which has just written texts derived from the layout's own positions
    // into the same buttons.
    SetControlText(Controls(kTime).pos, Str(IDS_BOTTOM_RIGHT));
    SetControlText(Controls(kPicture).pos, Str(IDS_CENTER));
    SetControlText(Controls(kText).pos, Str(IDS_CENTER));
    if (request_ && request_->labels) {
        Label_Add(request_->labels, kTime, &item.time, false, nullptr);
        UpdatePreviewLabels(true);
    }
}

void CVistrelWaterMark::ConfirmItem(int index) {
    if (index < 0 || index >= int(layouts_.size()))
        return;
    // From here on a declined change restores the layout; while it was pending, CloseHandsBack
    // would have erased it.
    new_pending_ = false;
}

// The picker's choice: the position, and the margin or tile gap that suits it.
void CVistrelWaterMark::OnPosition(int part, int position) {
    WaterMarkItem* item = CurrentItem();
    // Both numbers arrive as message parameters, so they are checked before one picks a part and
    // the other is cast to label_position.
    if (!item || part < kText || part > kTime || position < 1 || position > 10)
        return;
    label_params& p = PartParams(*item, part);
    p.position = label_position(position);
    const TileSpacing spacing = SpacingForPosition(position);
    p.spacing_x = spacing.x;
    p.spacing_y = spacing.y;
    // A tiled label starts from the origin; an offset left from an earlier position would shift
    // the tiles.
    if (position == POSITION_TILE)
        p.x = p.y = 0;
    SetControlText(Controls(part).pos, PositionText(position));
    MarkModified();
}

// The longer side, at most 200: 120 by 80 gives 120, while 300 by 50 gives 200. A size that is
// zero or negative also gives 200.
int CVistrelWaterMark::PictureSizeFor(int width, int height) {
    if (width <= 0 || height <= 0 || width > kLargestPicture || height > kLargestPicture)
        return kLargestPicture;
    return std::max(width, height);
}

// ---- Messages and closing -----------------------------------------------------------

LRESULT CVistrelWaterMark::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    // Neither case ends the handling: the base class gets the message afterwards as well.
    if (msg == WM_CLOSE)
        OnClose(wparam);
    else if (msg == WM_MSG_WMPOSITION)
        OnPosition(int(wparam), int(lparam));
    return WindowImplBase::HandleCustomMessage(msg, wparam, lparam, handled);
}

// The timer and the picker go first, so that neither acts on a preview being taken down. What to
// hand back is settled while the labels still exist, since that step may change them; the list is
// saved once the user's answer has been applied to it.
void CVistrelWaterMark::OnClose(WPARAM code) {
    KillTimer(this, kPreviewTimer);
    picker_.reset();
    JIL_Delete(&image_);
    if (camera_added_ && renderer_)
        JGL_RemoveCamera(renderer_, request_->cameraId + kPreviewCamera);
    // Cleared so that ReleasePreview does not remove the same camera a second time.
    camera_added_ = false;
    // The view that closes the window keeps its layout as it was; the
    // renderer and labels go all the same, so that nothing outlives the window.
    if (code == kViewClosing || !request_) {
        ReleasePreview();
        return;
    }
    std::unique_ptr<WaterMarkItem> handed;
    if (CloseHandsBack(&handed)) {
        PostToParent(WM_MSG_WATERMARKAPPLY, std::move(handed));
        // Read after CloseHandsBack, which may just have written the id: the state is on when the
        // view ends up with a layout.
        PostState(request_->waterMarkId && request_->waterMarkId[0]);
    }
    ReleasePreview();
    SaveWaterMarks();
    layouts_.clear();
}

// Whether the window hands a layout back, and which.
bool CVistrelWaterMark::CloseHandsBack(std::unique_ptr<WaterMarkItem>* handed) {
    if (modified_ && HasCurrent()) {
        const bool in_use = IsInUse(*CurrentItem());
        // The question differs when a view uses the layout, because the change then reaches
        // further than this list.
        if (Ask(in_use ? IDS_IN_USE_EDIT : IDS_SAVE_QUESTION, true) != IDOK) {
            // Declined: a layout that was never confirmed disappears from the list, an older one
            // returns to its copy from before the editing. The selection is applied again
            // afterwards, so the discarded values do not remain in use.
            if (new_pending_) {
                layouts_.erase(layouts_.begin() + current_);
                new_pending_ = false;
                current_ = 0;
            } else {
                layouts_[size_t(current_)] = before_editing_;
            }
            ApplySelected();
            return false;
        }
        new_pending_ = false;
        // The request's buffer holds 64 characters; OnClose reads it next to tell the parent
        // whether a watermark is on.
        CopyWaterMarkText(request_->waterMarkId, 64, CurrentItem()->uuid);
        *handed = std::make_unique<WaterMarkItem>(*CurrentItem());
        return true;
    }
    // A name in the copy means that some layout has been shown. Without one, and with nothing
    // applied, the three labels are taken off again.
    if (before_editing_.name[0]) {
        if (!applied_)
            ApplySelected();
    } else if (!applied_ && request_->labels) {
        for (int id : {kPicture, kTime, kText})
            Label_Remove(request_->labels, id);
    }
    // An unchanged layout is handed back too, as long as one is current.
    if (!HasCurrent())
        return false;
    *handed = std::make_unique<WaterMarkItem>(*CurrentItem());
    return true;
}

// Takes the preview down from the outside in: the picture control lets go of its target, then the
// labels go, then the camera, and the renderer last. Both OnClose and the destructor come here, so
// each step first tests whether there is still something to release.
void CVistrelWaterMark::ReleasePreview() {
    if (picture_)
        picture_->SetRenderTarget(nullptr);
    if (request_ && request_->labels) {
        Label_Remove(request_->labels, -1);
        Label_Delete(&request_->labels);
    }
    JIL_Delete(&image_);
    if (renderer_) {
        if (camera_added_)
            JGL_RemoveCamera(renderer_, request_->cameraId + kPreviewCamera);
        camera_added_ = false;
        JGL_Cleanup(renderer_);
        JGL_Delete(&renderer_);
        // The request holds the same renderer pointer and would otherwise keep it after the
        // deletion.
        if (request_)
            request_->renderer = nullptr;
    }
}

void CVistrelWaterMark::CloseForView() {
    KillTimer(this, kPreviewTimer);
    picker_.reset();
    ReleasePreview();
    // Cleared only after ReleasePreview, which needs the camera number and labels from it, and
    // before Close, so that the closing code no longer touches a request whose view is going away.
    request_ = nullptr;
    Close(kViewClosing);
}

void CVistrelWaterMark::SaveWaterMarks() {
    const std::u16string path = WaterMarkFilePath();
    if (path.empty())
        return;
    // The callback supplies the name for each row from layouts_ and answers false for a row past
    // the end. With an empty path nothing is written.
    SaveWaterMarkFile(path, layouts_, [this](size_t row, std::u16string* name) {
        if (row >= layouts_.size())
            return false;
        *name = layouts_[row].name;
        return true;
    });
}

// A layout the parent never receives (it closed) is freed here.
void CVistrelWaterMark::PostToParent(UINT msg, std::unique_ptr<WaterMarkItem> item) {
    // Once posted, the layout belongs to whoever receives the message and must be deleted there;
    // releasing it before the post succeeded would leak it.
    if (PostMessage(GetParent(), msg, WPARAM(item.get()), LPARAM(request_->cameraId)))
        item.release();
}

void CVistrelWaterMark::PostState(bool on) {
    // The camera number is in wparam here, while PostToParent sends it in lparam.
    PostMessage(GetParent(), WM_MSG_WATERMARKSTATE, WPARAM(request_->cameraId), on ? 1 : 0);
}

bool CVistrelWaterMark::IsInUse(const WaterMarkItem& item) const {
    if (!request_ || !item.uuid[0])
        return false;
    // Copied into a string so that the search compares the characters, not the address of the
    // array.
    const std::u16string uuid = item.uuid;
    return std::find(request_->idsInUse.begin(), request_->idsInUse.end(), uuid) != request_->idsInUse.end();
}

// Gives back the button the user chose; callers compare it with IDOK.
int CVistrelWaterMark::Ask(UINT text_id, bool with_cancel) {
    return ShowMsgBox(GetHWND(), nullptr, text_id, IDS_TIPS, with_cancel ? 1 : 0);
}

// Uses the request's log, so request_ must be set first, as Startup does.
render_mode CVistrelWaterMark::MachineRenderMode() { return JGL_GetRenderMode(request_->log); }
