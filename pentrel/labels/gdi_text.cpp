/*
 * Lays out and paints a text or time-stamp label one character at a time with GDI+. Measuring
 * splits the string into glyphs, fills the advance table glyphs_ and sets line_height_; painting
 * then walks the same glyphs with those values, so it must follow a measurement of the same string
 * at the same scale. Rendering does this in order: store the area, fetch the text, measure, let
 * the base class compute the placements, then draw each placement. A separate measure call
 * overwrites the same table and line height.
 */
#include "pentrel/labels/gdi_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric.h"
#include "pentrel/labels/label_params.h"
#include "pentrel/labels/timestamp.h"
#include "platform/gdi/gdiplus.h"

namespace {

constexpr size_t kTextCapacity = 1024;

bool is_break(char32_t ch) { return ch == u'\n' || ch == u'\r'; }

// One character of the text: a code unit, or a surrogate pair kept together.
struct Glyph {
    char32_t code;
    size_t offset, length;
};

// Splits the text so that a surrogate pair is measured and drawn as one character. A surrogate
// without its partner becomes a glyph of its own, so malformed text still gets through.
std::vector<Glyph> glyphs_of(const std::u16string& text) {
    std::vector<Glyph> glyphs;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The offset and
            // length still refer to the UTF-16 units, which is what the GDI+ calls need.
            glyphs.push_back({0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), i, 2});
            ++i;
        } else {
            glyphs.push_back({unit, i, 1});
        }
    }
    return glyphs;
}

// Compares up to the first terminator, so leftover characters behind it in the fixed-size fields
// do not count as a change. Without a terminator the comparison ends at N.
template <size_t N>
bool same_text(const char16_t (&a)[N], const char16_t (&b)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

// Fonts are laid out on a scratch bitmap: measuring must not open a second
// painter on the surface that is being drawn.
Gdiplus::Graphics& measuring_graphics() {
    // The bitmap must be declared before the graphics that uses it: thread-local objects are
    // destroyed in reverse order, so the bitmap outlives its painter. One pair per thread avoids
    // sharing a GDI+ object between threads.
    thread_local Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
    thread_local Gdiplus::Graphics graphics(&scratch);
    return graphics;
}

}  // namespace

std::u16string CGdiText::current_text() const {
    char16_t text[kTextCapacity + 1];
    if (params_.kind == LABEL_TIMESTAMP)
        timestamp_text(text, kTextCapacity, params_.text.format, read_label_clock());
    else
        copy_field(text, params_.text.text);
    return text;
}

// Only valid after measure_text has filled the table. Line breaks are never entered in it, and an
// unknown character advances by nothing.
float CGdiText::advance(char32_t ch) const {
    const auto it = glyphs_.find(ch);
    return it == glyphs_.end() ? 0.0f : it->second.width;
}

int32_t CGdiText::measure(int32_t* width, int32_t* height, float scale, HDC) {
    measure_text(current_text(), scale, width, height);
    return JGL_OK;
}

void CGdiText::measure_text(const std::u16string& text, float scale, int32_t* width, int32_t* height) {
    *width = *height = 0;
    // The advances depend on font, size and scale, so none from an earlier call may survive.
    glyphs_.clear();
    const float em = float(params_.text.size) * scale;
    const float spacing = float(params_.text.char_spacing) * scale;
    char16_t family[33];
    copy_field(family, params_.text.font);
    const Gdiplus::Font font(family, em, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    const Gdiplus::StringFormat typographic = Gdiplus::StringFormat::GenericTypographic();
    Gdiplus::Graphics& graphics = measuring_graphics();
    auto measured = [&](const char16_t* s, int length) -> GlyphSize {
        Gdiplus::RectF box;
        // A negative size marks a failed measurement and makes the callers below choose their
        // fallback size.
        if (graphics.MeasureString(s, length, &font, {}, &typographic, &box) != Gdiplus::Ok)
            return {-1, -1};
        return {box.Width, box.Height};
    };

    // The typographic format does not count trailing spaces, so a space measured alone would have
    // no width. It is taken as a difference instead: if "a a" is 25 wide and "aa" is 20, a space
    // is 5.
    const GlyphSize spaced = measured(u"a a", 3), packed = measured(u"aa", 2);
    glyphs_[u' '] = spaced.width >= 0 && packed.width >= 0 ? GlyphSize{spaced.width - packed.width, em}
                                                           : GlyphSize{em / 2, em};
    const std::vector<Glyph> glyphs = glyphs_of(text);
    for (const Glyph& g : glyphs) {
        // Each distinct character is measured once. The space is already in the table, so its own
        // unusable measurement never replaces the value derived above.
        if (is_break(g.code) || glyphs_.count(g.code))
            continue;
        const GlyphSize size = measured(text.data() + g.offset, int(g.length));
        glyphs_[g.code] = size.width > 0 && size.height > 0 ? size : GlyphSize{em / 2, em};
    }

    int lines = 1;
    float line_width = 0, widest = 0;
    int in_line = 0;
    for (const Glyph& g : glyphs) {
        if (is_break(g.code)) {
            ++lines;
            line_width = 0;
            in_line = 0;
            continue;
        }
        // Spacing goes between characters, not before the first of a line: three characters of 10
        // with a spacing of 2 give 10 + 12 + 12 = 34.
        line_width += advance(g.code) + (in_line++ ? spacing : 0);
        widest = std::max(widest, line_width);
    }
    *width = int32_t(widest);

    Gdiplus::StringFormat whole = typographic;
    // Without wrapping, only the breaks in the text start new lines, so the height of the whole
    // block can be shared out over the counted lines.
    whole.SetFormatFlags(Gdiplus::StringFormatFlagsMeasureTrailingSpaces | Gdiplus::StringFormatFlagsNoWrap);
    Gdiplus::RectF box;
    if (graphics.MeasureString(text.c_str(), int(text.size()), &font, {}, &whole, &box) == Gdiplus::Ok) {
        *height = int32_t(box.Height);
        // The truncated height is divided, so the lines add up to the height reported to the
        // caller: a box 40.8 high with two lines gives 40 and a line height of 20. The count
        // starts at 1, so empty text does not divide by zero.
        line_height_ = float(*height) / float(lines);
    } else {
        line_height_ = em;
        *height = int32_t(float(lines) * em);
    }
}

bool CGdiText::update(const label_params& params) {
    const text_parameter &old = params_.text, &now = params.text;
    // The fractions x and y only place the label in these two modes. For the preset positions a
    // change in them is stored but not reported, as the drawing stays the same.
    const bool placed_freely = params.position == POSITION_CUSTOM || params.position == POSITION_TILE;
    const bool changed =
        old.size != now.size || old.rotation != now.rotation || old.color != now.color ||
        !same_text(old.font, now.font) || !same_text(old.text, now.text) || params_.position != params.position ||
        old.keep_inside != now.keep_inside || old.char_spacing != now.char_spacing ||
        params_.spacing_x != params.spacing_x || params_.spacing_y != params.spacing_y ||
        (placed_freely && (!is_equal_float(params_.x, params.x, 2) || !is_equal_float(params_.y, params.y, 2))) ||
        frame_differs(params_, params);
    params_ = params;
    return changed;
}

void CGdiText::render(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, float scale, bool slot) {
    // Must come before generate_item, which reads the area and scale from the slot.
    store_area(left, top, right, bottom, scale, slot);
    // The clock is read once, so measuring and drawing show the same second.
    const std::u16string text = current_text();
    int32_t width = 0, height = 0;
    // Also refreshes glyphs_ and line_height_ for the drawing loop below, besides giving the size
    // for the placements.
    measure_text(text, scale, &width, &height);
    generate_item(width, height, slot);

    char16_t family[33];
    copy_field(family, params_.text.font);
    const Gdiplus::Font font(family, float(params_.text.size) * scale, Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPixel);
    const Gdiplus::SolidBrush brush(to_color(params_.text.color));
    const Gdiplus::StringFormat typographic = Gdiplus::StringFormat::GenericTypographic();
    const float spacing = float(params_.text.char_spacing) * scale;
    Gdiplus::Graphics graphics(dc);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);

    const std::vector<Glyph> glyphs = glyphs_of(text);
    const label_slot& s = slots_[slot];
    // The count is 0 when the label lies too far out or its placements could not be allocated;
    // then neither text nor frame is drawn.
    for (uint32_t i = 0; i < s.count; ++i) {
        const label_placement& p = s.placements[i];
        // GDI+ prepends each transform by default, so the last call acts first: a point is moved
        // so that the origin lies at zero, rotated, then moved back.
        graphics.TranslateTransform(p.origin_x, p.origin_y);
        graphics.RotateTransform(float(rotation()));
        graphics.TranslateTransform(-p.origin_x, -p.origin_y);
        Gdiplus::PointF pen{p.anchor_x, p.anchor_y};
        for (const Glyph& g : glyphs) {
            if (is_break(g.code)) {
                // Returns to the anchor's x and goes one line down in unrotated coordinates; the
                // transform turns the whole block afterwards.
                pen = {p.anchor_x, pen.Y + line_height_};
                continue;
            }
            if (g.code != u' ')
                graphics.DrawString(text.data() + g.offset, int(g.length), &font, pen, &typographic, &brush);
            // Spaces are skipped when drawing but still move the pen. The step must match the sum
            // in measure_text, or the text would not fit its computed box.
            pen.X += advance(g.code) + spacing;
        }
        // Keeps the rotation from adding up over the placements, and leaves the frame below
        // unrotated. For a tiled label the first placement's box spans the whole grid, so one
        // frame surrounds all tiles.
        graphics.ResetTransform();
    }
    if (s.count)
        draw_frame(graphics, s.placements[0].box_left, s.placements[0].box_top, s.placements[0].box_right,
                   s.placements[0].box_bottom);
}
