// Form posts to the web service: one procedure for every request that expects
// a JSON reply whose "code" is 1000.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include <rapidjson/document.h>

enum WebRequestResult {
    WEB_REQUEST_OK = 0,
    WEB_REQUEST_ALLOC_FAILED = 6,
    WEB_REQUEST_INIT_FAILED = 7,
    WEB_REQUEST_PERFORM_FAILED = 8,   // connection, TLS, time-out, reply refused
    WEB_REQUEST_HTTP_FAILED = 9,      // no status, or neither 200 nor 201
    WEB_REQUEST_NOT_JSON = 11,
    WEB_REQUEST_MEMBER_MISSING = 12,  // a member of "body" is missing or mistyped
    WEB_REQUEST_CODE_NOT_OK = 13,     // "code" is not 1000
};

struct WebServiceConfig {
    std::string base_url;  // scheme and host in front of the service's paths
    std::string ca_file;   // trust anchors to use instead of the system's; empty: the system's
    long connect_timeout_s = 10;
    long total_timeout_s = 30;
    size_t max_reply_bytes = 1 << 20;
};

// Starts from the build's service address and the system's trust store;
// VISTREL_SERVICE_URL and VISTREL_CA_FILE in the environment override them.
WebServiceConfig GetWebServiceConfig();
void SetWebServiceConfig(const WebServiceConfig& config);
// base_url + path.
std::string ServiceUrl(const char* path);

// The reply of one request: the bytes received so far, NUL-terminated, and the
// size that ends the transfer when passed.
struct ReplyBuffer {
    std::string data;
    size_t limit = 0;
};

// libcurl's write function: appends size * count bytes; 0 (which aborts the
// transfer) when the reply would pass its limit or memory runs out.
size_t WriteMemoryCallback(void* data, size_t size, size_t count, void* buffer);

// Reads the members of an accepted reply (one whose "code" is 1000) and gives
// the request's result; `text` is the reply as the log may show it.
using ReplyReader = std::function<int(const rapidjson::Document& reply, const std::string& text)>;

// POSTs the form body to url and checks the reply; `function` names the
// requester in the log lines. Without a reader an accepted reply gives 0.
// Setting *cancel from another thread ends the transfer within about a
// second, as a failed transfer.
int PostForm(const char* function, const std::string& url, const std::string& body, const ReplyReader& reader,
             const std::atomic<bool>* cancel = nullptr);
// The reply's text as PostForm checks it once received: JSON, "code" 1000,
// then the reader.
int ReadReply(const char* function, const std::string& text, const ReplyReader& reader);

// HTTPS only, with the peer's certificate and name checked against ca_file
// (empty: the system's store), connecting within the time limit.
void SetSecureTransport(void* curl, const std::string& ca_file, long connect_timeout_s);

// Makes a transfer end, as aborted, once *cancel is set; null leaves it be.
void SetCancelFlag(void* curl, const std::atomic<bool>* cancel);
