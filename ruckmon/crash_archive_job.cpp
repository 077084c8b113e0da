#include "ruckmon/crash_archive_job.h"

#include <system_error>

#include "ruckmon/zip_folder.h"
#include "vistrel/shared/main_log.h"

CrashArchiveJob::CrashArchiveJob(const std::u16string& folder, const std::u16string& archive) {
    try {
        thread_ = std::thread(&CrashArchiveJob::Pack, this, folder, archive);
    } catch (const std::system_error& error) {
        // No archive then: the upload fails at its second step, as for any
        // packing that did not succeed.
        SHELL_LOG(LOG_LEVEL_ERROR, "CrashArchiveJob", "Create packing thread Failed, GLE = %d", error.code().value());
        done_ = true;
    }
}

CrashArchiveJob::~CrashArchiveJob() { Stop(); }

void CrashArchiveJob::Pack(const std::u16string& folder, const std::u16string& archive) {
    compress_folder_to_zip(folder, archive, &cancel_);
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
}

void CrashArchiveJob::Wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
}

void CrashArchiveJob::Stop() {
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}
