/*
 * Gives small panels a common look and draws their button pictures in code. Apply sets a panel's
 * background through its palette and puts one style sheet on it, which reaches the controls
 * inside. Icon goes through Picture to DrawGlyph, which passes the turning and mirroring glyphs to
 * DrawTurn and the frame layouts to DrawFrames. The colour travels down that path as an argument
 * and also tells DrawGlyph whether the disabled picture is being made. Text fetches a string in
 * the current language.
 */
#include "vistrel/camera/panel_style.h"

#include <QPainter>
#include <QtMath>
#include <QPainterPath>
#include <QWidget>

#include "platform/ui/skin_image.h"
#include "vistrel/shell_core/lang_string.h"

namespace panel {

namespace {

// Rules with a # match a widget's object name, so a label gets the bold white look only when it is
// named title; option, name and separator work the same way. The slider handle's margin of -5px
// lets it stand out of the 4px groove by 5px above and below, 14px in all.
const char kStyle[] = R"(
QLabel { color: rgb(170, 178, 192); }
QLabel#title { color: white; font-weight: bold; }
QCheckBox { color: rgb(170, 178, 192); spacing: 6px; }
QCheckBox:disabled, QLabel:disabled { color: rgb(98, 106, 121); }
QComboBox { background: rgb(39, 46, 61); color: rgb(225, 230, 238); border: 1px solid rgb(74, 82, 98);
            border-radius: 2px; padding: 2px 6px; }
QComboBox:disabled { color: rgb(98, 106, 121); border-color: rgb(58, 65, 79); }
QComboBox::drop-down { border: 0; width: 16px; }
QComboBox::down-arrow { image: url(skin:images/combo_arrow.png); }
QComboBox::down-arrow:disabled { image: url(skin:images/combo_arrow_disabled.png); }
QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid rgb(120, 128, 143); border-radius: 2px;
                       background: rgb(39, 46, 61); }
QCheckBox::indicator:checked { background: rgb(47, 128, 237); border-color: rgb(47, 128, 237); }
QCheckBox::indicator:disabled { border-color: rgb(74, 82, 98); }
QComboBox QAbstractItemView { background: rgb(39, 46, 61); color: rgb(225, 230, 238); border: 1px solid rgb(74, 82, 98);
                              outline: 0; selection-background-color: rgb(47, 128, 237); selection-color: white; }
QComboBox QAbstractItemView::item { min-height: 22px; }
QComboBox QAbstractItemView::item:selected { background: rgb(47, 128, 237); color: white; }
QToolButton { background: transparent; border: 0; border-radius: 3px; }
QToolButton:hover:enabled { background: rgb(74, 82, 98); }
QToolButton:checked { background: rgb(47, 128, 237); }
QToolButton#option { background: rgb(39, 46, 61); color: rgb(225, 230, 238); border: 1px solid rgb(74, 82, 98); }
QToolButton#option:disabled { color: rgb(98, 106, 121); border-color: rgb(58, 65, 79); }
QToolButton#option:hover:enabled { background: rgb(74, 82, 98); }
QToolButton#name { color: white; font-weight: bold; text-align: left; }
QRadioButton { color: rgb(170, 178, 192); spacing: 6px; }
QRadioButton:disabled { color: rgb(98, 106, 121); }
QSlider::groove:horizontal { height: 4px; background: rgb(39, 46, 61); border-radius: 2px; }
QSlider::sub-page:horizontal { background: rgb(47, 128, 237); border-radius: 2px; }
QSlider::sub-page:horizontal:disabled { background: rgb(74, 82, 98); }
QSlider::handle:horizontal { width: 12px; margin: -5px 0; border-radius: 6px; background: rgb(225, 230, 238); }
QSlider::handle:horizontal:disabled { background: rgb(98, 106, 121); }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: rgb(45, 51, 63); width: 8px; }
QScrollBar::handle:vertical { background: rgb(98, 106, 121); border-radius: 4px; min-height: 20px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QFrame#separator { background: rgb(74, 82, 98); }
)";

const QColor kNormal(225, 230, 238);
// A quarter of the normal glyph over whatever panel it sits on: plainly out
// of use beside an enabled button, which is drawn whole.
const QColor kDisabled(225, 230, 238, 64);
const QColor kRecord(229, 72, 77);

// Lays the frames out as fractions of r. In columns, two widths of 0.45 leave a gap of 0.1 between
// them.
void DrawFrames(QPainter& p, Glyph glyph, const QRectF& r) {
    const qreal w = r.width(), h = r.height();
    switch (glyph) {
    case Glyph::pip:
        p.drawRect(r);
        p.drawRect(QRectF(r.left() + w * 0.55, r.top() + h * 0.12, w * 0.35, h * 0.35));
        break;
    case Glyph::columns:
        p.drawRect(QRectF(r.left(), r.top(), w * 0.45, h));
        p.drawRect(QRectF(r.left() + w * 0.55, r.top(), w * 0.45, h));
        break;
    default:
        // i % 2 gives the column and i / 2 the row: i = 3 starts at 0.55 of both width and height,
        // the bottom right frame.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(r.left() + (i % 2) * w * 0.55, r.top() + (i / 2) * h * 0.55, w * 0.45, h * 0.45));
        break;
    }
}

// A quarter-turn arrow (the left one is the right one mirrored), or two
// halves facing each other across the axis.
void DrawTurn(QPainter& p, Glyph glyph, qreal s) {
    p.save();
    if (glyph == Glyph::rotate_left || glyph == Glyph::flip_vertical) {
        // The painter applies these to a point in reverse order: the centre moves to the origin,
        // the glyph is mirrored or turned there, then moved back. Without the two moves it would
        // land outside the picture.
        p.translate(s / 2, s / 2);
        glyph == Glyph::rotate_left ? p.scale(-1, 1) : p.rotate(90);
        p.translate(-s / 2, -s / 2);
    }
    if (glyph == Glyph::rotate_right || glyph == Glyph::rotate_left) {
        // Clockwise from eleven o'clock round to eight; the head points on.
        const qreal r = s * 0.28, start = 120, span = -270;
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so the
        // negative span runs clockwise: 120 - 270 = -150 degrees, which is eight o'clock.
        p.drawArc(QRectF(s / 2 - r, s / 2 - r, 2 * r, 2 * r), int(start * 16), int(span * 16));
        const qreal end = qDegreesToRadians(start + span);
        // The sine is subtracted because y grows downwards on the screen. At -150 degrees the tip
        // lies at about 0.26 s across and 0.64 s down.
        const QPointF tip(s / 2 + r * qCos(end), s / 2 - r * qSin(end));
        const QPointF back(-qSin(end), -qCos(end));  // against the direction of travel
        // Each stroke of the head runs back from the tip, turned 0.6 radians (about 34 degrees) to
        // either side of the arc's direction.
        for (const qreal turn : {0.6, -0.6}) {
            const QPointF d(back.x() * qCos(turn) - back.y() * qSin(turn), back.x() * qSin(turn) + back.y() * qCos(turn));
            p.drawLine(tip, tip + d * s * 0.16);
        }
    } else {
        // The halves mirror each other about x = 0.5 s, 0.44 against 0.56 and 0.14 against 0.86.
        // The quarter turn above puts them one over the other for flip_vertical.
        p.drawPolygon(QPolygonF({QPointF(s * 0.44, s * 0.24), QPointF(s * 0.44, s * 0.76), QPointF(s * 0.14, s * 0.76)}));
        p.drawPolygon(QPolygonF({QPointF(s * 0.56, s * 0.24), QPointF(s * 0.56, s * 0.76), QPointF(s * 0.86, s * 0.76)}));
    }
    p.restore();
}

// All coordinates are fractions of size, so a glyph keeps its proportions at any size; the pen
// scales too, 2 pixels wide at size 28.
void DrawGlyph(QPainter& p, Glyph glyph, int size, const QColor& color) {
    const qreal s = size;
    p.setPen(QPen(color, s / 14.0));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::photo: {
        QPainterPath body;
        body.addRoundedRect(QRectF(s * 0.14, s * 0.3, s * 0.72, s * 0.5), s * 0.06, s * 0.06);
        p.drawPath(body);
        p.drawRect(QRectF(s * 0.36, s * 0.2, s * 0.28, s * 0.1));
        p.drawEllipse(QPointF(s * 0.5, s * 0.55), s * 0.14, s * 0.14);
        break;
    }
    case Glyph::record:
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.3, s * 0.3);
        // The dot has its own red, so the disabled look must be recognised by its colour;
        // otherwise the dot would stay red on a disabled button.
        p.setBrush(color == kDisabled ? kDisabled : kRecord);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.18, s * 0.18);
        break;
    case Glyph::microphone:
        p.drawRoundedRect(QRectF(s * 0.38, s * 0.15, s * 0.24, s * 0.42), s * 0.12, s * 0.12);
        // Starts at nine o'clock and runs anticlockwise through the bottom, forming the cradle
        // whose lowest point, 0.7 s, is where the stem begins.
        p.drawArc(QRectF(s * 0.28, s * 0.3, s * 0.44, s * 0.4), 180 * 16, 180 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.84));
        break;
    case Glyph::focus:
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.22, s * 0.22);
        for (const auto& [dx, dy] : {std::pair{0.0, -1.0}, {0.0, 1.0}, {-1.0, 0.0}, {1.0, 0.0}})
            p.drawLine(QPointF(s / 2 + dx * s * 0.22, s / 2 + dy * s * 0.22),
                       QPointF(s / 2 + dx * s * 0.36, s / 2 + dy * s * 0.36));
        break;
    case Glyph::rotate_right:
    case Glyph::rotate_left:
    case Glyph::flip_vertical:
    case Glyph::flip_horizontal:
        DrawTurn(p, glyph, s);
        break;
    // Takes pip, columns and tiled. A new glyph without its own case would also end here and be
    // drawn as four frames.
    default:
        DrawFrames(p, glyph, QRectF(s * 0.18, s * 0.26, s * 0.64, s * 0.48));
        break;
    }
}

QPixmap Picture(Glyph glyph, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until filled, and the clear ground lets the button's
    // hover and checked colours show through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawGlyph(p, glyph, size, color);
    return pixmap;
}

}  // namespace

void Apply(QWidget* panel, const QColor& background) {
    platform::ui::SkinFolder();  // makes "skin:" name the skin folder
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, background);
    panel->setPalette(palette);
    // A child widget does not paint its palette's window colour unless this is set.
    panel->setAutoFillBackground(true);
    // Replaces any style sheet the panel already had.
    panel->setStyleSheet(QString::fromLatin1(kStyle));
}

// The language is read at each call, so text already handed to a widget does not follow a later
// change.
QString Text(unsigned id) { return QString::fromStdU16String(LoadLangString(id, LangType)); }

// Needs a running GUI application, as pixmaps do. No picture is added for the checked state: the
// style sheet's blue button background marks it.
QIcon Icon(Glyph glyph, int size) {
    QIcon icon;
    icon.addPixmap(Picture(glyph, size, kNormal), QIcon::Normal);
    // Without this one Qt would derive a disabled picture from the normal one by itself.
    icon.addPixmap(Picture(glyph, size, kDisabled), QIcon::Disabled);
    return icon;
}

}  // namespace panel
