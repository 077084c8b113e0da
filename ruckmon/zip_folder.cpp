#include "ruckmon/zip_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "common/utf_text.h"

namespace {

zip_fileinfo entry_info(time_t modified) {
    zip_fileinfo info{};
    tm local{};
    localtime_r(&modified, &local);
    info.tmz_date = {uInt(local.tm_sec), uInt(local.tm_min), uInt(local.tm_hour),
                     uInt(local.tm_mday), uInt(local.tm_mon), uInt(local.tm_year + 1900)};
    return info;
}

void add_folder_entry(zipFile zip, const std::string& name, time_t modified) {
    const zip_fileinfo info = entry_info(modified);
    if (zipOpenNewFileInZip64(zip, (name + "/").c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK)
        zipCloseFileInZip(zip);
}

// Streams the file in pieces, so a large dump needs no large buffer. The
// file is opened without following a link that replaced it meanwhile.
void add_file_entry(zipFile zip, const std::string& path, const std::string& name) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    const zip_fileinfo info = entry_info(st.st_mtime);
    const int zip64 = st.st_size >= 0xFFFFFFFFLL ? 1 : 0;
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, zip64) == ZIP_OK) {
        std::vector<char> chunk(1 << 16);
        ssize_t n;
        while ((n = read(fd, chunk.data(), chunk.size())) > 0)
            if (zipWriteInFileInZip(zip, chunk.data(), unsigned(n)) != ZIP_OK)
                break;
        zipCloseFileInZip(zip);
    }
    close(fd);
}

std::string base_name(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

void compress_folder_to_zip(const std::u16string& folder, const std::u16string& archive) {
    CompressPathToZip(folder, archive);
}

void CompressPathToZip(const std::u16string& source, const std::u16string& archive) {
    if (source.empty())
        return;
    const std::string path = to_utf8(source);
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return;
    zipFile zip = zipOpen64(to_utf8(archive).c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return;
    const std::string name = base_name(path);
    if (S_ISDIR(st.st_mode)) {
        add_folder_entry(zip, name, st.st_mtime);
        AddFolderToZip(zip, path, name);
    } else if (S_ISREG(st.st_mode)) {
        add_file_entry(zip, path, name);
    }
    zipClose(zip, nullptr);
}

void AddFolderToZip(zipFile zip, const std::string& folder, const std::string& prefix) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            add_folder_entry(zip, prefix + "/" + name, st.st_mtime);
            AddFolderToZip(zip, path, prefix + "/" + name);
        } else if (S_ISREG(st.st_mode)) {
            add_file_entry(zip, path, prefix + "/" + name);
        }
    }
    closedir(dir);
}
