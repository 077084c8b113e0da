/*
 * Prepares at startup all that a crash will need, then leaves the rest to a callback. The dump's
 * path and the reporter's path are both fixed before the handler is installed, so the callback
 * only releases the instance lock and starts the reporter.
 */
#include "vistrel/shell/crash_dump.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/utf_text.h"
#include "platform/shell/crash_handler.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shell/single_instance_lock.h"

namespace {

// Built at install time: the handler may not allocate.
std::string g_reporter_path;

void delete_earlier_dumps(const std::string& folder) {
    std::error_code ec;
    // A folder that cannot be opened gives an empty loop, and a file that cannot be removed is
    // passed over, so neither stops the start.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code ignored;
        if (entry.path().extension() == ".dmp" && entry.is_regular_file(ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
}

// Runs inside the signal handler after the dump was written.
void OnCrashDumpWritten(void*) {
    ReleaseSingleInstance();
    platform::start_program_from_signal_handler(g_reporter_path.c_str());
}

}  // namespace

std::string DumpFileName(const std::tm& local, int milliseconds) {
    char name[64];
    // The milliseconds are padded to two digits only: 7 gives "07", 123 gives "123".
    std::snprintf(name, sizeof(name), "%04d%02d%02d_%02d%02d%02d%02d.dmp", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return name;
}

void InitCrashHandler(const std::u16string& info_folder) {
    const std::string folder = to_utf8(info_folder);
    delete_earlier_dumps(folder);

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int milliseconds =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local {};
    localtime_r(&seconds, &local);

    std::u16string exe_folder;
    GetModuleDir(&exe_folder);
    // Joined without a separator, so the folder has to end in one. Set before the handler is
    // installed, as the callback reads it.
    g_reporter_path = to_utf8(exe_folder) + "ruckmon";
    platform::install_crash_handler(folder + DumpFileName(local, milliseconds), OnCrashDumpWritten, nullptr);
}
