// The crash archive, packed on a thread of its own from the window's start,
// so that the window answers its user however large the folder is; the
// upload waits for it.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/job_thread.h"

class CrashArchiveJob {
public:
    // Starts packing the folder into the archive.
    CrashArchiveJob(const std::u16string& folder, const std::u16string& archive);
    ~CrashArchiveJob();
    CrashArchiveJob(const CrashArchiveJob&) = delete;
    CrashArchiveJob& operator=(const CrashArchiveJob&) = delete;

    // Until the packing has ended, from any thread.
    void Wait();
    // Cancels the packing and waits for its thread; a cancelled packing
    // leaves no archive.
    void Stop();

private:
    void Pack(const std::u16string& folder, const std::u16string& archive);

    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    JobThread job_;
};
