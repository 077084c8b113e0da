/*
 * Packs a folder or a single regular file into a zip that is written under a temporary name and
 * renamed once complete. A folder is first walked into lists; then its sub-folder entries are
 * written, and after them its files while a byte budget lasts. The options sit in one locked
 * setting and are copied out where needed. An optional cancel flag is polled before each file and
 * each piece of a file.
 */
#include "ruckmon/zip_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/locked_setting.h"
#include "common/utf_text.h"

namespace {

LockedSetting<ArchiveOptions>& options_setting() {
    static LockedSetting<ArchiveOptions> options{ArchiveOptions()};
    return options;
}

// The upgrade package and its download in progress: large, and of no use
// to whoever reads the report.
bool is_upgrade_package(const std::string& name) { return name.rfind("AppUpgrade.zip", 0) == 0; }

struct FileEntry {
    std::string path;
    std::string name;
    timespec modified;
    uint64_t size;
};

// Filled completely before anything is packed, because the files of all sub-folders are sorted
// together.
struct FolderContents {
    std::vector<std::pair<std::string, time_t>> folders;  // entry names without the "/"
    std::vector<FileEntry> files;
};

// A null flag means that the packing cannot be cancelled.
bool stopped(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

zip_fileinfo entry_info(time_t modified) {
    zip_fileinfo info{};
    tm local{};
    localtime_r(&modified, &local);
    // tm_year counts from 1900 while minizip takes the full year, so 124 becomes 2024. tm_mon
    // stays zero-based in both.
    info.tmz_date = {uInt(local.tm_sec), uInt(local.tm_min), uInt(local.tm_hour),
                     uInt(local.tm_mday), uInt(local.tm_mon), uInt(local.tm_year + 1900)};
    return info;
}

void add_folder_entry(zipFile zip, const std::string& name, time_t modified) {
    const zip_fileinfo info = entry_info(modified);
    // Stored without content: the "/" at the end marks the entry as a folder, which also keeps
    // empty folders in the archive.
    if (zipOpenNewFileInZip64(zip, (name + "/").c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK)
        zipCloseFileInZip(zip);
}

// Streams the file in pieces, so a large dump needs no large buffer. The
// file is opened without following a link that replaced it meanwhile, and
// no more than the size it was counted with is packed.
bool add_file_entry(zipFile zip, const FileEntry& file, const std::atomic<bool>* cancel) {
    const int fd = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A file that is gone or unreadable is passed over. True only says that the packing was not
    // cancelled.
    if (fd < 0)
        return true;
    struct stat st{};
    // Asked of the open descriptor, since the path may lead to something else than when it was
    // listed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return true;
    }
    const zip_fileinfo info = entry_info(st.st_mtime);
    // The 32-bit size fields of a zip use 0xFFFFFFFF as the mark for "see the zip64 field", so
    // that size itself already needs zip64.
    const int zip64 = file.size >= 0xFFFFFFFFULL ? 1 : 0;
    bool completed = true;
    if (zipOpenNewFileInZip64(zip, file.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, zip64) == ZIP_OK) {
        std::vector<char> chunk(1 << 16);
        for (uint64_t left = file.size; left > 0;) {
            if (stopped(cancel)) {
                completed = false;
                break;
            }
            // With full reads, a file of 150000 bytes comes in pieces of 65536, 65536 and 18928.
            const ssize_t n = read(fd, chunk.data(), size_t(std::min<uint64_t>(chunk.size(), left)));
            if (n <= 0 || zipWriteInFileInZip(zip, chunk.data(), unsigned(n)) != ZIP_OK)
                break;
            left -= uint64_t(n);
        }
        // Reached after a cancel too, so no entry is still open when zipClose runs.
        zipCloseFileInZip(zip);
    }
    close(fd);
    return completed;
}

// Adds a folder before going into it, so parents come before their children in the list. A
// sub-folder that cannot be opened keeps its own entry.
void collect(const std::string& folder, const std::string& prefix, FolderContents* contents) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || is_upgrade_package(name))
            continue;
        const std::string path = folder + "/" + name;
        // The path keeps the real name for opening the file; only the name in the archive is
        // cleaned.
        const std::string entry_name = prefix + "/" + SafeEntryName(name);
        struct stat st{};
        // lstat describes a link itself, so links match neither branch below, and the recursion
        // cannot run round a loop of them.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            contents->folders.emplace_back(entry_name, st.st_mtime);
            collect(path, entry_name, contents);
        } else if (S_ISREG(st.st_mode)) {
            contents->files.push_back({path, entry_name, st.st_mtim, uint64_t(st.st_size)});
        }
    }
    closedir(dir);
}

// The name decides between files with equal times, which gives them a fixed order.
bool newer(const FileEntry& a, const FileEntry& b) {
    if (a.modified.tv_sec != b.modified.tv_sec)
        return a.modified.tv_sec > b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec)
        return a.modified.tv_nsec > b.modified.tv_nsec;
    return a.name < b.name;
}

// minizip opens its file with fopen, which would leave it readable by all.
voidpf ZCALLBACK open_private(voidpf, const void* filename, int mode) {
    if (!(mode & ZLIB_FILEFUNC_MODE_CREATE))
        return nullptr;
    // O_EXCL refuses an existing path, so the caller has to remove an old partial file first.
    const int fd = open(static_cast<const char*>(filename), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // From here the stream owns the descriptor; only when fdopen fails is it still ours to close.
    FILE* file = fdopen(fd, "w+b");
    if (!file)
        close(fd);
    return file;
}

zipFile create_private_zip(const std::string& path) {
    zlib_filefunc64_def functions;
    // Must come before the replacement below, as it sets every function. minizip's own stdio
    // functions then work on the FILE that open_private returns.
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = open_private;
    return zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

// Both "/a/b/" and "b" give "b". A lone "/" gives an empty name, which SafeEntryName turns into
// "_".
std::string base_name(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// A single file above the bound is left out and still gives true, like one that AddFolderToZip
// passes over.
bool pack(zipFile zip, const std::string& path, const struct stat& st, const std::atomic<bool>* cancel) {
    const std::string name = SafeEntryName(base_name(path));
    if (S_ISDIR(st.st_mode)) {
        add_folder_entry(zip, name, st.st_mtime);
        return AddFolderToZip(zip, path, name, cancel);
    }
    if (S_ISREG(st.st_mode) && uint64_t(st.st_size) <= GetArchiveOptions().max_bytes)
        return add_file_entry(zip, {path, name, st.st_mtim, uint64_t(st.st_size)}, cancel);
    return true;
}

}  // namespace

ArchiveOptions GetArchiveOptions() { return options_setting().get(); }

void SetArchiveOptions(const ArchiveOptions& options) { options_setting().set(options); }

// Takes one part of a path, not a whole one: "a/b" becomes "a_b" and ".." becomes "_". Bytes from
// 0x80 up stay, so UTF-8 names survive; without the cast they would be negative where char is
// signed, and be replaced.
std::string SafeEntryName(const std::string& name) {
    std::string safe = name;
    for (char& c : safe)
        if (c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_";
    return safe;
}

void compress_folder_to_zip(const std::u16string& folder, const std::u16string& archive,
                            const std::atomic<bool>* cancel) {
    CompressPathToZip(folder, archive, cancel);
}

void CompressPathToZip(const std::u16string& source, const std::u16string& archive,
                       const std::atomic<bool>* cancel) {
    if (source.empty())
        return;
    const std::string path = to_utf8(source);
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return;
    const std::string final_path = to_utf8(archive);
    const std::string partial_path = final_path + ".part";
    unlink(partial_path.c_str());
    zipFile zip = create_private_zip(partial_path);
    if (!zip)
        return;
    const bool packed = pack(zip, path, st, cancel);
    // zipClose stands first so that it runs whatever pack returned. The rename stays within one
    // folder and replaces an earlier archive in one step.
    if (zipClose(zip, nullptr) == ZIP_OK && packed)
        std::rename(partial_path.c_str(), final_path.c_str());
    else
        unlink(partial_path.c_str());
}

bool AddFolderToZip(zipFile zip, const std::string& folder, const std::string& prefix,
                    const std::atomic<bool>* cancel) {
    FolderContents contents;
    collect(folder, prefix, &contents);
    for (const auto& [name, modified] : contents.folders)
        add_folder_entry(zip, name, modified);
    std::sort(contents.files.begin(), contents.files.end(), newer);
    const ArchiveOptions options = GetArchiveOptions();
    uint64_t budget = options.max_bytes;
    for (const FileEntry& file : contents.files) {
        // Goes on instead of stopping, since an older, smaller file may still fit: with 10 bytes
        // left, one of 12 is passed over and one of 8 packed.
        if (file.size > budget)
            continue;
        if (options.before_file)
            options.before_file(file.name);
        // Tested after the callback, which may have held the packing up while the cancel came.
        if (stopped(cancel) || !add_file_entry(zip, file, cancel))
            return false;
        budget -= file.size;
    }
    return true;
}
