/*
 * Carries a crash report through three blocking web steps on the caller's thread: fetch temporary
 * credentials, put the archive into object storage, then tell the web service the object's name.
 * CrashPostThread runs them in order and stops at the first that fails, so the notice never names
 * an object whose upload failed. The two form posts share post_crash_form, which turns the shared
 * web codes into this module's results, and one cancel flag is passed down to every step. Settings
 * come from one process-wide configuration that is read as a copy.
 */
#include "ruckmon/crash_upload.h"

#include <curl/curl.h>

#include <cstdio>

#include "common/locked_setting.h"
#include "common/utf_text.h"
#include "ruckmon/report_state.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/web_request.h"

#if !defined(RUCKMON_CLIENT_ID) || !defined(RUCKMON_OSS_ENDPOINT) || !defined(RUCKMON_OSS_BUCKET)
#error "the build defines the client id and the storage endpoint and bucket"
#endif

namespace {

// Built on first use, which C++ makes safe when several threads arrive together. The default clock
// is the system time; the storage address redirection starts empty.
LockedSetting<CrashUploadConfig>& config_setting() {
    static LockedSetting<CrashUploadConfig> config(CrashUploadConfig{
        RUCKMON_CLIENT_ID, RUCKMON_OSS_ENDPOINT, RUCKMON_OSS_BUCKET, "", [] { return std::time(nullptr); }});
    return config;
}

// The shared form post counts its failures its own way.
int crash_result_of(int web_result) {
    switch (web_result) {
    case WEB_REQUEST_OK:
        return CRASH_OK;
    case WEB_REQUEST_ALLOC_FAILED:
        return CRASH_ALLOC_FAILED;
    case WEB_REQUEST_INIT_FAILED:
        return CRASH_INIT_FAILED;
    case WEB_REQUEST_HTTP_FAILED:
        return CRASH_HTTP_FAILED;
    case WEB_REQUEST_NOT_JSON:
        return CRASH_NOT_JSON;
    case WEB_REQUEST_CODE_NOT_OK:
        return CRASH_CODE_NOT_OK;
    // Takes every code not listed, transfer errors among them. WEB_REQUEST_MEMBER_MISSING does not
    // get this far, since post_crash_form deals with it first.
    default:
        return CRASH_PERFORM_FAILED;
    }
}

bool take_string(const rapidjson::Value& body, const char* name, std::string* out, const std::string& text) {
    const auto member = body.FindMember(name);
    // A member of another type counts as missing, and *out then keeps its old value.
    if (member == body.MemberEnd() || !member->value.IsString()) {
        SHELL_LOG(LOG_LEVEL_ERROR, "get_sts_token4oss_putfile", "Get [%s] From body Failed, response = %s", name,
                  text.c_str());
        return false;
    }
    out->assign(member->value.GetString(), member->value.GetStringLength());
    return true;
}

int read_token_reply(const rapidjson::Document& reply, const std::string& text, std::string* key_id,
                     std::string* key_secret, std::string* security_token) {
    const auto body = reply.FindMember("body");
    if (body == reply.MemberEnd() || !body->value.IsObject()) {
        SHELL_LOG(LOG_LEVEL_ERROR, "get_sts_token4oss_putfile", "Get body Failed, response = %s", text.c_str());
        return CRASH_MEMBER_MISSING;
    }
    // The status must be a JSON string. The text "403" gives CRASH_STATUS_NOT_OK, while a bare
    // number 200 gives CRASH_MEMBER_MISSING because it is no string.
    const auto status = body->value.FindMember("status");
    if (status == body->value.MemberEnd() || !status->value.IsString()) {
        SHELL_LOG(LOG_LEVEL_ERROR, "get_sts_token4oss_putfile", "Get [status] From body Failed, response = %s",
                  text.c_str());
        return CRASH_MEMBER_MISSING;
    }
    if (std::string(status->value.GetString()) != "200") {
        SHELL_LOG(LOG_LEVEL_ERROR, "get_sts_token4oss_putfile", "Aliyun Oss Auth Failed, status = %s",
                  status->value.GetString());
        return CRASH_STATUS_NOT_OK;
    }
    // Every missing member is logged, the present ones still taken.
    const bool id = take_string(body->value, "AccessKeyId", key_id, text);
    const bool secret = take_string(body->value, "AccessKeySecret", key_secret, text);
    const bool token = take_string(body->value, "SecurityToken", security_token, text);
    return id && secret && token ? CRASH_OK : CRASH_MEMBER_MISSING;
}

// Posts the form; a reader's own result survives the shared post's codes.
int post_crash_form(const char* function, const std::string& url, const std::string& body,
                    const std::function<int(const rapidjson::Document&, const std::string&)>& reader,
                    const std::atomic<bool>* cancel) {
    // Filled in by the lambda through a reference, which works because the post has finished by
    // the time the function returns.
    int read_result = CRASH_OK;
    ReplyReader wrapped;
    // Without a reader, wrapped stays empty and only the shared post's own checks decide.
    if (reader)
        wrapped = [&](const rapidjson::Document& reply, const std::string& text) {
            read_result = reader(reply, text);
            // Each failure of the reader goes out as this one code, a mark that read_result holds
            // the real reason. For a status of "403", read_result is CRASH_STATUS_NOT_OK (10);
            // when PostForm hands the mark back, the caller gets 10 and not a general code.
            return read_result == CRASH_OK ? WEB_REQUEST_OK : WEB_REQUEST_MEMBER_MISSING;
        };
    const int posted = PostForm(function, url, body, wrapped, cancel);
    return posted == WEB_REQUEST_MEMBER_MISSING ? read_result : crash_result_of(posted);
}

}  // namespace

CrashUploadConfig GetCrashUploadConfig() { return config_setting().get(); }

void SetCrashUploadConfig(const CrashUploadConfig& config) { config_setting().set(config); }

std::string CrashObjectKey(time_t now) {
    tm local{};
    localtime_r(&now, &local);
    char stamp[80];
    // tm counts years from 1900 and months from 0, hence the additions. The numbers are not
    // padded: 4:05:09 on 2 January 2028 gives "2028-1-2-4-5-9".
    std::snprintf(stamp, sizeof stamp, "%d-%d-%d-%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return std::string("client-failure-file/camera/") + stamp + "/ProcessingErrorFile.zip";
}

int get_sts_token4oss_putfile(const std::string& token_url, std::string* key_id, std::string* key_secret,
                              std::string* security_token, const std::atomic<bool>* cancel) {
    const std::string body = "clientId=" + GetCrashUploadConfig().client_id;
    SHELL_LOG(LOG_LEVEL_INFO, "get_sts_token4oss_putfile", "Post URL And Field:%s",
              (token_url + ":" + body).c_str());
    // The three outputs are complete only when this gives CRASH_OK; a reply that lacks one member
    // may still have filled the others.
    return post_crash_form(
        "get_sts_token4oss_putfile", token_url, body,
        [&](const rapidjson::Document& reply, const std::string& text) {
            return read_token_reply(reply, text, key_id, key_secret, security_token);
        },
        cancel);
}

OssOptions init_oss_options(const std::string& key_id, const std::string& key_secret,
                            const std::string& security_token) {
    // One copy serves all three storage fields, so a configuration set meanwhile cannot mix old
    // and new values. The cancel flag stays null here, and the caller sets it.
    const CrashUploadConfig config = GetCrashUploadConfig();
    OssOptions options;
    options.endpoint = config.oss_endpoint;
    options.bucket = config.oss_bucket;
    options.connect_to = config.oss_connect_to;
    options.ca_file = GetWebServiceConfig().ca_file;
    options.access_key_id = key_id;
    options.access_key_secret = key_secret;
    options.security_token = security_token;
    return options;
}

int put_object_from_file_by_sts(const std::string& object_key, const std::string& local_file,
                                const std::string& key_id, const std::string& key_secret,
                                const std::string& security_token, const std::atomic<bool>* cancel) {
    OssOptions options = init_oss_options(key_id, key_secret, security_token);
    options.cancel = cancel;
    // The clock is read afresh to date and sign the request, so this time can be later than the
    // one in the object key.
    const OssStatus status = OssPutObjectFromFile(options, object_key, local_file, GetCrashUploadConfig().clock());
    if (status.is_ok())
        return CRASH_OK;
    SHELL_LOG(LOG_LEVEL_ERROR, "put_object_from_file_by_sts",
              "put object from file failed, code:%d, error_code:%s, error_msg:%s, request_id:%s", status.code,
              status.error_code.c_str(), status.error_msg.c_str(), status.request_id.c_str());
    return CRASH_PUT_FAILED;
}

int upload_crashfile_to_oss(const std::string& key_id, const std::string& key_secret,
                            const std::string& security_token, std::string* object_key,
                            const std::atomic<bool>* cancel) {
    // Paired with the cleanup below, which runs whether or not the put succeeded. libcurl counts
    // these calls, so the pair does not shut it down for another user that has its own init
    // outstanding.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return CRASH_HTTP_LAYER_FAILED;
    *object_key = CrashObjectKey(GetCrashUploadConfig().clock());
    // The key is already in *object_key at this point, since the notice must name exactly the
    // object that was put.
    const int result = put_object_from_file_by_sts(*object_key, to_utf8(GetReportState().archive_path), key_id,
                                                   key_secret, security_token, cancel);
    curl_global_cleanup();
    return result;
}

int post_notice_crashfile_putted_on_alioss(const std::string& notice_url, const std::string& description,
                                           const std::string& email, const std::string& object_key,
                                           const std::atomic<bool>* cancel) {
    const ReportState& state = GetReportState();
    // The description arrives already URL-escaped from the window; escaping it again here would
    // turn each % into %25.
    const std::string body = "objectName=" + object_key + "&sv=" + state.version + "&os=" + state.os_name +
                             "&lang=" + state.lang_code + "&content=" + description + "&email=" + email +
                             "&productName=VISTREL_CAMERA&type=3&domestic=1";
    return post_crash_form("post_notice_crashfile_putted_on_alioss", notice_url, body, nullptr, cancel);
}

void CrashPostThread(CrashUploadRequest* request) {
    std::string key_id, key_secret, security_token, object_key;
    // CRASH_OK is 0, so any other result takes the failure branch. A cancelled step also posts a
    // failure, which the window ignores once it has finished.
    if (get_sts_token4oss_putfile(request->token_url, &key_id, &key_secret, &security_token, request->cancel)) {
        request->window->post(WM_MSG_CRASHUPLOADFAIL, 0, CRASH_FAIL_TOKEN);
        return;
    }
    if (upload_crashfile_to_oss(key_id, key_secret, security_token, &object_key, request->cancel)) {
        request->window->post(WM_MSG_CRASHUPLOADFAIL, 0, CRASH_FAIL_UPLOAD);
        return;
    }
    // A failure here is reported as a failed upload although the archive is already stored; the
    // lParam tells the two cases apart.
    if (post_notice_crashfile_putted_on_alioss(request->notice_url, request->description, request->email,
                                               object_key, request->cancel))
        request->window->post(WM_MSG_CRASHUPLOADFAIL, 0, CRASH_FAIL_NOTICE);
    else
        request->window->post(WM_MSG_CRASHUPLOADOK, 0, 0);
}
