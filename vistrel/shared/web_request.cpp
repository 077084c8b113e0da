/*
 * Posts a form over HTTPS with libcurl and turns the outcome into one result code. PostForm reads
 * the shared settings once, sets up the transfer, runs it on the calling thread and hands the
 * collected bytes to ReadReply, which parses them, requires "code" 1000 and then lets the caller's
 * reader decide the result. The settings live in one process-wide object, so a change reaches the
 * next request and not one under way. A stage that fails ends the request there with its own code.
 */
#include "vistrel/shared/web_request.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "common/locked_setting.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/reply_log_text.h"

#ifndef VISTREL_DEFAULT_SERVICE_URL
#error "the build defines the web service's address"
#endif

namespace {

// Built on the first call, so the two environment variables are read once; changing them later has
// no effect.
LockedSetting<WebServiceConfig>& config_setting() {
    static LockedSetting<WebServiceConfig> config([] {
        WebServiceConfig initial;
        const char* url = std::getenv("VISTREL_SERVICE_URL");
        const char* ca = std::getenv("VISTREL_CA_FILE");
        // An empty VISTREL_SERVICE_URL counts as unset and gives the build's address.
        initial.base_url = url && *url ? url : VISTREL_DEFAULT_SERVICE_URL;
        initial.ca_file = ca ? ca : "";
        return initial;
    }());
    return config;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void set_transfer_options(CURL* curl, const WebServiceConfig& config, const std::string& url, const std::string& body,
                          curl_slist* headers, ReplyBuffer* reply) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The variadic setopt takes no conversions, hence the curl_off_t cast. libcurl does not copy
    // the body given below, so it must live until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    SetSecureTransport(curl, config.ca_file, config.connect_timeout_s);
    // A dead service must not hold up the start-up for long.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, config.total_timeout_s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
}

// libcurl calls this at least once a second, idle or not.
int cancel_progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return aborts the transfer, which PostForm reports as WEB_REQUEST_PERFORM_FAILED.
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Gives -1 when the reply is no object or "code" is missing or not an int: the string "1000" fails
// too. FindMember may be called on an object only, so that test comes first.
int code_of(const rapidjson::Document& reply) {
    if (!reply.IsObject())
        return -1;
    const auto code = reply.FindMember("code");
    return code != reply.MemberEnd() && code->value.IsInt() ? code->value.GetInt() : -1;
}

}  // namespace

WebServiceConfig GetWebServiceConfig() { return config_setting().get(); }

void SetWebServiceConfig(const WebServiceConfig& config) { config_setting().set(config); }

// Joined as they are: the slash between them must come from one of the two.
std::string ServiceUrl(const char* path) { return GetWebServiceConfig().base_url + path; }

size_t WriteMemoryCallback(void* data, size_t size, size_t count, void* buffer) {
    ReplyBuffer* reply = static_cast<ReplyBuffer*>(buffer);
    const size_t n = size * count;
    // A limit of 0 means no limit. Testing n first keeps limit - n from wrapping: with a limit of
    // 1048576 and 1048000 bytes held, 576 more are taken (1048000 > 1048000 is false) and 577 are
    // refused.
    if (reply->limit && (n > reply->limit || reply->data.size() > reply->limit - n)) {
        SHELL_LOG(LOG_LEVEL_ERROR, "WriteMemoryCallback", "reply longer than %u bytes, transfer stopped",
                  unsigned(reply->limit));
        return 0;
    }
    // An exception must not pass through libcurl's C code, so running out of memory becomes a
    // short count, which aborts the transfer.
    try {
        reply->data.append(static_cast<const char*>(data), n);
    } catch (const std::bad_alloc&) {
        SHELL_LOG(LOG_LEVEL_ERROR, "WriteMemoryCallback", "not enough memory for curl callback");
        return 0;
    }
    return n;
}

void SetSecureTransport(void* curl, const std::string& ca_file, long connect_timeout_s) {
    // The service's certificate and name are checked; a test names its own CA.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 is the value that has the host name matched against the certificate.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

void SetCancelFlag(void* curl, const std::atomic<bool>* cancel) {
    if (!cancel)
        return;
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancel_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
    // Progress calls are off by default; without this line cancel_progress would not run. The flag
    // is read during the transfer and must outlive it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

int PostForm(const char* function, const std::string& url, const std::string& body, const ReplyReader& reader,
             const std::atomic<bool>* cancel) {
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        SHELL_LOG(LOG_LEVEL_ERROR, function, "curl initial failed");
        return WEB_REQUEST_INIT_FAILED;
    }
    const std::unique_ptr<curl_slist, CurlDeleter> headers(
        curl_slist_append(nullptr, "Content-Type:application/x-www-form-urlencoded"));
    if (!headers)
        return WEB_REQUEST_ALLOC_FAILED;
    const WebServiceConfig config = GetWebServiceConfig();
    ReplyBuffer reply;
    reply.limit = config.max_reply_bytes;
    set_transfer_options(curl.get(), config, url, body, headers.get(), &reply);
    SetCancelFlag(curl.get(), cancel);

    const CURLcode performed = curl_easy_perform(curl.get());
    // Also reached when WriteMemoryCallback refused bytes or the cancel flag was set.
    if (performed != CURLE_OK) {
        SHELL_LOG(LOG_LEVEL_ERROR, function, "curl_easy_perform Failed, retCode = %d", int(performed));
        return WEB_REQUEST_PERFORM_FAILED;
    }
    long status = 0;
    const CURLcode info = curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (info != CURLE_OK || (status != 200 && status != 201)) {
        SHELL_LOG(LOG_LEVEL_ERROR, function, "curl_easy_getinfo Failed, retCode = %d, HttpCode = %d", int(info),
                  int(status));
        return WEB_REQUEST_HTTP_FAILED;
    }

    return ReadReply(function, reply.data, reader);
}

int ReadReply(const char* function, const std::string& text, const ReplyReader& reader) {
    rapidjson::Document document;
    // Iterative parsing keeps the stack flat however deeply a reply nests.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    // Made before the parse result is looked at, since the log lines of both outcomes and the
    // reader use it.
    const std::string shown = ReplyLogText(text);
    if (document.HasParseError()) {
        SHELL_LOG(LOG_LEVEL_ERROR, function, "Json Parse Failed, JsonPacket = %s", shown.c_str());
        return WEB_REQUEST_NOT_JSON;
    }
    SHELL_LOG(LOG_LEVEL_INFO, function, "Json Parse OK, JsonPacket = %s", shown.c_str());
    const int code = code_of(document);
    if (code != 1000) {
        SHELL_LOG(LOG_LEVEL_ERROR, function, "LogicCode of PostUrl Not Vaild, LogicCode = %d", code);
        return WEB_REQUEST_CODE_NOT_OK;
    }
    // Calling an empty std::function throws, hence the test; otherwise the reader's return value
    // is the request's result.
    return reader ? reader(document, shown) : WEB_REQUEST_OK;
}
