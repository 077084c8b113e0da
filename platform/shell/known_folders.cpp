/*
 * Finds the user's folders and the path of the running executable. known_folder_path tries the XDG
 * variable first and, for documents, the user-dirs.dirs file next, then falls back to a fixed
 * place below the home folder. An empty string means "not found" throughout, so each step runs
 * only when the one before it returned nothing.
 */
#include "platform/shell/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform {

namespace {

std::string without_trailing_slash(std::string path) {
    // The size check keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// XDG variables count only when they hold an absolute path.
std::string absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

std::string home_folder() {
    std::string home = absolute_env("HOME");
    if (!home.empty())
        return home;
    // Without a usable HOME the password database decides.
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return user->pw_dir;
    return "";
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" as xdg-user-dirs writes it.
std::string documents_from_user_dirs(const std::string& home) {
    std::string config = absolute_env("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        // The length check keeps a line that ends right after the opening quote from using that
        // quote as its closing one as well.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        // With a 19-character key, the 30-character line XDG_DOCUMENTS_DIR="$HOME/Docs" leaves the
        // 10 characters $HOME/Docs; for the home /home/u the result is /home/u/Docs.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return "";
}

}  // namespace

bool known_folder_path(KnownFolder folder, std::string* path) {
    const std::string home = home_folder();
    std::string result;
    if (folder == KnownFolder::documents) {
        result = absolute_env("XDG_DOCUMENTS_DIR");
        if (result.empty() && !home.empty()) {
            result = documents_from_user_dirs(home);
            if (result.empty())
                result = home + "/Documents";
        }
    } else {
        result = absolute_env("XDG_DATA_HOME");
        if (result.empty() && !home.empty())
            result = home + "/.local/share";
    }
    *path = without_trailing_slash(result);
    return !path->empty();
}

std::string module_path() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "";
        // readlink cuts a long path silently and adds no null, so a completely filled buffer may
        // hold a truncated path and is doubled for another try.
        if (size_t(n) < buffer.size())
            return std::string(buffer.data(), size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
