// Packing the information folder into the crash archive.
#pragma once
#include <string>

#include <minizip/zip.h>

// Packs the folder (CompressPathToZip); the result is not reported.
void compress_folder_to_zip(const std::u16string& folder, const std::u16string& archive);

// Packs a folder or a single file into a new archive. Entry names start with
// the source's own name and use "/"; folder entries end in "/". Only regular
// files are packed, and a symbolic link is never followed.
void CompressPathToZip(const std::u16string& source, const std::u16string& archive);

// Adds what the folder holds under the name prefix, sub-folders recursively.
void AddFolderToZip(zipFile zip, const std::string& folder, const std::string& prefix);
