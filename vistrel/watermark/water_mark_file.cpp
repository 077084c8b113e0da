/*
 * Loads and saves the list of watermark layouts as JSON, an object whose "wm" array holds one
 * object per layout. A single table, kMembers, ties each key to a field and a kind, and both
 * directions walk it: ReadMember and WriteMember switch on the kind, so a new plain setting needs
 * just a table row. Loading starts from a default layout and overwrites what the file gives
 * properly, so incomplete files still yield usable layouts. Strings are stored as GBK bytes, and
 * the finished text replaces the old file in one step.
 */
#include "vistrel/watermark/water_mark_file.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "common/utf_text.h"
#include "platform/profile/replace_file.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/watermark/gbk_text.h"

namespace {

// Decides how a field is stored in JSON and converted back. A new kind needs a case in both
// ReadMember and WriteMember.
enum class Kind {
    Name,       // string; written from the list's row, not the record
    String,     // char16_t[capacity]
    Int,        // any 32-bit field
    Bool,
    Double,     // float, written widened
    ColorByte,  // one byte of an rgba_color, at shift
    Trans,      // the alpha of an rgba_color as 0-100
    PicSize,    // picture width; read into width and height
};

// One JSON key and where its value lives. The field function returns an untyped address, so the
// kind must match the real type of the field; nothing checks this at run time.
struct Member {
    const char* key;
    Kind kind;
    void* (*field)(WaterMarkItem&);
    size_t capacity = 0;  // String
    int shift = 0;        // ColorByte
};

// A lambda without captures turns into a plain function pointer, which also reaches nested fields
// such as time.text.font, where a member pointer could not. TEXT adds the array's length in
// characters, not bytes.
#define FIELD(f) [](WaterMarkItem& w) -> void* { return &w.f; }
#define TEXT(f) FIELD(f), sizeof(WaterMarkItem::f) / sizeof(char16_t)

// Kind::Int copies exactly four bytes, and the position and format enums go through it as well, so
// another size would read or write beyond the field.
static_assert(sizeof(label_position) == 4 && sizeof(timestamp_format) == 4);

// The members of a layout object in the order they are written.
const Member kMembers[] = {
    {"name", Kind::Name, TEXT(name)},
    {"uuid", Kind::String, TEXT(uuid)},
    {"index", Kind::Int, FIELD(index)},
    {"timeCheck", Kind::Bool, FIELD(timeCheck)},
    {"timeAngle", Kind::Int, FIELD(time.text.rotation)},
    {"timeFont", Kind::String, TEXT(time.text.font)},
    {"timeXSpace", Kind::Int, FIELD(time.spacing_x)},
    {"timeYSpace", Kind::Int, FIELD(time.spacing_y)},
    {"timePos", Kind::Int, FIELD(time.position)},
    {"timeFontSize", Kind::Int, FIELD(time.text.size)},
    {"timeFontSpace", Kind::Int, FIELD(time.text.char_spacing)},
    {"timeColorBlue", Kind::ColorByte, FIELD(time.text.color), 0, 16},
    {"timeColorGreen", Kind::ColorByte, FIELD(time.text.color), 0, 8},
    {"timeColorRed", Kind::ColorByte, FIELD(time.text.color), 0, 0},
    {"timeTrans", Kind::Trans, FIELD(time.text.color)},
    {"timeXStart", Kind::Double, FIELD(time.x)},
    {"timeYStart", Kind::Double, FIELD(time.y)},
    {"timeFormat", Kind::Int, FIELD(time.text.format)},
    {"textCheck", Kind::Bool, FIELD(textCheck)},
    {"textAngle", Kind::Int, FIELD(text.text.rotation)},
    {"textFont", Kind::String, TEXT(text.text.font)},
    {"textXSpace", Kind::Int, FIELD(text.spacing_x)},
    {"textYSpace", Kind::Int, FIELD(text.spacing_y)},
    {"textPos", Kind::Int, FIELD(text.position)},
    {"textFontSize", Kind::Int, FIELD(text.text.size)},
    {"textFontSpace", Kind::Int, FIELD(text.text.char_spacing)},
    {"textXStart", Kind::Double, FIELD(text.x)},
    {"textYStart", Kind::Double, FIELD(text.y)},
    {"textContent", Kind::String, TEXT(text.text.text)},
    {"textColorBlue", Kind::ColorByte, FIELD(text.text.color), 0, 16},
    {"textColorGreen", Kind::ColorByte, FIELD(text.text.color), 0, 8},
    {"textColorRed", Kind::ColorByte, FIELD(text.text.color), 0, 0},
    {"textTrans", Kind::Trans, FIELD(text.text.color)},
    {"picCheck", Kind::Bool, FIELD(picCheck)},
    {"picFile", Kind::String, TEXT(pic.picture.file)},
    {"picPos", Kind::Int, FIELD(pic.position)},
    {"picXStart", Kind::Double, FIELD(pic.x)},
    {"picYStart", Kind::Double, FIELD(pic.y)},
    {"picXSpace", Kind::Int, FIELD(pic.spacing_x)},
    {"picYSpace", Kind::Int, FIELD(pic.spacing_y)},
    {"picTrans", Kind::Int, FIELD(pic.picture.transparency)},
    {"picAngle", Kind::Int, FIELD(pic.picture.rotation)},
    {"picSize", Kind::PicSize, FIELD(pic.picture.width)},
};

#undef TEXT
#undef FIELD

// memcpy lets enums, colors and integers share one path without reading an object through a
// pointer of the wrong type.
int32_t GetInt(const void* field) {
    int32_t value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

void SetInt(void* field, int32_t value) { std::memcpy(field, &value, sizeof value); }

// Alpha from a transparency of 0-100: value / 100 x 255, truncated; values
// outside 0-100 count as their nearer end.
uint32_t AlphaOfTrans(int value) {
    // The clamp keeps the result within 0-255, so shifting it left by 24 fits the top byte, and no
    // negative float is converted to an unsigned type. 50 gives 127.5, cut to 127.
    const float fraction = float(std::clamp(value, 0, 100)) / 100.0f;
    return uint32_t(fraction * 255);
}

// Rounded to the nearest, not truncated: AlphaOfTrans truncates, so a
// truncating inverse would lose a step on every save (127 -> 49 -> 124 -> 48
// -> 122 ...). Rounded, a value read back is written back unchanged.
int TransOfAlpha(uint32_t color) { return int(((color >> 24) * 100 + 127) / 255); }

// A member of the expected type sets its field; any other value is ignored.
void ReadMember(const Member& m, const rapidjson::Value& value, WaterMarkItem* item) {
    void* field = m.field(*item);
    switch (m.kind) {
    case Kind::Name:
    case Kind::String:
        if (value.IsString())
            CopyWaterMarkText(static_cast<char16_t*>(field), m.capacity, GbkToWide(value.GetString()));
        break;
    // IsInt accepts numbers that fit a signed 32-bit field; 3000000000 or 1.5 is ignored and the
    // default stays.
    case Kind::Int:
        if (value.IsInt())
            SetInt(field, value.GetInt());
        break;
    case Kind::Bool:
        if (value.IsBool())
            *static_cast<bool*>(field) = value.GetBool();
        break;
    // A number written without a fraction or exponent, such as 0, does not count as a double for
    // rapidjson and leaves the default. The writer puts out 0.0, so its own files read back.
    case Kind::Double:
        // A value beyond single precision would not survive the narrowing.
        if (value.IsDouble() && std::abs(value.GetDouble()) <= std::numeric_limits<float>::max())
            *static_cast<float*>(field) = float(value.GetDouble());
        break;
    case Kind::ColorByte:
        if (value.IsInt()) {
            // Replaces one byte and keeps the other three, so the color members may come in any
            // order. With shift 8 the mask is 0x0000FF00; a value of 300 is cut to its low byte,
            // 44.
            const uint32_t mask = 0xFFu << m.shift;
            const uint32_t byte = (uint32_t(value.GetInt()) & 0xFF) << m.shift;
            SetInt(field, int32_t((uint32_t(GetInt(field)) & ~mask) | byte));
        }
        break;
    case Kind::Trans:
        // The low 24 bits hold the color bytes and are kept; the alpha fills the top byte.
        if (value.IsInt())
            SetInt(field, int32_t((uint32_t(GetInt(field)) & 0x00FFFFFF) | AlphaOfTrans(value.GetInt()) << 24));
        break;
    case Kind::PicSize:
        if (value.IsInt())
            item->pic.picture.width = item->pic.picture.height = value.GetInt();
        break;
    }
}

WaterMarkItem ReadLayout(const rapidjson::Value& object, int lang_type) {
    // Starting from the defaults gives a value to members that are absent or of the wrong type.
    // Keys that are not in the table are ignored.
    WaterMarkItem item = DefaultWaterMarkItem(lang_type);
    for (const Member& m : kMembers) {
        const auto found = object.FindMember(m.key);
        if (found != object.MemberEnd())
            ReadMember(m, found->value, &item);
    }
    return item;
}

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void WriteText(Writer* writer, std::u16string_view text) {
    // The bytes are GBK, not UTF-8, which works because neither the writer nor the parser is asked
    // to validate the encoding. A GBK character may end in the byte of a backslash; the writer
    // escapes it and the parser removes the escape, so it survives.
    const std::string gbk = WideToGbk(text);
    writer->String(gbk.data(), rapidjson::SizeType(gbk.size()));
}

void WriteMember(const Member& m, WaterMarkItem& item, Writer* writer) {
    const void* field = m.field(item);
    switch (m.kind) {
    case Kind::Name:
        break;  // written by WriteLayout, which knows the row
    case Kind::String:
        writer->Key(m.key);
        WriteText(writer, static_cast<const char16_t*>(field));
        break;
    case Kind::Int:
    case Kind::PicSize:
        writer->Key(m.key);
        writer->Int(GetInt(field));
        break;
    case Kind::Bool:
        writer->Key(m.key);
        writer->Bool(*static_cast<const bool*>(field));
        break;
    case Kind::Double: {
        // JSON has no infinity or NaN; such a start would end the text early.
        const double value = *static_cast<const float*>(field);
        writer->Key(m.key);
        writer->Double(std::isfinite(value) ? value : 0.0);
        break;
    }
    case Kind::ColorByte:
        writer->Key(m.key);
        writer->Int(int((uint32_t(GetInt(field)) >> m.shift) & 0xFF));
        break;
    case Kind::Trans:
        writer->Key(m.key);
        writer->Int(TransOfAlpha(uint32_t(GetInt(field))));
        break;
    }
}

// The layout is taken by value because the table's field functions need a non-const object. The
// name comes from row_name, which is asked by row; when it supplies none the key is left out, and
// reading the file later gives the default name.
void WriteLayout(size_t row, WaterMarkItem item, const WaterMarkRowName& row_name, Writer* writer) {
    writer->StartObject();
    std::u16string name;
    if (row_name && row_name(row, &name)) {
        writer->Key("name");
        WriteText(writer, name);
    }
    for (const Member& m : kMembers)
        WriteMember(m, item, writer);
    writer->EndObject();
}

// The whole file up to the size bound and its first NUL, or empty.
std::string ReadFileText(const std::u16string& path) {
    std::string text;
    const std::string path8 = to_utf8(path);
    // Binary mode keeps the length from ftell equal to the bytes read. The pointer closes the file
    // on each return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path8.c_str(), "rb"), fclose);
    if (!file || fseek(file.get(), 0, SEEK_END) != 0)
        return text;
    const long length = ftell(file.get());
    // A failed ftell gives -1 and falls under the first test, as does an empty file. The size is
    // checked before memory is taken for it.
    if (length <= 0 || size_t(length) > kMaxWaterMarkFileBytes || fseek(file.get(), 0, SEEK_SET) != 0)
        return text;
    text.resize(size_t(length));
    // A short read shrinks the text to what arrived. Below, find returns npos when there is no
    // NUL, and the minimum then keeps the full size.
    text.resize(fread(text.data(), 1, text.size(), file.get()));
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

}  // namespace

// The file name is appended directly, so the folder has to end in a separator. An unknown folder
// gives an empty path, which SaveWaterMarkFile refuses.
std::u16string WaterMarkFilePath() {
    std::u16string folder;
    GetAppInfoPath(&folder);
    return folder.empty() ? folder : folder + u"VistrelWM.json";
}

// Appends to the list without clearing it. Text that does not parse, or has no "wm" array, leaves
// the list as it was.
void ParseWaterMarks(const char* text, int lang_type, std::vector<WaterMarkItem>* list) {
    rapidjson::Document doc;
    // Iterative parsing keeps the stack flat however deep the nesting.
    doc.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(text);
    if (doc.HasParseError() || !doc.IsObject())
        return;
    const auto wm = doc.FindMember("wm");
    if (wm == doc.MemberEnd() || !wm->value.IsArray())
        return;
    size_t added = 0;
    for (const rapidjson::Value& element : wm->value.GetArray()) {
        if (!element.IsObject())
            continue;
        // Elements that are not objects do not count toward the limit. The test uses the count
        // before this element, so exactly kMaxWaterMarkLayouts are added and the next object ends
        // the loop. Entries already in the list are not counted.
        if (added++ == kMaxWaterMarkLayouts)
            break;
        list->push_back(ReadLayout(element, lang_type));
    }
}

std::string FormatWaterMarks(const std::vector<WaterMarkItem>& list, const WaterMarkRowName& row_name) {
    // An empty list becomes an empty text rather than an empty array; LoadWaterMarkFile takes an
    // empty file as no layouts.
    if (list.empty())
        return {};
    rapidjson::StringBuffer buffer(nullptr, 256);
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("wm");
    writer.StartArray();
    for (size_t row = 0; row < list.size(); ++row)
        WriteLayout(row, list[row], row_name, &writer);
    writer.EndArray();
    writer.EndObject();
    // The text is copied out with its size, as the buffer ends with this function.
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A file that is absent, empty or too large gives an empty text and adds nothing; the caller gets
// no error.
void LoadWaterMarkFile(const std::u16string& path, int lang_type, std::vector<WaterMarkItem>* list) {
    const std::string text = ReadFileText(path);
    if (!text.empty())
        ParseWaterMarks(text.c_str(), lang_type, list);
}

bool SaveWaterMarkFile(const std::u16string& path, const std::vector<WaterMarkItem>& list,
                       const WaterMarkRowName& row_name) {
    // No information folder: nowhere to write, and no temporary file in the
    // working folder either.
    if (path.empty())
        return false;
    // The text is complete in memory before the file is touched, and the result tells whether the
    // replacement worked.
    return ReplaceFileAtomically(to_utf8(path), FormatWaterMarks(list, row_name));
}
