// The look the small panels share: their background, flat controls in the
// skin's colours, and the pictures of their tool buttons.
#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

class QWidget;

namespace panel {

// Fills the panel with its colour and styles its controls.
void Apply(QWidget* panel, const QColor& background);

// A string of the program's table in the language of the settings.
QString Text(unsigned id);

enum class Glyph { photo, record, microphone, pip, columns, tiled, focus, rotate_right, rotate_left, flip_vertical, flip_horizontal };
// Normal, checked and disabled looks of one tool button picture.
QIcon Icon(Glyph glyph, int size);

}  // namespace panel
