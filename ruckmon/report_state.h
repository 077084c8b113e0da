// The crash reporter's process-wide values: set by the entry and the window
// before any upload starts, read by the upload thread afterwards.
#pragma once
#include <string>

struct ReportState {
    std::u16string app_data_root;  // empty when it cannot be found
    std::u16string info_folder;    // root + "/VistrelInfo"
    std::u16string settings_file;  // information folder + "/config.ini"
    std::u16string archive_path;   // root + "/VistrelCrashInfo.zip"
    std::u16string log_path;       // root + "/VistrelCrashReportLog.log"
    std::u16string instance_path;  // the executable's folder, with its "/"
    std::string lang_code;         // "CHS", "CHT", "RUS" or "ENG"
    std::string version;           // [SoftVersion] CurrentVersion
    std::string os_name;
};

ReportState& GetReportState();

// The application-data root: FOLDER_OK, or FOLDER_NOT_FOUND (and an empty
// root) when not found.
int GetAppDataPath(std::u16string* root);

// Fills the root and the paths built on it.
void InitReportPaths();

// The window's language for a [Language] LangType.
struct ReportLanguage {
    const char* code;
    const char16_t* layout;     // in skin/layout/
    const char16_t* lang_file;  // under the executable's folder
};
ReportLanguage SelectReportLanguage(int lang_type);
// The language of the settings file's LangType (0 when absent); sets the
// state's language code.
ReportLanguage ReadReportLanguage();
