/*
 * Validates label records, turns their enumeration values into names and writes a record as one
 * trace line. Validation and logging each switch on the record's kind and hand it to a helper for
 * that kind, text and timestamp sharing one, so besides the common fields only the member
 * belonging to that kind is read. Path handles are examined through path_point_count, and the log
 * helpers reach the logger through print. Nothing here changes a record or keeps state between
 * calls.
 */
#include "pentrel/labels/label_params.h"

#include <cstdarg>

#include "common/color_text.h"
#include "pentrel/labels/label.h"

namespace {

struct Name {
    int32_t value;
    const char16_t* name;
};

const Name kKinds[] = {{0, u"Text"}, {1, u"Timestamp"}, {2, u"Picture"}, {3, u"Shape"}, {4, u"Eraser"}};

// The values equal the positions of the printf formats in timestamp.cpp's table, so a new format
// needs an entry in both, and a higher upper bound in check_text and timestamp_text.
const Name kFormats[] = {
    {0, u"yyyy-MM-dd HH:mm:ss"}, {1, u"yyyy年MM月dd日 HH时mm分ss秒"},
    {2, u"yyyy/MM/dd HH:mm:ss"}, {3, u"dd/MM/yyyy HH:mm:ss"},
    {4, u"yyyy年MM月dd日"},      {5, u"yyyy/MM/dd"},
    {6, u"yyyy-MM-dd"},          {7, u"dd/MM/yyyy"},
    {8, u"HH时mm分ss秒"},        {9, u"HH:mm:ss"},
};

// The highest value, 10, is repeated as the upper bound in check_text and check_picture.
const Name kPositions[] = {
    {0, u"Custom"},       {1, u"Top-Left"},    {2, u"Top-Center"},    {3, u"Top-Right"},
    {4, u"Left-Center"},  {5, u"Center"},      {6, u"Right-Center"},  {7, u"Bottom-Left"},
    {8, u"Bottom-Center"}, {9, u"Bottom-Right"}, {10, u"Tile"},
};

// "FillEllipse " keeps its trailing blank: log readers match the text as is.
const Name kShapes[] = {
    {0, u"Brush"},    {1, u"Line"},   {2, u"Rectangle"},      {3, u"Triangle"},
    {4, u"Ellipse"},  {5, u"Arrow"},  {6, u"Polyline"},       {7, u"Curve"},
    {8, u"FillRectangle"}, {9, u"FillTriangle"}, {10, u"FillEllipse "},
};

const Name kDashes[] = {
    {0, u"Solid"}, {1, u"ShortDash"}, {2, u"Dash"}, {3, u"LongDash"}, {4, u"Dot"},
    {5, u"DashDot"}, {6, u"LongDashDot"}, {7, u"LongDashShortDash"}, {8, u"DashDotDot"},
};

const Name kPictureFormats[] = {{1, u"BlackWhite"}, {2, u"Gray"}, {3, u"RGB"},
                                {4, u"RGBA"},       {5, u"BGR"},  {6, u"BGRA"}};

// Searches by value instead of indexing, so a table may start above 0, as kPictureFormats does at
// 1, and an unknown value reads nothing out of bounds. The result points at a literal, so callers
// must not free it.
template <size_t N>
const char16_t* lookup(const Name (&table)[N], int32_t value) {
    for (const Name& entry : table)
        if (entry.value == value)
            return entry.name;
    return nullptr;
}

// Both ends count: a rotation of 360 passes 0 to 360 just as 0 does.
bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// The first failing check decides the code: a record with rotation 400 and an empty font name
// reports only the rotation.
int32_t check_text(const label_params& p) {
    const text_parameter& t = p.text;
    if (!in_range(t.rotation, 0, 360))
        return JGL_ERR_INVALID_ROTATION;
    if (!in_range(p.position, 0, 10))
        return JGL_ERR_INVALID_POSITION;
    if (!t.font[0])
        return JGL_ERR_EMPTY_FONT_NAME;
    if (t.size < 1)
        return JGL_ERR_INVALID_FONT_SIZE;
    if (t.char_spacing < 0)
        return JGL_ERR_INVALID_FONT_STYLE;
    // A text label needs characters of its own; a timestamp's text field is not looked at, only
    // its format.
    if (p.kind == LABEL_TEXT)
        return t.text[0] ? JGL_OK : JGL_ERR_EMPTY_TEXT;
    return in_range(t.format, 0, 9) ? JGL_OK : JGL_ERR_INVALID_TIME_FORMAT;
}

int32_t check_picture(const label_params& p) {
    const picture_parameter& pic = p.picture;
    if (!in_range(pic.rotation, 0, 360))
        return JGL_ERR_INVALID_ROTATION;
    if (!in_range(pic.transparency, 0, 100))
        return JGL_ERR_INVALID_TRANSPARENCY;
    if (!in_range(p.position, 0, 10))
        return JGL_ERR_INVALID_POSITION;
    if (pic.width < 1 || pic.height < 1)
        return JGL_ERR_INVALID_PICTURE_SIZE;
    // Source 1 names a file: only the name is checked here, and the image size, format and pointer
    // go unread. Every other source value is treated as pixels in memory.
    if (pic.source == 1)
        return pic.file[0] ? JGL_OK : JGL_ERR_EMPTY_PICTURE_FILE;
    if (pic.image_width < 1 || pic.image_height < 1)
        return JGL_ERR_INVALID_SIZE;
    if (!in_range(pic.image_format, 1, 6))
        return JGL_ERR_INVALID_PIXEL_FORMAT;
    return pic.image_data ? JGL_OK : JGL_ERR_NULL_POINTER;
}

// Separates the two meanings of path_point_count: below 0 the handle is dead, otherwise it is a
// count. With a single point a brush or an eraser passes, while a line gets
// JGL_ERR_TOO_FEW_POINTS.
int32_t check_path(path_handle path, bool one_point_enough) {
    const int32_t count = path_point_count(path);
    if (count < 0)
        return JGL_ERR_INVALID_HANDLE;
    if (count == 0 || (!one_point_enough && count < 2))
        return JGL_ERR_TOO_FEW_POINTS;
    return JGL_OK;
}

int32_t check_shape(const label_params& p) {
    const shape_parameter& s = p.shape;
    if (!in_range(s.shape, 0, 10))
        return JGL_ERR_INVALID_SHAPE;
    // Relies on JGL_OK being zero: any other code leaves at once, before the line settings are
    // looked at.
    if (const int32_t code = check_path(s.path, s.shape == SHAPE_BRUSH))
        return code;
    // Relies on the filled figures holding the highest values, 8 to 10 in kShapes. Shape 9 with
    // width 0 passes here, while shape 2 with width 0 goes on and fails the next check.
    if (s.shape >= SHAPE_FILL_RECTANGLE)
        return JGL_OK;  // filled figures have no line
    if (s.width < 1)
        return JGL_ERR_INVALID_LINE_WIDTH;
    if (!in_range(s.dash, 0, 8))
        return JGL_ERR_INVALID_DASH_STYLE;
    if (s.shape == SHAPE_CURVE && !in_range(s.tension, 1, 10))
        return JGL_ERR_INVALID_TENSION;
    return JGL_OK;
}

int32_t check_eraser(const label_params& p) {
    if (p.eraser.width < 1)
        return JGL_ERR_INVALID_ERASER_WIDTH;
    return check_path(p.eraser.path, true);
}

const char16_t* yes_no(bool value) { return value ? u"true" : u"false"; }

// Keeps the frame colour's text in its own buffer, so the object must outlive the print call that
// receives a pointer to it.
struct FrameColor {
    char16_t text[128];
    explicit FrameColor(const label_params& p) { color_to_text_w(text, p.frame_color); }
};

// The suffix is passed behind args, so format_with_suffix must hold the same conversions as format
// in the same order, plus a final %s. The arguments go on to a printf-style call, so each type
// must match its conversion.
template <typename... Args>
void print(JUL_LOG log, const char16_t* suffix, const char16_t* format, const char16_t* format_with_suffix,
           Args... args) {
    if (suffix)
        JUL_Log_PrintW(log, LOG_LEVEL_TRACE, format_with_suffix, args..., suffix);
    else
        JUL_Log_PrintW(log, LOG_LEVEL_TRACE, format, args...);
}

// Takes the frame's width, dash name and colour text, in that order.
#define FRAME_GROUP u"{%d, %s, %s}"
// Takes the position name, x and y as doubles, then the two spacings.
#define POSITION_GROUP u"{%s, {%.6f, %.6f}, {%d, %d}}"
// Expands to two arguments by joining adjacent literals: u"%s" becomes u"%s", u"%s, %s". It
// therefore works with literals only, not with a variable.
#define SUFFIXED(f) f, f u", %s"

void print_text(JUL_LOG log, const char16_t* prefix, const label_params& p, const char16_t* suffix) {
    const text_parameter& t = p.text;
    // One element longer than the record's fields, because a field filled to capacity has no
    // terminator and %s needs one. A 32-character font name gets its 0 in font[32].
    char16_t font[33], text[1025], color[128];
    copy_field(font, t.font);
    copy_field(text, t.text);
    color_to_text_w(color, t.color);
    // A timestamp logs the name of its format where a text label logs its characters.
    const char16_t* content = p.kind == LABEL_TEXT ? text : timestamp_format_name(t.format);
    const FrameColor frame(p);
    print(log, suffix,
          SUFFIXED(u"%s, text_parameter{%s, %d, %s, %d, %d, %s, %s}, " FRAME_GROUP u", " POSITION_GROUP), prefix,
          yes_no(t.keep_inside), t.rotation, font, t.size, t.char_spacing, color, content, p.frame_width,
          dash_style_name(p.frame_dash), frame.text, label_position_name(p.position), double(p.x),
          double(p.y), p.spacing_x, p.spacing_y);
}

void print_picture(JUL_LOG log, const char16_t* prefix, const label_params& p, const char16_t* suffix) {
    const picture_parameter& pic = p.picture;
    const FrameColor frame(p);
    // Mirrors check_picture: source 1 logs the file name, any other source logs the image's size,
    // format and address, not its pixels.
    if (pic.source == 1) {
        char16_t file[1055];
        copy_field(file, pic.file);
        print(log, suffix,
              SUFFIXED(u"%s, picture_parameter{%s, %d, %d, [%d, %d], {%s}}, " FRAME_GROUP u", " POSITION_GROUP),
              prefix, yes_no(pic.keep_inside), pic.transparency, pic.rotation, pic.width, pic.height, file,
              p.frame_width, dash_style_name(p.frame_dash), frame.text, label_position_name(p.position),
              double(p.x), double(p.y), p.spacing_x, p.spacing_y);
        return;
    }
    print(log, suffix,
          SUFFIXED(u"%s, picture_parameter{%s, %d, %d, [%d, %d], {%d, %d, %s, 0x%p}}, " FRAME_GROUP
                   u", " POSITION_GROUP),
          prefix, yes_no(pic.keep_inside), pic.transparency, pic.rotation, pic.width, pic.height, pic.image_width,
          pic.image_height, picture_format_name(pic.image_format), pic.image_data, p.frame_width,
          dash_style_name(p.frame_dash), frame.text, label_position_name(p.position), double(p.x),
          double(p.y), p.spacing_x, p.spacing_y);
}

// Ends after the frame group, as print_eraser does: position and spacing are not logged for these
// kinds. The path appears as its handle, not as its points.
void print_shape(JUL_LOG log, const char16_t* prefix, const label_params& p, const char16_t* suffix) {
    const shape_parameter& s = p.shape;
    char16_t color[128];
    color_to_text_w(color, s.color);
    const FrameColor frame(p);
    print(log, suffix, SUFFIXED(u"%s, shape_parameter{%s, %s, 0x%p, {%s, %d, {%d}}}, " FRAME_GROUP), prefix,
          shape_type_name(s.shape), color, s.path, dash_style_name(s.dash), s.width, s.tension, p.frame_width,
          dash_style_name(p.frame_dash), frame.text);
}

void print_eraser(JUL_LOG log, const char16_t* prefix, const label_params& p, const char16_t* suffix) {
    const FrameColor frame(p);
    print(log, suffix, SUFFIXED(u"%s, eraser_parameter{%d, 0x%p}, " FRAME_GROUP), prefix, p.eraser.width,
          p.eraser.path, p.frame_width, dash_style_name(p.frame_dash), frame.text);
}

}  // namespace

const char16_t* label_kind_name(int32_t value) { return lookup(kKinds, value); }
const char16_t* timestamp_format_name(int32_t value) { return lookup(kFormats, value); }
const char16_t* label_position_name(int32_t value) { return lookup(kPositions, value); }
const char16_t* shape_type_name(int32_t value) { return lookup(kShapes, value); }
const char16_t* dash_style_name(int32_t value) { return lookup(kDashes, value); }
const char16_t* picture_format_name(int32_t value) { return lookup(kPictureFormats, value); }

int32_t check_label_params(const label_params& params) {
    switch (uint32_t(params.kind)) {
    case LABEL_TEXT:
    case LABEL_TIMESTAMP: return check_text(params);
    case LABEL_PICTURE: return check_picture(params);
    case LABEL_SHAPE: return check_shape(params);
    case LABEL_ERASER: return check_eraser(params);
    default: return JGL_ERR_INVALID_LABEL_KIND;
    }
}

void label_params_to_string(JUL_LOG log, const char16_t* prefix, const label_params& params,
                            const char16_t* suffix) {
    switch (params.kind) {
    case LABEL_TEXT:
    case LABEL_TIMESTAMP: return print_text(log, prefix, params, suffix);
    case LABEL_PICTURE: return print_picture(log, prefix, params, suffix);
    case LABEL_SHAPE: return print_shape(log, prefix, params, suffix);
    case LABEL_ERASER: return print_eraser(log, prefix, params, suffix);
    default:
        print(log, suffix, SUFFIXED(u"%s, label_params{%s, ... }"), prefix, label_kind_name(params.kind));
    }
}

int32_t path_point_count(path_handle path) {
    // The hold lasts until the return, so the count is read while the path is held. Negating the
    // code lets one integer carry both results, which works as long as the code itself is
    // positive.
    const HeldPath held(path);
    return held ? held->count() : -JGL_ERR_INVALID_HANDLE;
}

// Wraps the arguments in a va_list because a variadic function cannot hand them on directly.
// Capacity counts char16_t elements, not bytes: callers with a char16_t[256] pass 256.
void format_w(char16_t* out, size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    JUL_Vsnwprintf(out, capacity, format, args);
    va_end(args);
}
