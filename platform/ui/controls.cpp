/*
 * Reads and writes a widget's text and sets its picture, finding its Qt class by trying one
 * qobject_cast after another. A widget that matches none of the classes keeps its text on writing
 * and gives an empty string on reading. A null control fails each cast and takes the same path.
 */
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace platform::ui {

void SetControlText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(control))
        rich->setPlainText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
}

QString ControlText(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* rich = qobject_cast<const QTextEdit*>(control))
        return rich->toPlainText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->toPlainText();
    return {};
}

bool SetBkImage(QWidget* control, const QString& path) {
    QPixmap picture;
    if (!control || !picture.load(path))
        return false;
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setScaledContents(true);
        label->setPixmap(picture);
        return true;
    }
    // The style sheet replaces whatever sheet the control had, and border-image stretches the
    // picture over it. Qt reads the file again from the path, so here the loaded pixmap only
    // proves that it is readable.
    control->setStyleSheet(QStringLiteral("border-image: url(\"%1\");").arg(path));
    return true;
}

}  // namespace platform::ui
