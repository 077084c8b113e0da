/*
 * Fills the dialog with one centred, word-wrapped label, its text loaded for the current language
 * at initialisation.
 */
#include "vistrel/camera/vistrel_video_tips.h"

#include <QLabel>

#include "vistrel/camera/panel_style.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/string_ids.h"

// The dialog is the label's Qt parent and deletes it, so text_ needs no delete.
CVistrelVideoTips::CVistrelVideoTips(QWidget* parent) : CDialogBase(parent), text_(new QLabel(this)) {}

BOOL CVistrelVideoTips::OnInitDialog() {
    panel::Apply(this, QColor(58, 65, 79));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setText(QString::fromStdU16String(LoadLangString(IDS_NO_CAMERA, LangType)));
    return TRUE;
}

// No layout is set here, so the label gets the full new size by hand, keeping the text centred.
void CVistrelVideoTips::OnSize(UINT, int cx, int cy) { text_->setGeometry(0, 0, cx, cy); }
