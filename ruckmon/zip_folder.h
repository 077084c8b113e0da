// Packing the information folder into the crash archive.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <minizip/zip.h>

// What the packing takes; tests shrink the bound or hold the packing up.
struct ArchiveOptions {
    // The files' own sizes added up. The newest files go first, so this
    // holds the latest logs (4 MB each when they turn over) of the program
    // and a camera or two with their earlier files, and the dump.
    uint64_t max_bytes = 32u << 20;
    // Runs on the packing thread before each file with its entry name.
    std::function<void(const std::string& entry)> before_file;
};
ArchiveOptions GetArchiveOptions();
void SetArchiveOptions(const ArchiveOptions& options);

// Packs the folder (CompressPathToZip); the result is not reported.
void compress_folder_to_zip(const std::u16string& folder, const std::u16string& archive,
                            const std::atomic<bool>* cancel = nullptr);

// Packs a folder or a single file into a new archive that only its user may
// read. The archive appears under its name only once it is complete: a packing
// that fails or is cancelled (*cancel set) leaves none. Entry names start with
// the source's own name and use "/"; folder entries end in "/"; a name never
// holds "\", a control character or a "." or ".." part. Only regular files
// are packed, never through a symbolic link, and never the upgrade package.
void CompressPathToZip(const std::u16string& source, const std::u16string& archive,
                       const std::atomic<bool>* cancel = nullptr);

// Adds what the folder holds under the name prefix, sub-folders recursively,
// newest files first until the options' bound. False when cancelled.
bool AddFolderToZip(zipFile zip, const std::string& folder, const std::string& prefix,
                    const std::atomic<bool>* cancel = nullptr);

// An archive entry name part made safe to unpack anywhere.
std::string SafeEntryName(const std::string& name);
