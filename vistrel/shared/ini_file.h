// The settings file config.ini, read and written key by key through the
// private-profile functions; nothing is cached.
#pragma once
#include <string>

class CIniFile {
public:
    // path := folder + name; a missing file is first copied from
    // default_folder + name (an existing one is never overwritten).
    void Init(const std::u16string& default_folder, const std::u16string& folder, const std::u16string& name);

    std::u16string GetString(const std::u16string& section, const std::u16string& key,
                             const std::u16string& default_value) const;
    int GetInt(const std::u16string& section, const std::u16string& key, int default_value) const;
    bool WriteString(const std::u16string& section, const std::u16string& key, const std::u16string& value) const;
    bool WriteInt(const std::u16string& section, const std::u16string& key, int value) const;

    const std::u16string& path() const { return path_; }

private:
    bool exists() const;

    std::u16string path_;
    std::u16string name_;
};
