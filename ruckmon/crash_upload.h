// The upload of the crash archive: temporary storage credentials from the web
// service, the archive as one object, and the notice naming that object.
#pragma once
#include <atomic>
#include <ctime>
#include <functional>
#include <string>

#include "platform/ui/window_handle.h"
#include "ruckmon/oss_client.h"

constexpr UINT WM_MSG_CRASHUPLOADOK = WM_USER + 200;
constexpr UINT WM_MSG_CRASHUPLOADFAIL = WM_USER + 201;

// lParam of WM_MSG_CRASHUPLOADFAIL: the step that failed.
constexpr LPARAM CRASH_FAIL_TOKEN = 100;
constexpr LPARAM CRASH_FAIL_UPLOAD = 200;
constexpr LPARAM CRASH_FAIL_NOTICE = 300;

// Results of the token request and the notice; the upload gives CRASH_OK,
// CRASH_HTTP_LAYER_FAILED or CRASH_PUT_FAILED.
enum CrashUploadResult {
    CRASH_OK = 0,
    CRASH_ALLOC_FAILED = 4,
    CRASH_INIT_FAILED = 5,
    CRASH_PERFORM_FAILED = 6,
    CRASH_HTTP_FAILED = 7,
    CRASH_NOT_JSON = 8,
    CRASH_MEMBER_MISSING = 9,
    CRASH_STATUS_NOT_OK = 10,
    CRASH_CODE_NOT_OK = 11,
    CRASH_HTTP_LAYER_FAILED = 12,
    CRASH_PUT_FAILED = 13,
};

constexpr char kCrashTokenPath[] = "/vistrel_scanner/v1/oss/token.do";
constexpr char kCrashNoticePath[] = "/vistrel_scanner/v1/uploadFailureFiles.do";

// Where the archive goes and who asks; the build's values unless a test sets
// others. The web service's address and trust come from the shell's
// WebServiceConfig.
struct CrashUploadConfig {
    std::string client_id;
    std::string oss_endpoint;
    std::string oss_bucket;
    std::string oss_connect_to;       // see OssOptions::connect_to
    std::function<time_t()> clock;    // the time that names and signs the upload
};
CrashUploadConfig GetCrashUploadConfig();
void SetCrashUploadConfig(const CrashUploadConfig& config);

// What the window hands to the upload thread.
struct CrashUploadRequest {
    platform::ui::WindowHandlePtr window;
    std::string token_url;
    std::string notice_url;
    std::string description;  // URL-escaped UTF-8
    std::string email;
    const std::atomic<bool>* cancel = nullptr;  // the upload job's, set when the window closes first
};

// "client-failure-file/camera/<y>-<m>-<d>-<h>-<min>-<s>/ProcessingErrorFile.zip" in local time.
std::string CrashObjectKey(time_t now);

int get_sts_token4oss_putfile(const std::string& token_url, std::string* key_id, std::string* key_secret,
                              std::string* security_token, const std::atomic<bool>* cancel = nullptr);
OssOptions init_oss_options(const std::string& key_id, const std::string& key_secret,
                            const std::string& security_token);
int put_object_from_file_by_sts(const std::string& object_key, const std::string& local_file,
                                const std::string& key_id, const std::string& key_secret,
                                const std::string& security_token, const std::atomic<bool>* cancel = nullptr);
// Uploads the archive of the report state; *object_key names the object.
int upload_crashfile_to_oss(const std::string& key_id, const std::string& key_secret,
                            const std::string& security_token, std::string* object_key,
                            const std::atomic<bool>* cancel = nullptr);
int post_notice_crashfile_putted_on_alioss(const std::string& notice_url, const std::string& description,
                                           const std::string& email, const std::string& object_key,
                                           const std::atomic<bool>* cancel = nullptr);

// The three steps in turn; posts WM_MSG_CRASHUPLOADOK, or WM_MSG_CRASHUPLOADFAIL
// with the failed step, to the request's window.
void CrashPostThread(CrashUploadRequest* request);
