// The upgrade check the main dialog runs at start-up.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/job_thread.h"
#include "platform/ui/window_handle.h"

struct UpdateInfo {
    int32_t update = 0;    // 1: the service offers a newer version
    int32_t full = 0;      // with force: a full reinstall is required
    int32_t force = 0;     // the upgrade is mandatory
    int64_t fileSize = 0;  // the package size in bytes
    std::string version;
    std::string packageUrl;
    std::string md5;
};

// The service path of the check.
inline constexpr char kUpdateCheckPath[] = "/v1/camera/version.do";

// The result of a check that has not ended yet.
inline constexpr int kUpdateCheckPending = -1;

// POSTs "version=<version>&platform=Linux" to url and fills info from the
// reply's "body"; a WebRequestResult. Members that are present are filled
// even when another is missing (WEB_REQUEST_MEMBER_MISSING). Setting *cancel ends the transfer.
int CheckAppUpdate(const char* url, const char* version, UpdateInfo* info,
                   const std::atomic<bool>* cancel = nullptr);
// Checks the text of a check's reply as CheckAppUpdate does once it arrived.
int ReadUpdateReply(const std::string& text, UpdateInfo* info);

// The check on a thread of its own, so that a slow or silent service never
// holds the window back. When it ends it posts a message to the window, which
// takes the answer from here; a window that closed first is not told.
class UpdateCheckThread {
public:
    ~UpdateCheckThread() { Stop(); }

    void Start(const std::string& url, platform::ui::WindowHandlePtr window, UINT msg);
    // Ends the transfer without waiting for it; its answer is never taken.
    void Cancel() { job_.Cancel(); }
    // Cancels, and waits for the thread (about a second at most).
    void Stop();
    // The result code and the record once the check ended; false before, and
    // after a cancel.
    bool TakeAnswer(int* result, UpdateInfo* info);

private:
    void Run(const std::string& url, const platform::ui::WindowHandlePtr& window, UINT msg);
    void Answer(int result, UpdateInfo info, const platform::ui::WindowHandlePtr& window, UINT msg);

    JobThread job_;
    std::mutex mutex_;
    bool answered_ = false;
    int result_ = kUpdateCheckPending;
    UpdateInfo info_;
};
