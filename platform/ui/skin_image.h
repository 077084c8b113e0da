// The skins' image descriptions: either a plain file name or attributes such
// as "file='btn.png' source='0,0,80,30' corner='4,4,4,4' dest='2,2,18,18'".
// Relative files are looked up in the skin folder next to the executable.
#pragma once
#include <QColor>
#include <QRect>
#include <QString>

class QPainter;

namespace platform::ui {

// "<executable folder>/skin/"; also registered as the "skin:" search path so
// that style sheets can name "skin:images/x.png".
QString SkinFolder();

// Draws the description into rect (scaled, nine-patch with a corner); false
// when its file cannot be loaded, so that a caller can forget the image.
bool DrawImage(QPainter& painter, const QRect& rect, const QString& description);

// A skin colour "#AARRGGBB" or "AARRGGBB", read as hexadecimal; 0 when unset.
uint32_t ParseColor(const QString& text);
QColor ToQColor(uint32_t argb);

}  // namespace platform::ui
