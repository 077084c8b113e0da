/*
 * Fills, outlines and copies pixels in the QImage behind a device context. Each public call
 * resolves its HDC through image_of and draws nothing when that gives no image. bit_blt tries
 * copy_rows first and falls back to paint; alpha_blend goes straight to paint, with SourceOver in
 * place of Source.
 */
#include "platform/gdi/raster.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/gdi/device_context.h"

namespace platform {
namespace {

QImage* image_of(HDC dc) { return dc ? dc->bitmap() : nullptr; }

// COLORREF holds red in the low byte, so 0x0000FF becomes QColor(255, 0, 0).
QColor color_of(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Copies whole rows when neither scaling nor a format change is involved:
// the common case of back buffers and frames, and exact to the byte.
bool copy_rows(QImage& to, int x, int y, int w, int h, const QImage& from, int sx, int sy) {
    if (to.format() != from.format())
        return false;
    // Clip against both bitmaps, moving source and destination together.
    const int left = std::max({0, -x, -sx}), top = std::max({0, -y, -sy});
    // With x = -3, sx = 0 and w = 10, left is 3: source column 3 lands in destination column 0.
    const int right = std::min({w, to.width() - x, from.width() - sx});
    const int bottom = std::min({h, to.height() - y, from.height() - sy});
    if (right <= left || bottom <= top)
        return true;
    const int bytes = from.depth() / 8;
    for (int row = top; row < bottom; ++row)
        std::memcpy(to.scanLine(y + row) + size_t(x + left) * bytes, from.constScanLine(sy + row) + size_t(sx + left) * bytes,
                    size_t(right - left) * bytes);
    return true;
}

void paint(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
           QPainter::CompositionMode mode) {
    QImage* to = image_of(dst);
    const QImage* from = image_of(src);
    if (!to || !from || w < 1 || h < 1 || sw < 1 || sh < 1)
        return;
    QPainter painter(to);
    painter.setCompositionMode(mode);
    // Filtering is on only when scaling, so same-size draws keep their exact pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, w != sw || h != sh);
    painter.drawImage(QRect(x, y, w, h), *from, QRect(sx, sy, sw, sh));
}

}  // namespace

void fill_rect(HDC dc, const RECT& rect, COLORREF color) {
    QImage* image = image_of(dc);
    if (!image || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    QPainter painter(image);
    // Source mode replaces the old pixels, alpha included, instead of blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), color_of(color));
}

// A rectangle from 0 to 10 gives a line from 0.5 to 9.5, so a one-pixel pen covers columns 0 and
// 9.
void frame_rect(HDC dc, const RECT& rect, int width, COLORREF color) {
    QImage* image = image_of(dc);
    if (!image || width < 1)
        return;
    QPainter painter(image);
    QPen pen(color_of(color));
    pen.setWidth(width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // GDI's figure runs through the centres of the edge pixels.
    painter.drawRect(QRectF(rect.left + 0.5, rect.top + 0.5, rect.right - rect.left - 1, rect.bottom - rect.top - 1));
}

void bit_blt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy) {
    QImage* to = image_of(dst);
    const QImage* from = image_of(src);
    if (!to || !from || w < 1 || h < 1)
        return;
    // Only differing formats send a copy on to paint; one that is clipped away entirely counts as
    // done.
    if (!copy_rows(*to, x, y, w, h, *from, sx, sy))
        paint(dst, x, y, w, h, src, sx, sy, w, h, QPainter::CompositionMode_Source);
}

void alpha_blend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh) {
    paint(dst, x, y, w, h, src, sx, sy, sw, sh, QPainter::CompositionMode_SourceOver);
}

}  // namespace platform
