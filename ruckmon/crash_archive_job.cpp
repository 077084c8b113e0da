/*
 * Packs a folder into an archive on a job thread; done_, guarded by mutex_, tells waiting threads
 * that the packing has ended, whether or not an archive came of it.
 */
#include "ruckmon/crash_archive_job.h"

#include <system_error>

#include "ruckmon/zip_folder.h"
#include "vistrel/shared/main_log.h"

CrashArchiveJob::CrashArchiveJob(const std::u16string& folder, const std::u16string& archive) {
    try {
        job_.Start([this, folder, archive] { Pack(folder, archive); });
    } catch (const std::system_error& error) {
        // No archive then: the upload fails at its second step, as for any
        // packing that did not succeed.
        SHELL_LOG(LOG_LEVEL_ERROR, "CrashArchiveJob", "Create packing thread Failed, GLE = %d", error.code().value());
        // No Pack will run to set this, so Wait would block forever without it.
        done_ = true;
    }
}

CrashArchiveJob::~CrashArchiveJob() { Stop(); }

void CrashArchiveJob::Pack(const std::u16string& folder, const std::u16string& archive) {
    compress_folder_to_zip(folder, archive, job_.CancelFlag());
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
}

void CrashArchiveJob::Wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
}

void CrashArchiveJob::Stop() { job_.Stop(); }
