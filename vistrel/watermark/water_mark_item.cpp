/*
 * Builds a layout's starting record, makes its identity text and copies strings into its fixed
 * fields. DefaultWaterMarkItem zeroes a record, then has one helper per overlay fill in its label
 * and CopyWaterMarkText write the texts. NewWaterMarkUuid draws random bytes and passes the last
 * eight to WaterMarkUuid for formatting. Nothing here keeps state between calls.
 */
#include "vistrel/watermark/water_mark_item.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr rgba_color kDefaultColor = 0x7FFFFFFF;  // white, alpha 127
constexpr int32_t kDefaultFontSize = 30;
constexpr int32_t kDefaultPictureSize = 200;

// What the text and the time-stamp overlays start with alike.
void SetFontDefaults(label_params* p, label_kind kind, label_position position) {
    p->kind = kind;
    p->text.keep_inside = true;
    p->text.size = kDefaultFontSize;
    p->text.color = kDefaultColor;
    p->position = position;
}

void SetPictureDefaults(label_params* pic) {
    pic->kind = LABEL_PICTURE;
    pic->picture.keep_inside = true;
    pic->picture.width = kDefaultPictureSize;
    pic->picture.height = kDefaultPictureSize;
    pic->picture.source = 1;
    pic->position = POSITION_CENTER;
}

void SetTimeDefaults(label_params* time) {
    SetFontDefaults(time, LABEL_TIMESTAMP, POSITION_BOTTOM_RIGHT);
    time->text.format = TIMESTAMP_DASH_DATE_TIME;
    time->spacing_x = 20;
    time->spacing_y = 20;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

const char16_t* DefaultWaterMarkText(int lang_type) { return lang_type == 0 ? u"维斯特尔影像科技" : u"Vistrel"; }

WaterMarkItem DefaultWaterMarkItem(int lang_type) {
    // Zeroing leaves the text and picture overlays off and the uuid empty, so only the time stamp
    // starts switched on.
    WaterMarkItem item{};
    SetFontDefaults(&item.text, LABEL_TEXT, POSITION_CENTER);
    CopyWaterMarkText(item.text.text.text, DefaultWaterMarkText(lang_type));
    SetPictureDefaults(&item.pic);
    SetTimeDefaults(&item.time);
    item.timeCheck = true;
    CopyWaterMarkText(item.name, u"新建水印");
    item.index = -1;
    return item;
}

std::u16string WaterMarkUuid(const uint8_t last_part[8]) {
    char text[33];
    // Each pass writes four digits and a NUL that the next pass overwrites; byte 0xAB gives
    // "00ab". The last NUL lands in text[32].
    for (int i = 0; i < 8; ++i)
        snprintf(text + i * 4, 5, "%04x", unsigned(last_part[i]));
    return std::u16string(text, text + 32);
}

std::u16string NewWaterMarkUuid() {
    uint8_t guid[16];
    if (getrandom(guid, sizeof guid, 0) != ssize_t(sizeof guid))
        return {};
    // A version 4 GUID: the variant bits sit in the first byte of the last part.
    guid[6] = uint8_t((guid[6] & 0x0F) | 0x40);
    // The first four digits therefore run from 0080 to 00bf; the version bits in byte 6 never
    // reach the text.
    guid[8] = uint8_t((guid[8] & 0x3F) | 0x80);
    return WaterMarkUuid(guid + 8);
}

void CopyWaterMarkText(char16_t* field, size_t capacity, std::u16string_view text) {
    if (capacity == 0)
        return;
    size_t length = std::min(text.find(u'\0'), text.size());
    // With capacity 4, two letters and a surrogate pair are cut to three units, then to two,
    // because the third is half a pair.
    if (length > capacity - 1) {
        length = capacity - 1;
        if (length > 0 && IsHighSurrogate(text[length - 1]))
            --length;
    }
    text.copy(field, length);
    field[length] = 0;
}
