/*
 * Looks up two root folders, keeps them in globals, and builds the program's own folders beneath
 * them on request. InitKnownFolders has to run first: until then both roots are empty and the
 * folder getters return FOLDER_OK with an empty path. The globals have no lock, so the lookup must
 * not run while another thread reads them.
 */
#include "vistrel/shared/app_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/utf_text.h"
#include "platform/shell/known_folders.h"
#include "vistrel/shared/main_log.h"

namespace {

std::u16string g_documents_root;
std::u16string g_app_data_root;

bool lookup(platform::KnownFolder folder, std::u16string* root) {
    std::string path;
    const bool found = platform::known_folder_path(folder, &path);
    *root = found ? to_utf16(path) : std::u16string();
    return !root->empty();
}

// A folder under a root that exists, made with any missing parents: XDG roots
// such as ~/.local/share need not exist yet on a fresh account.
// A private folder is the user's alone, however it was made before.
int folder_under(const std::u16string& root, const char16_t* name, bool private_folder, std::u16string* path,
                 int* error) {
    // Cleared before anything can fail, so a caller never goes on with a stale path.
    path->clear();
    if (root.empty())
        return FOLDER_OK;
    const std::u16string folder = root + u"/" + name + u"/";
    std::error_code ec;
    // An existing folder is no error here, so the first run and later ones take the same route.
    std::filesystem::create_directories(to_utf8(folder), ec);
    // Replaces the mode with 0700, which takes access from group and others even on a folder made
    // earlier with wider rights.
    if (!ec && private_folder)
        std::filesystem::permissions(to_utf8(folder), std::filesystem::perms::owner_all, ec);
    if (ec || !std::filesystem::is_directory(to_utf8(folder))) {
        *error = ec ? ec.value() : ENOTDIR;
        return FOLDER_CREATE_FAILED;
    }
    *path = folder;
    return FOLDER_OK;
}

}  // namespace

int InitKnownFolders() {
    const bool documents = lookup(platform::KnownFolder::documents, &g_documents_root);
    const bool app_data = lookup(platform::KnownFolder::app_data, &g_app_data_root);
    // Both lookups have already run, so a failed first one does not leave the second root unset.
    return documents && app_data ? FOLDER_OK : FOLDER_NOT_FOUND;
}

const std::u16string& DocumentsRoot() { return g_documents_root; }
const std::u16string& AppDataRoot() { return g_app_data_root; }

int GetAppInfoPath(std::u16string* path) {
    int error = 0;
    return folder_under(g_app_data_root, u"VistrelInfo", true, path, &error);
}

int GetDefaultStoragePath(std::u16string* path) {
    int error = 0;
    const int result = folder_under(g_documents_root, u"VistrelDoc", false, path, &error);
    if (result == FOLDER_CREATE_FAILED)
        SHELL_LOG(LOG_LEVEL_ERROR, "GetDefaultStoragePath", "CreateDirectory For VistrelDoc Failed,GLE = %d", error);
    return result;
}

int GetModuleDir(std::u16string* path) {
    *path = GetFolderOfPath(to_utf16(platform::module_path()), true);
    return FOLDER_OK;
}

std::u16string GetFolderOfPath(const std::u16string& path, bool keep_separator) {
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos)
        return {};
    // With the slash at index 8, "/opt/app/run" gives "/opt/app/" when the separator is kept and
    // "/opt/app" when not.
    return path.substr(0, keep_separator ? slash + 1 : slash);
}

bool IsPathWritable(const std::u16string& probe_file) {
    const std::string folder = to_utf8(GetFolderOfPath(probe_file, true));
    // A bare file name has no folder part and counts as not writable; the current directory is not
    // probed.
    if (folder.empty())
        return false;
    // mkdtemp writes the unique name over the six X's in place, so the string must be mutable and
    // afterwards names the folder to remove.
    std::string probe_dir = folder + "probe-XXXXXX";
    if (!mkdtemp(probe_dir.data()))
        return false;
    rmdir(probe_dir.c_str());
    std::string probe = to_utf8(probe_file) + ".XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}
