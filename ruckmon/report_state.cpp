/*
 * Builds the crash reporter's file paths and picks its window language, keeping the results in one
 * shared state object. InitReportPaths has to run before ReadReportLanguage, which reads the
 * settings file whose path it fills in. The choice of language is a plain mapping from a number
 * and does not touch the state.
 */
#include "ruckmon/report_state.h"

#include "common/utf_text.h"
#include "platform/profile/private_profile.h"
#include "platform/shell/known_folders.h"
#include "vistrel/shared/app_folders.h"

ReportState& GetReportState() {
    static ReportState state;
    return state;
}

int GetAppDataPath(std::u16string* root) {
    std::string path;
    if (!platform::known_folder_path(platform::KnownFolder::app_data, &path) || path.empty()) {
        root->clear();
        return FOLDER_NOT_FOUND;
    }
    *root = to_utf16(path);
    return FOLDER_OK;
}

void InitReportPaths() {
    ReportState& state = GetReportState();
    GetAppDataPath(&state.app_data_root);
    state.info_folder = state.app_data_root + u"/VistrelInfo";
    state.settings_file = state.info_folder + u"/config.ini";
    state.archive_path = state.app_data_root + u"/VistrelCrashInfo.zip";
    state.log_path = state.app_data_root + u"/VistrelCrashReportLog.log";
}

ReportLanguage SelectReportLanguage(int lang_type) {
    switch (lang_type) {
    case 0:
        return {"CHS", u"CrashReportWnd.xml", u"lang/lan_chs.xml"};
    case 1:
        return {"CHT", u"CrashReportWnd.xml", u"lang/lan_cht.xml"};
    case 3:
        return {"RUS", u"CrashReportWnd_others.xml", u"lang/lan_rus.xml"};
    // LangType 2 lands here along with unknown and negative values, so each of them gives ENG.
    default:
        return {"ENG", u"CrashReportWnd_others.xml", u"lang/lan_eng.xml"};
    }
}

ReportLanguage ReadReportLanguage() {
    ReportState& state = GetReportState();
    // Without a LangType the window is therefore in CHS, not in the ENG of the default case.
    const ReportLanguage language =
        SelectReportLanguage(GetPrivateProfileIntW(u"Language", u"LangType", 0, state.settings_file.c_str()));
    state.lang_code = language.code;
    return language;
}
