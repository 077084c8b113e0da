/*
 * Reads and writes single settings in a profile file whose path Init fixes. Init has to come
 * first: before it the path is empty, reads give the caller's default and writes return false.
 * Each call goes to the file again, so a change made by someone else shows at the next read.
 */
#include "vistrel/shared/ini_file.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/utf_text.h"
#include "platform/profile/private_profile.h"

namespace {

// In char16_t units, terminator included; a read allocates this much on the heap, 52,000 bytes.
constexpr DWORD kValueCapacity = 26000;

}  // namespace

void CIniFile::Init(const std::u16string& default_folder, const std::u16string& folder, const std::u16string& name) {
    name_ = name;
    path_ = folder + name;
    // exists() tests path_, so the path must be set before this check.
    if (exists())
        return;
    // A failed copy is not reported: reads then give their defaults and the
    // first write creates the file.
    std::error_code ignored;
    // The mode is set to 0600 whatever the template's was, so a read-only template still gives a
    // file the user can write.
    if (std::filesystem::copy_file(to_utf8(default_folder + name), to_utf8(path_), ignored))
        std::filesystem::permissions(to_utf8(path_),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
}

bool CIniFile::exists() const { return !path_.empty() && access(to_utf8(path_).c_str(), F_OK) == 0; }

std::u16string CIniFile::GetString(const std::u16string& section, const std::u16string& key,
                                   const std::u16string& default_value) const {
    if (!exists())
        return default_value;
    std::vector<char16_t> buffer(kValueCapacity);
    const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), default_value.c_str(), buffer.data(),
                                             kValueCapacity, path_.c_str());
    return std::u16string(buffer.data(), n);
}

int CIniFile::GetInt(const std::u16string& section, const std::u16string& key, int default_value) const {
    if (!exists())
        return default_value;
    return GetPrivateProfileIntW(section.c_str(), key.c_str(), default_value, path_.c_str());
}

bool CIniFile::WriteString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& value) const {
    // Only the path is required, not the file; asking for exists() here would keep a missing file
    // from ever being created.
    if (path_.empty())
        return false;
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str()) != FALSE;
}

bool CIniFile::WriteInt(const std::u16string& section, const std::u16string& key, int value) const {
    const std::string text = std::to_string(value);
    // Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
    return WriteString(section, key, std::u16string(text.begin(), text.end()));
}
