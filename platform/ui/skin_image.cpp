/*
 * Turns a skin's image description into pixels drawn by a QPainter. Parse splits the text into a
 * file and optional rectangles, LoadPixmap fetches the picture through Qt's shared pixmap cache,
 * and DrawImage stretches it whole or in nine pieces. The skin folder path serves both relative
 * file names and the "skin:" search path. Colour texts are handled separately, as plain ARGB
 * numbers.
 */
#include "platform/ui/skin_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegularExpression>

namespace platform::ui {
namespace {

struct ImageDescription {
    QString file;
    QRect source;  // null: the whole picture
    QRect dest;    // null: the whole target
    QMargins corner;
};

// Right and bottom are exclusive, whereas QRect's own corner is inclusive, hence the -1:
// "0,0,80,30" becomes 80 by 30 pixels. Anything but four parts gives a null rectangle, which
// callers take as not given; a part that is no number counts as 0.
QRect ParseRect(const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return {};
    const int l = parts[0].trimmed().toInt(), t = parts[1].trimmed().toInt();
    const int r = parts[2].trimmed().toInt(), b = parts[3].trimmed().toInt();
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

ImageDescription Parse(const QString& description) {
    static const QRegularExpression attribute(QStringLiteral(R"((\w+)\s*=\s*'([^']*)')"));
    ImageDescription d;
    auto it = attribute.globalMatch(description);
    // Without any name='value' pair the whole text is the file name.
    if (!it.hasNext()) {
        d.file = description.trimmed();
        return d;
    }
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(1), value = m.captured(2);
        if (name == u"file")
            d.file = value;
        else if (name == u"source")
            d.source = ParseRect(value);
        else if (name == u"dest")
            d.dest = ParseRect(value);
        else if (name == u"corner") {
            // A corner holds four widths, not a rectangle, so the + 1 undoes ParseRect's -1:
            // "4,4,4,4" gives margins of 4 on every side, and a malformed value gives zero
            // margins, hence a plain stretch.
            const QRect r = ParseRect(value);
            d.corner = QMargins(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        }
    }
    return d;
}

bool LoadPixmap(const QString& file, QPixmap* pixmap) {
    const QString path = QDir::isAbsolutePath(file) ? file : SkinFolder() + file;
    if (QPixmapCache::find(path, pixmap))
        return true;
    if (!pixmap->load(path))
        return false;
    // Only successful loads are cached, so a missing file is tried again at the next draw.
    QPixmapCache::insert(path, *pixmap);
    return true;
}

// Nine-patch: corners keep their size, edges stretch one way, the middle both.
void DrawNinePatch(QPainter& painter, const QRect& target, const QPixmap& pixmap, const QRect& source,
                   const QMargins& c) {
    // Cut lines with exclusive ends: a source 80 wide with corners of 4 is cut at 0, 4, 76 and 80.
    const int xs[] = {source.left(), source.left() + c.left(), source.right() + 1 - c.right(), source.right() + 1};
    const int ys[] = {source.top(), source.top() + c.top(), source.bottom() + 1 - c.bottom(), source.bottom() + 1};
    const int xd[] = {target.left(), target.left() + c.left(), target.right() + 1 - c.right(), target.right() + 1};
    const int yd[] = {target.top(), target.top() + c.top(), target.bottom() + 1 - c.bottom(), target.bottom() + 1};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRect from(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
            const QRect to(QPoint(xd[col], yd[row]), QPoint(xd[col + 1] - 1, yd[row + 1] - 1));
            // A zero margin, or a target narrower than its two corners, leaves empty or inverted
            // cells, which are skipped.
            if (from.isValid() && to.isValid())
                painter.drawPixmap(to, pixmap, from);
        }
}

}  // namespace

// The trailing slash matters, as file names are appended directly.
QString SkinFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/skin/"); }

namespace {

// Registered as the application starts, so that a style sheet that names
// "skin:" finds its images whichever window comes first.
void RegisterSkinSearchPath() { QDir::addSearchPath(QStringLiteral("skin"), SkinFolder()); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(RegisterSkinSearchPath)

bool DrawImage(QPainter& painter, const QRect& rect, const QString& description) {
    const ImageDescription d = Parse(description);
    QPixmap pixmap;
    if (d.file.isEmpty() || !LoadPixmap(d.file, &pixmap))
        return false;
    const QRect source = d.source.isNull() ? pixmap.rect() : d.source;
    // dest is relative to the top left of rect, not to the painter's origin.
    const QRect target = d.dest.isNull() ? rect : d.dest.translated(rect.topLeft());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (d.corner.isNull())
        painter.drawPixmap(target, pixmap, source);
    else
        DrawNinePatch(painter, target, pixmap, source, d.corner);
    painter.restore();
    return true;
}

// Text that is not hexadecimal gives 0, the same as an unset colour.
uint32_t ParseColor(const QString& text) {
    QString hex = text.trimmed();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    bool ok = false;
    const uint32_t value = hex.toUInt(&ok, 16);
    return ok ? value : 0;
}

// fromRgba keeps the alpha byte, which QColor's constructor from a QRgb would ignore.
QColor ToQColor(uint32_t argb) { return QColor::fromRgba(argb); }

}  // namespace platform::ui
