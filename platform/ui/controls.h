// What the skins' windows do to any control by name, whatever its Qt class.
#pragma once
#include <QString>

class QWidget;

namespace platform::ui {

// The text of a label, button, line or text edit; a null control is ignored.
void SetControlText(QWidget* control, const QString& text);
QString ControlText(const QWidget* control);

// Shows a picture file as the control's background, scaled to the control;
// false when the file cannot be loaded (the control keeps its picture).
bool SetBkImage(QWidget* control, const QString& path);

}  // namespace platform::ui
