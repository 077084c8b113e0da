/*
 * Draws GDI+ style figures, pictures and text onto a QImage through QPainter. A Graphics takes the
 * image of a device context or Bitmap when it is constructed and borrows it, so that image must
 * outlive it. Setters store state in Graphics::Impl; a drawing call checks its arguments with
 * ready(), then opens a short-lived painter that Impl::begin sets up from that state. Vector
 * figures become a QPainterPath, strokes are turned into outlines, and both end in Impl::fill,
 * while pictures and text open their painter directly. Failures come back as Status values,
 * ObjectBusy when the painter cannot start on the image.
 */
#include "platform/gdi/gdiplus.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/exact_turns.h"
#include "platform/gdi/gui_application.h"
#include "platform/gdi/pixel_centre.h"

namespace Gdiplus {

namespace {

QColor to_qcolor(const Color& c) { return QColor::fromRgba(c.value); }

// The 24-bit layout holds its bytes in the order B, G, R, hence BGR888 and not RGB888. An unlisted
// value gives Format_Invalid, which leaves a Bitmap with a null image and so a failed status.
QImage::Format to_qformat(PixelFormat format) {
    switch (format) {
    case PixelFormat24bppRGB: return QImage::Format_BGR888;
    case PixelFormat32bppRGB: return QImage::Format_RGB32;
    case PixelFormat32bppARGB: return QImage::Format_ARGB32;
    case PixelFormat32bppPARGB: return QImage::Format_ARGB32_Premultiplied;
    }
    return QImage::Format_Invalid;
}

// Caps without a case here, the triangle among them, are stroked flat.
Qt::PenCapStyle to_qcap(LineCap cap) {
    switch (cap) {
    case LineCapRound: return Qt::RoundCap;
    case LineCapSquare: return Qt::SquareCap;
    default: return Qt::FlatCap;
    }
}

Qt::PenJoinStyle to_qjoin(LineJoin join) {
    switch (join) {
    case LineJoinRound: return Qt::RoundJoin;
    case LineJoinBevel: return Qt::BevelJoin;
    default: return Qt::MiterJoin;
    }
}

// Bezier control points of a cardinal spline: each inner tangent is the
// chord of the neighbours scaled by tension / 3; the ends use their one chord.
QPainterPath cardinal_spline(const PointF* points, int count, REAL tension) {
    // Clamping repeats the end points, so at(-1) is the first point and at(count) the last; that
    // gives the ends their single chord. There must be at least one point, and DrawCurve asks for
    // two.
    auto at = [&](int i) { return QPointF(points[std::clamp(i, 0, count - 1)].X, points[std::clamp(i, 0, count - 1)].Y); };
    QPainterPath path(at(0));
    // For (0,0), (30,0), (30,30) at tension 0.5, k is 1/6: the first segment gets c1 = (5,0) and
    // c2 = (30,0) - (5,5) = (25,-5). At tension 0 the control points fall on the segment's ends,
    // which makes it straight.
    const qreal k = tension / 3.0;
    for (int i = 0; i + 1 < count; ++i) {
        const QPointF c1 = at(i) + k * (at(i + 1) - at(i - 1));
        const QPointF c2 = at(i + 1) - k * (at(i + 2) - at(i));
        path.cubicTo(c1, c2, at(i + 1));
    }
    return path;
}

QPolygonF to_polygon(const PointF* points, int count) {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i)
        polygon << QPointF(points[i].X, points[i].Y);
    return polygon;
}

// CR and LF each start a line.
std::vector<QString> split_lines(const char16_t* text, int length) {
    // Starting with one line means empty text still yields one empty line. A CR LF pair gives an
    // extra empty line: "a\r\nb" becomes "a", "", "b".
    std::vector<QString> lines(1);
    // A negative length stops at the terminator; otherwise exactly `length` units are read, zeros
    // included.
    for (int i = 0; length < 0 ? text[i] != 0 : i < length; ++i) {
        if (text[i] == u'\r' || text[i] == u'\n')
            lines.emplace_back();
        else
            lines.back().append(QChar(text[i]));
    }
    return lines;
}

}  // namespace

// ---- Pen --------------------------------------------------------------------

Pen::Pen(const Color& c, REAL w) : color(c), width(w) {}

// Lengths alternate dash and gap in pen widths. A style without a case, solid included, sets the
// count to 0, which qpen and stroke_open read as an undashed line.
void Pen::SetDashStyle(DashStyle style) {
    static const REAL kDash[] = {3, 1}, kDot[] = {1, 1}, kDashDot[] = {3, 1, 1, 1}, kDashDotDot[] = {3, 1, 1, 1, 1, 1};
    style_ = style;
    const REAL* pattern = nullptr;
    switch (style) {
    case DashStyleDash: pattern = kDash, pattern_count_ = 2; break;
    case DashStyleDot: pattern = kDot, pattern_count_ = 2; break;
    case DashStyleDashDot: pattern = kDashDot, pattern_count_ = 4; break;
    case DashStyleDashDotDot: pattern = kDashDotDot, pattern_count_ = 6; break;
    default: pattern_count_ = 0; break;
    }
    if (pattern)
        std::copy(pattern, pattern + pattern_count_, pattern_);
}

// Eight is the size of pattern_, so a larger count would write past it. A rejected call leaves the
// pen as it was.
Status Pen::SetDashPattern(const REAL* pattern, INT count) {
    if (!pattern || count < 1 || count > 8)
        return InvalidParameter;
    std::copy(pattern, pattern + count, pattern_);
    pattern_count_ = count;
    style_ = DashStyleCustom;
    return Ok;
}

void Pen::SetLineCap(LineCap start, LineCap end, DashCap dash) {
    start_cap_ = start;
    end_cap_ = end;
    dash_cap_ = dash;
}

// ---- Font -------------------------------------------------------------------

struct Font::Impl {
    Impl(QString f, int s) : family(std::move(f)), style(s) {}
    QString family;
    int style;
    // The Qt font last made for a device resolution and antialiasing choice.
    QFont cached;
    // font() raises the resolution to at least 1, so 0 cannot match and the first lookup builds
    // the font.
    int cached_dpi = 0;
    bool cached_antialias = false;
};

// A null family becomes an empty name. The size test is written as a negation so that NaN is
// refused along with zero and negative sizes.
Font::Font(const char16_t* family, REAL em_size, INT style, Unit) : em_size_(em_size) {
    platform::ensure_gui_application();
    impl_.reset(new (std::nothrow) Impl(QString::fromUtf16(family ? family : u""), style));
    if (!impl_)
        status_ = OutOfMemory;
    else if (!(em_size > 0))
        status_ = InvalidParameter;
}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it;
// the other destructors follow the same rule.
Font::~Font() = default;

// ---- GraphicsPath -----------------------------------------------------------

struct GraphicsPath::Impl {
    QPainterPath path;
    // True until the first AddLines call. Later runs start with lineTo, so a line joins them to
    // the previous run and the path stays one figure.
    bool new_figure = true;
};

GraphicsPath::GraphicsPath(FillMode mode) : impl_(new Impl) {
    impl_->path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
}

GraphicsPath::~GraphicsPath() = default;

void GraphicsPath::AddLines(const PointF* points, INT count) {
    for (INT i = 0; i < count; ++i) {
        const QPointF p(points[i].X, points[i].Y);
        if (i == 0 && impl_->new_figure)
            impl_->path.moveTo(p);
        else
            impl_->path.lineTo(p);
    }
    impl_->new_figure = false;
}

// ---- Bitmap -----------------------------------------------------------------

struct Bitmap::Impl {
    QImage image;
};

// On a bad size the image stays null, and GetLastStatus reports it.
Bitmap::Bitmap(INT width, INT height, PixelFormat format) : impl_(new (std::nothrow) Impl) {
    platform::ensure_gui_application();
    if (!impl_ || width < 1 || height < 1)
        return;
    impl_->image = QImage(width, height, to_qformat(format));
    // A new QImage holds uninitialised memory. Zero makes the alpha formats fully transparent and
    // the others black.
    if (!impl_->image.isNull())
        impl_->image.fill(0);
}

// QImage neither copies nor frees scan0: drawing writes straight into the caller's buffer, which
// must outlive the bitmap. `stride` is the bytes from one row to the next.
Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, uint8_t* scan0)
    : impl_(new (std::nothrow) Impl) {
    platform::ensure_gui_application();
    if (impl_ && scan0 && width > 0 && height > 0)
        impl_->image = QImage(scan0, width, height, stride, to_qformat(format));
}

Bitmap::~Bitmap() = default;

// A null image has one status whatever the cause: bad size, null scan0, unlisted format or failed
// allocation.
Status Bitmap::GetLastStatus() const { return impl_ && !impl_->image.isNull() ? Ok : OutOfMemory; }
INT Bitmap::GetWidth() const { return impl_ ? impl_->image.width() : 0; }
INT Bitmap::GetHeight() const { return impl_ ? impl_->image.height() : 0; }
// Owned rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes but the stride
// is 16. Step by this, not by width times pixel size.
INT Bitmap::GetStride() const { return impl_ ? INT(impl_->image.bytesPerLine()) : 0; }
// constBits() avoids the deep copy that bits() makes when the image data is shared.
const uint8_t* Bitmap::GetScan0() const {
    return impl_ && !impl_->image.isNull() ? impl_->image.constBits() : nullptr;
}

// ---- Graphics ---------------------------------------------------------------

// GDI+ lets any number of Graphics draw on one device context; a Qt image
// takes one painter at a time. So a Graphics keeps only its state and paints
// each figure with a painter of its own, ended before the call returns.
struct Graphics::Impl {
    // Borrowed from the device context or Bitmap; null while the Graphics has a failed status.
    QImage* image = nullptr;
    QTransform world;
    bool antialias = false;
    TextRenderingHint text_hint = TextRenderingHintSystemDefault;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;

    // Smoothed figures run through pixel centres at whole coordinates, as
    // GDI+ puts them. Qt's aliased figures already light the pixels GDI+
    // does, and pictures and text keep Qt's pixel corners.
    bool begin(QPainter& painter, bool vector) const {
        // Fails when another painter is still active on the image; callers turn that into
        // ObjectBusy.
        if (!painter.begin(image))
            return false;
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        painter.setRenderHint(QPainter::TextAntialiasing, text_hint == TextRenderingHintAntiAlias);
        painter.setCompositionMode(mode);
        // Qt applies the left operand first, so the shift comes after the world transform, in
        // device pixels, and is neither rotated nor scaled by it.
        painter.setTransform(vector && antialias ? world * QTransform::fromTranslate(platform::kPixelCentre, platform::kPixelCentre) : world);
        return true;
    }

    // Looks up the single Qt font cached in the Font itself, rebuilding it when the resolution or
    // antialiasing differs. The reference points into that cache, so a later call with other
    // settings changes what it refers to.
    const QFont& font(const Font& f) const {
        Font::Impl& cache = *f.impl_;
        // At least 1, as the point size is divided by it. A 16 pixel font at 96 dpi becomes 16 *
        // 72 / 96 = 12 points, which Qt turns back into 16 pixels.
        const int dpi = std::max(1, image->logicalDpiY());
        const bool antialias = text_hint == TextRenderingHintAntiAlias;
        if (cache.cached_dpi == dpi && cache.cached_antialias == antialias)
            return cache.cached;
        QFont font(cache.family);
        // Em sizes are pixels; points at the device's own resolution give
        // exactly that many pixels, fractions kept.
        font.setPointSizeF(f.GetSize() * 72.0 / dpi);
        font.setBold(cache.style & FontStyleBold);
        font.setItalic(cache.style & FontStyleItalic);
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
        cache.cached = font;
        cache.cached_dpi = dpi;
        cache.cached_antialias = antialias;
        return cache.cached;
    }

    // GDI+ caps each end on its own; Qt has one cap style, so unequal ends are
    // stroked flat and a round end is added as a disc, filled with the line
    // as one outline so that a translucent pen is laid once. Dashes are flat,
    // so that their gaps stay open.
    static QPen qpen(const Pen& pen, bool uniform_caps) {
        QPen q(to_qcolor(pen.color), pen.width);
        q.setJoinStyle(to_qjoin(pen.join_));
        // Qt's default limit of 2 would bevel fairly sharp corners; 10 is GDI+'s default.
        q.setMiterLimit(10);
        if (pen.pattern_count_) {
            // Both libraries count dashes in pen widths, so the numbers pass unscaled: {3, 1} on a
            // pen 2 wide gives dashes of 6 and gaps of 2. Round or square caps would add half a
            // width to both ends of a dash and close a gap of 1.
            q.setDashPattern(QList<qreal>(pen.pattern_, pen.pattern_ + pen.pattern_count_));
            q.setCapStyle(Qt::FlatCap);
        } else {
            q.setCapStyle(uniform_caps ? to_qcap(pen.start_cap_) : Qt::FlatCap);
        }
        return q;
    }

    // The pen's outline filled, joins and all: Qt's own thin strokes leave
    // the corners of a one-pixel outline part covered.
    Status stroke(const Pen& pen, const QPainterPath& path) const {
        // The outline is made in logical coordinates and transformed later by the painter, so a
        // scaling world transform also scales the line width.
        return fill(to_qcolor(pen.color), QPainterPathStroker(qpen(pen, true)).createStroke(path));
    }

    Status stroke_open(const Pen& pen, const QPainterPath& path) const {
        // Dashed pens count as uniform because qpen gives them flat caps whatever the end caps
        // are. An empty path also takes the plain route, as it has no end points to put discs on.
        const bool uniform = pen.start_cap_ == pen.end_cap_ || pen.pattern_count_;
        if (uniform || path.elementCount() == 0)
            return stroke(pen, path);
        QPainterPath ends;
        // Half the width makes the disc meet both sides of the line: a pen 6 wide reaches 3 past
        // the end point.
        const qreal r = pen.width / 2;
        if (pen.start_cap_ == LineCapRound)
            ends.addEllipse(path.pointAtPercent(0), r, r);
        if (pen.end_cap_ == LineCapRound)
            ends.addEllipse(path.currentPosition(), r, r);
        // Laid separately, a half-transparent disc and line would cover about 75% where they
        // overlap; uniting them keeps it at 50%.
        const QPainterPath outline = QPainterPathStroker(qpen(pen, false)).createStroke(path);
        return fill(to_qcolor(pen.color), outline.united(ends));
    }

    Status fill(const QBrush& brush, const QPainterPath& path) const {
        QPainter painter;
        // The painter is local, so its destructor ends painting on return and frees the image for
        // the next painter.
        if (!begin(painter, true))
            return ObjectBusy;
        painter.fillPath(path, brush);
        return Ok;
    }
};

// The image is looked up once, here. A failed allocation is reported as InvalidParameter too, and
// impl_ is then null.
Graphics::Graphics(HDC dc) : impl_(new (std::nothrow) Impl) {
    if (!impl_ || !dc || !dc->bitmap() || dc->bitmap()->isNull())
        status_ = InvalidParameter;
    else
        impl_->image = dc->bitmap();
}

Graphics::Graphics(Bitmap* bitmap) : impl_(new (std::nothrow) Impl) {
    if (!impl_ || !bitmap || !bitmap->impl_ || bitmap->impl_->image.isNull())
        status_ = InvalidParameter;
    else
        impl_->image = &bitmap->impl_->image;
}

Graphics::~Graphics() = default;

// Like the other setters, does nothing after a failed construction, since impl_ may be null.
void Graphics::SetSmoothingMode(SmoothingMode mode) {
    if (status_ == Ok)
        impl_->antialias = mode == SmoothingModeAntiAlias;
}

void Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    if (status_ == Ok)
        impl_->text_hint = hint;
}

void Graphics::SetCompositingMode(CompositingMode mode) {
    // Source stores the drawn colour with its alpha in place of the old pixel; SourceOver blends
    // by that alpha.
    if (status_ == Ok)
        impl_->mode = mode == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                        : QPainter::CompositionMode_SourceOver;
}

void Graphics::TranslateTransform(REAL dx, REAL dy) {
    if (status_ == Ok)
        impl_->world = QTransform::fromTranslate(dx, dy) * impl_->world;
}

// The new rotation is the left operand, so it acts on points before the earlier transforms. After
// TranslateTransform(10, 0) and RotateTransform(90), the point (1,0) first turns to (0,1) and then
// moves to (10,1).
void Graphics::RotateTransform(REAL degrees) {
    if (status_ == Ok)
        impl_->world = QTransform().rotate(degrees) * impl_->world;
}

// Replaces the current transform, where TranslateTransform and RotateTransform combine with it.
// The elements are in the order Qt's constructor takes them.
void Graphics::SetTransform(const Matrix& matrix) {
    if (status_ == Ok)
        impl_->world = QTransform(matrix.m[0], matrix.m[1], matrix.m[2], matrix.m[3], matrix.m[4], matrix.m[5]);
}

void Graphics::ResetTransform() {
    if (status_ == Ok)
        impl_->world.reset();
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    const PointF points[2] = {{x1, y1}, {x2, y2}};
    return DrawLines(pen, points, 2);
}

Status Graphics::DrawLines(const Pen* pen, const PointF* points, INT count) {
    // Ok is 0, so the branch is taken on failure. ready() tests the construction status first,
    // which makes it valid to use impl_ below; the other drawing calls rely on the same check.
    if (const Status status = ready(pen && points && count >= 2))
        return status;
    QPainterPath path;
    path.addPolygon(to_polygon(points, count));
    return impl_->stroke_open(*pen, path);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
    if (const Status status = ready(pen && path))
        return status;
    return impl_->stroke_open(*pen, path->impl_->path);
}

// Passes its arguments on unchecked; DrawPolygon tests the pen and closes the outline so that all
// four corners are joined.
Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    const PointF corners[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
    return DrawPolygon(pen, corners, 4);
}

Status Graphics::FillRectangle(const SolidBrush* brush, REAL x, REAL y, REAL width, REAL height) {
    const PointF corners[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
    return FillPolygon(brush, corners, 4);
}

Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, INT count) {
    if (const Status status = ready(pen && points && count >= 2))
        return status;
    QPainterPath path;
    path.addPolygon(to_polygon(points, count));
    // Closing gives the first point a join like the other corners. With no open ends left,
    // stroke() is enough and the pen's end caps play no part.
    path.closeSubpath();
    return impl_->stroke(*pen, path);
}

Status Graphics::FillPolygon(const SolidBrush* brush, const PointF* points, INT count, FillMode mode) {
    // Fewer than three points enclose no area.
    if (const Status status = ready(brush && points && count >= 3))
        return status;
    QPainterPath path;
    // The rule matters where the outline crosses itself: a five-pointed star drawn in one stroke
    // keeps its centre filled under winding and open under alternate.
    path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    path.addPolygon(to_polygon(points, count));
    path.closeSubpath();
    return impl_->fill(to_qcolor(brush->color), path);
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    if (const Status status = ready(pen != nullptr))
        return status;
    QPainterPath path;
    path.addEllipse(QRectF(x, y, width, height));
    return impl_->stroke(*pen, path);
}

Status Graphics::FillEllipse(const SolidBrush* brush, REAL x, REAL y, REAL width, REAL height) {
    if (const Status status = ready(brush != nullptr))
        return status;
    QPainterPath path;
    path.addEllipse(QRectF(x, y, width, height));
    return impl_->fill(to_qcolor(brush->color), path);
}

Status Graphics::DrawCurve(const Pen* pen, const PointF* points, INT count, REAL tension) {
    if (const Status status = ready(pen && points && count >= 2))
        return status;
    // An open curve, so the start and end caps apply, unlike in DrawPolygon and DrawEllipse.
    return impl_->stroke_open(*pen, cardinal_spline(points, count, tension));
}

Status Graphics::DrawImage(Bitmap* image, REAL x, REAL y, REAL width, REAL height) {
    if (const Status status = ready(image && image->GetLastStatus() == Ok))
        return status;
    QPainter painter;
    // No pixel-centre shift here: it would move a picture placed at whole coordinates off the
    // pixel grid and defeat exact copying.
    if (!impl_->begin(painter, false))
        return ObjectBusy;
    // draw_image reads the transform and compositing mode from the painter, so begin() must come
    // first. For an opaque picture it may write into the image's pixels directly.
    platform::draw_image(painter, image->impl_->image, QRectF(x, y, width, height));
    return Ok;
}

Status Graphics::DrawString(const char16_t* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat*, const SolidBrush* brush) {
    if (const Status status = ready(text && font && brush))
        return status;
    // ready() does not look at the font. A Font that failed to allocate has no Impl, which font()
    // would dereference.
    if (font->GetLastStatus() != Ok)
        return font->GetLastStatus();
    QPainter p;
    if (!impl_->begin(p, false))
        return ObjectBusy;
    const QFont& qfont = impl_->font(*font);
    // Measured against the target image so that the metrics use the same resolution as the
    // painter.
    const QFontMetricsF metrics(qfont, impl_->image);
    p.setFont(qfont);
    p.setPen(to_qcolor(brush->color));
    // GDI+ places the layout box's top-left; Qt draws on the baseline.
    qreal y = origin.Y + metrics.ascent();
    // Baselines step down by the line spacing: with origin Y 100, ascent 12 and spacing 18 they
    // lie at 112 and 130. Empty lines advance too.
    for (const QString& line : split_lines(text, length)) {
        p.drawText(QPointF(origin.X, y), line);
        y += metrics.lineSpacing();
    }
    return Ok;
}

// Uses the same font lookup, line splitting and spacing as DrawString, so the box matches what
// that draws. The width is that of the longest line.
Status Graphics::MeasureString(const char16_t* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* bounds) {
    if (const Status status = ready(text && font && bounds))
        return status;
    if (font->GetLastStatus() != Ok)
        return font->GetLastStatus();
    const QFontMetricsF metrics(impl_->font(*font), impl_->image);
    // Without a format, trailing spaces are left out of the width.
    const bool trailing = format && (format->GetFormatFlags() & StringFormatFlagsMeasureTrailingSpaces);
    const std::vector<QString> lines = split_lines(text, length);
    qreal width = 0;
    bool any = false;
    // Taken by value because trimming changes the line. Spaces are trimmed, but tabs count towards
    // the width.
    for (QString line : lines) {
        if (!trailing) {
            while (line.endsWith(QChar(u' ')))
                line.chop(1);
        }
        width = std::max(width, metrics.horizontalAdvance(line));
        any = any || !line.isEmpty();
    }
    // Text without a single character gets height 0, while a lone space has width 0 but one line's
    // height. Line breaks count in full: "ab\r\n" makes three lines, 54 high at a spacing of 18.
    const bool empty = lines.size() == 1 && !any && (length == 0 || (length < 0 && !text[0]));
    *bounds = RectF{origin.X, origin.Y, REAL(width), empty ? 0 : REAL(metrics.lineSpacing() * lines.size())};
    return Ok;
}

}  // namespace Gdiplus
