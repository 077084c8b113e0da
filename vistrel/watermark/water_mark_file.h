// The watermark file "VistrelWM.json": the ordered list of layouts as
// {"wm": [ {...}, ... ]}, written with four-blank indentation and its texts
// in code page 936.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "vistrel/watermark/water_mark_item.h"

// The name written for a row of the list; false leaves the row's "name" out.
using WaterMarkRowName = std::function<bool(size_t row, std::u16string* name)>;

// Files beyond this size are not read: the editor's ten layouts take a small
// fraction of it.
constexpr size_t kMaxWaterMarkFileBytes = 1 << 20;
// Layouts beyond this many are not read, far above the editor's limit of ten.
constexpr size_t kMaxWaterMarkLayouts = 100;

// The information folder followed by "VistrelWM.json"; empty while the folder
// is unknown.
std::u16string WaterMarkFilePath();

// Appends the layouts of a JSON text (read up to its first NUL); a text that is
// not such a file, or has no array "wm", appends nothing. Every key that is
// missing or of another type keeps the default of DefaultWaterMarkItem.
void ParseWaterMarks(const char* text, int lang_type, std::vector<WaterMarkItem>* list);

// The file's text for a list; an empty list gives an empty text.
std::string FormatWaterMarks(const std::vector<WaterMarkItem>& list, const WaterMarkRowName& row_name);

// Appends the layouts of the file; a missing, empty, unreadable or malformed
// file appends nothing.
void LoadWaterMarkFile(const std::u16string& path, int lang_type, std::vector<WaterMarkItem>* list);

// Replaces the file with the list's text (an empty list leaves an empty file)
// by way of a temporary file beside it, so that a crash during the save never
// leaves half a file. False, and the file untouched, when it cannot be written.
bool SaveWaterMarkFile(const std::u16string& path, const std::vector<WaterMarkItem>& list,
                       const WaterMarkRowName& row_name);
