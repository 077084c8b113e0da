// One watermark layout: a text, a picture and a time-stamp overlay, each with
// its on flag and the label record the renderer draws it from. The editor, the
// watermark file and the camera views share this one record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pentrel.h"

struct WaterMarkItem {
    bool textCheck;
    label_params text;  // kind LABEL_TEXT
    bool picCheck;
    label_params pic;   // kind LABEL_PICTURE
    bool timeCheck;
    label_params time;  // kind LABEL_TIMESTAMP
    char16_t name[128];
    char16_t uuid[64];  // empty until the editor gives the layout one
    int32_t index;      // 1 to 10, -1 until the editor numbers the layout
};

// The text a new layout's text overlay shows; language type 0 (simplified
// Chinese) gets the Chinese-script form of the maker's name.
const char16_t* DefaultWaterMarkText(int lang_type);

// The record a new layout, and every layout read from the file, starts from.
WaterMarkItem DefaultWaterMarkItem(int lang_type);

// The identity text made from the last eight bytes of a GUID: each byte as
// "%04x", 32 lower-case hexadecimal digits.
std::u16string WaterMarkUuid(const uint8_t last_part[8]);

// A fresh identity from a random GUID; empty when no random bytes are to be had.
std::u16string NewWaterMarkUuid();

// Copies text into a fixed field up to its first NUL, cut so that the
// terminator fits and no surrogate pair is split.
void CopyWaterMarkText(char16_t* field, size_t capacity, std::u16string_view text);

template <size_t N>
void CopyWaterMarkText(char16_t (&field)[N], std::u16string_view text) {
    CopyWaterMarkText(field, N, text);
}
