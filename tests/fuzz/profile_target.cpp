// Settings files: reading keys the program reads, then writing one.
#include <fstream>
#include <string>

#include "common/utf_text.h"
#include "platform/profile/private_profile.h"
#include "tests/fuzz/fuzz_target.h"

// Writes the input unchanged as config.ini, looks up four keys as text and as integers, then sets
// one key in the same file. The write comes last, so the lookups meet the raw input.
void fuzz::run_one(const uint8_t* data, size_t size) {
    const auto file = scratch_folder() / "config.ini";
    // The temporary stream closes when this statement ends, so the bytes are in the file before
    // the first lookup.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const std::u16string path = to_utf16(file.string());
    char16_t value[256];
    for (const char16_t* key : {u"PhotoPath", u"VideoPath", u"PhotoFormat", u"LangType"}) {
        GetPrivateProfileStringW(u"SettingInfo", key, u"none", value, 256, path.c_str());
        GetPrivateProfileIntW(u"Language", key, -1, path.c_str());
    }
    WritePrivateProfileStringW(u"SettingInfo", u"PhotoFormat", u"2", path.c_str());
}
