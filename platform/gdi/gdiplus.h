// The GDI+ drawing subset the renderer and the labels use, over QPainter.
// Meanings follow GDI+: dash patterns in pen widths with flat caps on dashes,
// separate start and end caps, DrawString placing the layout box's top-left,
// cardinal splines for curves, SourceCopy compositing, fonts in pixels at 96 dpi.
// No Qt type appears here, so the components above stay free of Qt.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/gdi/dib_surface.h"

namespace Gdiplus {

using REAL = float;
using INT = int;
using ARGB = uint32_t;

enum Status : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    FontFamilyNotFound = 14,
};

enum DashStyle { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleDashDot = 3,
                 DashStyleDashDotDot = 4, DashStyleCustom = 5 };
enum LineCap { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3 };
enum DashCap { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2 };
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum TextRenderingHint { TextRenderingHintSystemDefault = 0, TextRenderingHintAntiAlias = 4 };
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum Unit { UnitPixel = 2 };
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2 };
enum StringFormatFlags { StringFormatFlagsNoWrap = 0x1000, StringFormatFlagsMeasureTrailingSpaces = 0x0800 };
enum PixelFormat { PixelFormat24bppRGB = 0x21808, PixelFormat32bppRGB = 0x22009, PixelFormat32bppARGB = 0x26200A,
                   PixelFormat32bppPARGB = 0xE200B };

// Straight (not premultiplied) alpha, as GDI+ colours are.
struct Color {
    ARGB value = 0xFF000000;
    Color() = default;
    Color(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
        : value(ARGB(a) << 24 | ARGB(r) << 16 | ARGB(g) << 8 | b) {}
    explicit Color(ARGB argb) : value(argb) {}
    uint8_t GetA() const { return uint8_t(value >> 24); }
    uint8_t GetR() const { return uint8_t(value >> 16); }
    uint8_t GetG() const { return uint8_t(value >> 8); }
    uint8_t GetB() const { return uint8_t(value); }
};

struct PointF {
    REAL X = 0, Y = 0;
};
struct RectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
};

class Pen {
public:
    Pen(const Color& color, REAL width);
    void SetDashStyle(DashStyle style);
    // Dash and gap lengths in multiples of the pen width; sets DashStyleCustom.
    Status SetDashPattern(const REAL* pattern, INT count);
    void SetStartCap(LineCap cap) { start_cap_ = cap; }
    void SetEndCap(LineCap cap) { end_cap_ = cap; }
    void SetDashCap(DashCap cap) { dash_cap_ = cap; }
    void SetLineCap(LineCap start, LineCap end, DashCap dash);
    void SetLineJoin(LineJoin join) { join_ = join; }

    Color color;
    REAL width;

private:
    friend class Graphics;
    DashStyle style_ = DashStyleSolid;
    REAL pattern_[8] = {};
    INT pattern_count_ = 0;
    LineCap start_cap_ = LineCapFlat;
    LineCap end_cap_ = LineCapFlat;
    DashCap dash_cap_ = DashCapFlat;
    LineJoin join_ = LineJoinMiter;
};

class SolidBrush {
public:
    explicit SolidBrush(const Color& c) : color(c) {}
    Color color;
};

// A font family at an em size in pixels.
class Font {
public:
    Font(const char16_t* family, REAL em_size, INT style = FontStyleRegular, Unit unit = UnitPixel);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    Status GetLastStatus() const { return status_; }
    REAL GetSize() const { return em_size_; }

private:
    friend class Graphics;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    REAL em_size_;
    Status status_ = Ok;
};

class StringFormat {
public:
    // No padding round the text, as GDI+'s generic typographic format.
    static StringFormat GenericTypographic() { return StringFormat(); }
    void SetFormatFlags(INT flags) { flags_ = flags; }
    INT GetFormatFlags() const { return flags_; }

private:
    INT flags_ = 0;
};

// Runs of lines, stroked as one figure.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode mode = FillModeAlternate);
    ~GraphicsPath();
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;
    void AddLines(const PointF* points, INT count);

private:
    friend class Graphics;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Pixels owned by the bitmap (width x height) or borrowed from the caller
// (stride and scan0). 32bppARGB is straight alpha, PARGB premultiplied.
class Bitmap {
public:
    Bitmap(INT width, INT height, PixelFormat format);
    Bitmap(INT width, INT height, INT stride, PixelFormat format, uint8_t* scan0);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    Status GetLastStatus() const;
    INT GetWidth() const;
    INT GetHeight() const;
    // Bytes of a row and its first byte, for reading pixels back.
    INT GetStride() const;
    const uint8_t* GetScan0() const;

private:
    friend class Graphics;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An affine transform, as GDI+ lists its elements.
class Matrix {
public:
    REAL m[6] = {1, 0, 0, 1, 0, 0};  // m11 m12 m21 m22 dx dy
};

class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Bitmap* bitmap);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    Status GetLastStatus() const { return status_; }

    void SetSmoothingMode(SmoothingMode mode);
    void SetTextRenderingHint(TextRenderingHint hint);
    void SetCompositingMode(CompositingMode mode);
    // Transforms apply before the current one, as GDI+'s default order.
    void TranslateTransform(REAL dx, REAL dy);
    void RotateTransform(REAL degrees);
    void SetTransform(const Matrix& matrix);
    void ResetTransform();

    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLines(const Pen* pen, const PointF* points, INT count);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const SolidBrush* brush, REAL x, REAL y, REAL width, REAL height);
    Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
    Status FillPolygon(const SolidBrush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status FillEllipse(const SolidBrush* brush, REAL x, REAL y, REAL width, REAL height);
    // A cardinal spline through the points; tension 0 gives straight segments.
    Status DrawCurve(const Pen* pen, const PointF* points, INT count, REAL tension);
    Status DrawImage(Bitmap* image, REAL x, REAL y, REAL width, REAL height);
    // `length` -1 reads up to the terminator. The layout box's top-left lies at
    // `origin`; CR and LF each start a line.
    Status DrawString(const char16_t* text, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const SolidBrush* brush);
    Status MeasureString(const char16_t* text, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* bounds);

private:
    // The graphics' own failure, else InvalidParameter unless the arguments are usable.
    Status ready(bool arguments_usable) const {
        return status_ != Ok ? status_ : arguments_usable ? Ok : InvalidParameter;
    }

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Status status_ = Ok;
};

}  // namespace Gdiplus
