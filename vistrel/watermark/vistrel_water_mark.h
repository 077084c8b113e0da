// The watermark window: the user builds text, picture and time-stamp layouts
// over a still of one camera, keeps them in the watermark file and chooses
// the one the camera draws. It previews the layout with a renderer and a
// label manager of its own, showing the still as camera number + 20, and
// hands the chosen layout to its parent (the main dialog) when it closes:
// WM_MSG_WATERMARKAPPLY with a copy the receiver frees, WM_MSG_WATERMARKSTATE
// with the camera and whether it has a layout, WM_MSG_WATERMARKREMOVE with a
// copy of a removed layout.
#pragma once
#include <QColor>
#include <QPoint>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "platform/ui/skin_window.h"
#include "vistrel/watermark/water_mark_item.h"
#include "vistrel/watermark/water_mark_request.h"

class CControlWnd;
class CSliderExUI;
class CVistrelWMPos;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

class CVistrelWaterMark : public platform::ui::WindowImplBase {
public:
    static constexpr UINT kPreviewTimer = 2021;
    static constexpr int kMaxLayouts = 10;
    // The close code with which the owning view ends the window: nothing is
    // handed back or saved.
    static constexpr UINT kViewClosing = 5;
    // Label ids of the three overlays.
    enum Part { kText = 1, kPicture = 2, kTime = 3 };

    explicit CVistrelWaterMark(const QString& skin_file);
    ~CVistrelWaterMark() override;

    // 0, -1 without a picture control or when a list row cannot be built, or
    // the renderer's code for the preview camera.
    int Startup(WaterMarkRequest* request);
    // The owning view goes away: the preview's renderer, labels and image
    // handle go now, the request is never touched again, and the window
    // closes with kViewClosing.
    void CloseForView();

    const std::vector<WaterMarkItem>& Layouts() const { return layouts_; }
    int Current() const { return current_; }
    bool IsModified() const { return modified_; }
    QStringList TimeFormats() const;

    // The picture part's size for a picture of that size: its larger side
    // when both are at most 200 pixels, else (or when unknown) 200.
    static int PictureSizeFor(int width, int height);
    // The rows of the time-format list for a language, and the format id of
    // a row (-1 for none).
    static int TimeFormatRows(int lang_type);
    static int TimeFormatOfRow(int row, int lang_type);
    static int RowOfTimeFormat(int format, int lang_type);

protected:
    QString GetSkinFile() override { return skin_file_; }
    QString GetWindowClassName() const override { return QStringLiteral("VistrelWaterMark"); }
    void InitWindow() override;
    void Notify(platform::ui::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
    QWidget* CreateControl(const QString& class_name, QWidget* parent) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // What the window asks of the user; tests answer for the user.
    // 1 OK, 2 the other button.
    virtual int Ask(UINT text_id, bool with_cancel);
    // False when the user cancels.
    virtual bool ChooseColor(QColor* color);
    // Empty when the user cancels.
    virtual QString ChoosePictureFile();
    // The renderer this machine's OpenGL can run; tests stand in for a machine with a GPU.
    virtual render_mode MachineRenderMode();

private:
    struct PartControls {
        QWidget* tab = nullptr;
        QLabel* icon = nullptr;
        QLabel* icon2 = nullptr;
        QWidget* setup = nullptr;
        QAbstractButton* check = nullptr;
        QAbstractButton* pos = nullptr;
        QComboBox* font = nullptr;   // text and time
        QLabel* colorShow = nullptr;  // text and time
        CSliderExUI* tb = nullptr;
        CSliderExUI* lr = nullptr;
        CSliderExUI* trans = nullptr;
        CSliderExUI* size = nullptr;   // font size, or the picture's size
        CSliderExUI* space = nullptr;  // text and time
        CSliderExUI* angle = nullptr;
    };
    struct Bound {
        bool drawn = false;  // read from the label's last layout
        int start_x = 0, start_y = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    // The window core.
    void FindPartControls();
    void FillFonts();
    void FillTimeFormats();
    bool BuildRows();
    void ShowList(bool any);
    QWidget* BuildRow(const WaterMarkItem& item);
    void ChooseStartLayout();
    void UpdatePreviewLabels(bool update_sliders);
    void SyncPreviewLabels();
    void RenderPreview();
    void ReadBounds(int client_width, int client_height, bool update_sliders);
    void ShowItem(int index);
    void ShowPart(int id, const WaterMarkItem& item);
    void ResetEditor(bool enable);
    void InitNewItem();
    void ConfirmItem(int index);
    void OnPosition(int part, int position);
    void OnClose(WPARAM code);
    bool CloseHandsBack(std::unique_ptr<WaterMarkItem>* handed);
    void ReleasePreview();
    void SaveWaterMarks();
    void PostToParent(UINT msg, std::unique_ptr<WaterMarkItem> item);
    void PostState(bool on);
    QString PositionText(int position) const;

    // Editing.
    void ApplySelected();
    void SetItemHighlight(int row, bool selected);
    bool HandleClick(const QString& name);
    bool HandleStep(const QString& name);
    bool HandleValue(QWidget* slider, int value);
    bool MoveStart(int part, bool across, int value, label_params* params);
    bool HandleCombo(const QString& name, int row);
    void SwitchSection(int section);
    void OnCheck(int part, bool on);
    void AddLayout();
    void LeaveCurrent();
    void RemoveLayout();
    void UseLayout();
    void SaveLayout();
    void PickColor(int part);
    void PickPicture();
    void OpenPicker(int part);
    void StartRename(int row);
    void FinishRename();
    void SelectRow(int row);
    void MarkModified();
    bool IsInUse(const WaterMarkItem& item) const;
    bool HasCurrent() const { return current_ >= 0 && current_ < int(layouts_.size()); }
    WaterMarkItem* CurrentItem() { return HasCurrent() ? &layouts_[size_t(current_)] : nullptr; }
    PartControls& Controls(int part) { return parts_[size_t(part - 1)]; }
    const Bound& PartBound(int part) const { return bounds_[part == kText ? 0 : part == kTime ? 1 : 2]; }

    QString skin_file_;
    QStringList font_names_;
    int default_font_row_ = 0;
    std::array<int, 3> font_rows_{-1, -1, -1};
    QByteArray row_markup_;
    std::vector<WaterMarkItem> layouts_;
    int current_ = 0;
    // The shown layout as it was before editing, which a save the user
    // declines puts back; only its check flags follow the check boxes, whose
    // labels come and go at once.
    WaterMarkItem before_editing_{};
    WaterMarkRequest* request_ = nullptr;
    renderer_handle renderer_ = nullptr;
    void* image_ = nullptr;
    bool camera_added_ = false;
    bool modified_ = false;
    bool new_pending_ = false;
    bool applied_ = false;
    int loading_ = 0;  // controls being filled (nested): their notifications are not edits
    int section_ = kText;
    int combo_row_on_drop_ = -1;
    int renaming_row_ = -1;
    QString kept_name_;
    std::array<Bound, 3> bounds_{};  // labels 1, 3, 2
    std::array<QPoint, 3> starts_{};  // labels 1, 2, 3: the custom start in preview pixels
    std::array<PartControls, 3> parts_{};
    CControlWnd* picture_ = nullptr;
    QWidget* show_layout_ = nullptr;
    QLineEdit* edit_text_ = nullptr;
    QComboBox* time_format_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* save_ = nullptr;
    QWidget* remove_ = nullptr;
    QWidget* use_ = nullptr;
    QAbstractButton* select_pic_ = nullptr;
    QAbstractButton* select_pic2_ = nullptr;
    std::unique_ptr<CVistrelWMPos> picker_;
};
