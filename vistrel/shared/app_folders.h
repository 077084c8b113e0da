// The program's folders. Every folder path handed out ends in "/", so callers
// append file names directly.
#pragma once
#include <string>

// Results of the folder functions.
enum FolderResult {
    FOLDER_OK = 0,
    FOLDER_NOT_FOUND = 2,       // a known-folder lookup failed
    FOLDER_CREATE_FAILED = 5,   // the folder is missing and could not be made
};

// Fills the documents and application-data roots (no trailing "/"): FOLDER_OK
// when both were found, FOLDER_NOT_FOUND when either was not (that root stays
// empty).
int InitKnownFolders();
const std::u16string& DocumentsRoot();
const std::u16string& AppDataRoot();

// <application data>/VistrelInfo/: settings, logs, dumps. Made when missing;
// an empty path with 0 while the root is unknown.
int GetAppInfoPath(std::u16string* path);
// <documents>/VistrelDoc/: photos and videos unless the user chose folders.
int GetDefaultStoragePath(std::u16string* path);
// The running executable's folder.
int GetModuleDir(std::u16string* path);

// Everything up to the last "/" (kept when keep_separator, else dropped).
std::u16string GetFolderOfPath(const std::u16string& path, bool keep_separator);

// Whether a folder and a file can be made beside probe_file. Probes with new,
// uniquely named entries and removes them, so no file of the user is touched.
bool IsPathWritable(const std::u16string& probe_file);
