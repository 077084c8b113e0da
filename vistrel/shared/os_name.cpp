/*
 * Picks the system's display name out of an os-release file. A file that cannot be opened yields
 * no lines and so ends in the "Linux" fallback.
 */
#include "vistrel/shared/os_name.h"

#include <fstream>

namespace {

// os-release values are shell words: plain, or in single or double quotes.
std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // Drops the backslash and keeps the character after it, so a\"b becomes a"b; a lone
        // backslash at the end stays.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out.push_back(value[i]);
    }
    return out;
}

}  // namespace

int GetOsName(std::string* name, const char* os_release_path) {
    std::ifstream in(os_release_path);
    std::string pretty, plain;
    for (std::string line; std::getline(in, line);) {
        // rfind at position 0 matches only a prefix, so "PRETTY_NAME=" is not mistaken for
        // "NAME="; if a key repeats, its last line wins.
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            pretty = unquote(line.substr(12));
        else if (line.rfind("NAME=", 0) == 0)
            plain = unquote(line.substr(5));
    }
    *name = !pretty.empty() ? pretty : plain;
    if (name->empty())
        *name = "Linux";
    return OS_TYPE_CURRENT;
}

int GetOsName(std::string* name) {
    if (std::ifstream("/etc/os-release"))
        return GetOsName(name, "/etc/os-release");
    return GetOsName(name, "/usr/lib/os-release");
}
