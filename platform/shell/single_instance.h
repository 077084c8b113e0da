// One running copy per user: an exclusive flock on "<runtime folder>/<name>.lock".
// The descriptor is close-on-exec, so programs started from here (the crash
// reporter, the upgrade installer, a restarted copy) never hold the lock, and
// closing it - even from a signal handler - lets a new copy start at once.
#pragma once
#include <atomic>
#include <string>

namespace platform {

// $XDG_RUNTIME_DIR when it is an absolute path, else a private folder
// "/tmp/<name>-<uid>" made with mode 0700. Empty when neither is usable.
std::string runtime_folder(const char* name);

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance() { release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Result {
        acquired,        // this is the only copy
        already_running, // another copy holds the lock
        unavailable,     // no lock file could be made: run as the only copy
    };
    Result acquire(const std::string& lock_path);

    // Closes the lock; harmless when not held. Async-signal-safe, so a crash
    // handler may call it.
    void release();
    bool held() const { return fd_.load() >= 0; }

private:
    std::atomic<int> fd_{-1};
};

}  // namespace platform
