/*
 * Shows a camera picture with a line of text under it, in the middle of a panel with its own
 * colours. The constructor makes the two labels and registers them under their control ids;
 * OnInitDialog fills them once, and OnSize places them anew for each size.
 */
#include "vistrel/shell_ui/vistrel_bk_dlg.h"

#include <QLabel>

#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/png_resource.h"
#include "vistrel/shell_core/string_ids.h"

namespace {

constexpr int IDB_CAMERA = 249;
const QColor kPanel(58, 65, 79);
const QColor kText(88, 96, 111);
constexpr int kPictureSize = 48;
constexpr int kTextHeight = 24;

}  // namespace

CVistrelBkDlg::CVistrelBkDlg(QWidget* parent)
    : CDialogBase(parent), picture_(new QLabel(this)), text_(new QLabel(this)) {
    SetDlgItem(IDC_PICTURE, picture_);
    SetDlgItem(IDC_TEXT, text_);
}

BOOL CVistrelBkDlg::OnInitDialog() {
    CDialogBase::OnInitDialog();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPanel);
    palette.setColor(QPalette::WindowText, kText);
    setPalette(palette);
    setAutoFillBackground(true);

    // Premultiplied once, so every repaint draws the same picture.
    if (LoadPngResource(&image_, IDB_CAMERA, "PNG")) {
        // PremultiplyAlpha thus gets the same pixel format whatever the PNG was decoded to.
        image_ = image_.convertToFormat(QImage::Format_ARGB32);
        PremultiplyAlpha(&image_);
        picture_->setPixmap(QPixmap::fromImage(image_));
    }
    picture_->setScaledContents(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setText(QString::fromStdU16String(LoadLangString(IDS_SELECT_CAMERA, LangType)));
    return TRUE;
}

void CVistrelBkDlg::OnSize(UINT, int cx, int cy) {
    // 72 is the picture's 48 plus the text's 24, so the two are centred as one block: in a panel
    // of 400 by 272 the picture starts at (176, 100) and the text at y = 148. A change to either
    // constant must change 72 too.
    picture_->setGeometry((cx - kPictureSize) / 2, (cy - 72) / 2, kPictureSize, kPictureSize);
    text_->setGeometry(0, (cy - 72) / 2 + kPictureSize, cx, kTextHeight);
    update();
}
