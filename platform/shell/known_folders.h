// Per-user folders and the running executable, the Linux way: XDG base and
// user directories, /proc/self/exe. Paths are UTF-8 and carry no trailing "/".
#pragma once
#include <string>

namespace platform {

enum class KnownFolder {
    documents,  // $XDG_DOCUMENTS_DIR, else user-dirs.dirs, else ~/Documents
    app_data,   // $XDG_DATA_HOME, else ~/.local/share
};

// False (and an empty path) when no home folder is known to build it from.
bool known_folder_path(KnownFolder folder, std::string* path);

// The full path of the running executable; empty when it cannot be read.
std::string module_path();

}  // namespace platform
