// A small object-storage client: one signed PUT of a local file as an object,
// authorised by temporary credentials and their security token.
#pragma once
#include <atomic>
#include <ctime>
#include <string>

struct OssOptions {
    std::string endpoint;  // the region's host; objects live at <bucket>.<endpoint>
    std::string bucket;
    std::string access_key_id;
    std::string access_key_secret;
    std::string security_token;
    std::string ca_file;     // trust anchors instead of the system's; empty: the system's
    std::string connect_to;  // libcurl "host:port:addr:port" redirection; empty in use
    long connect_timeout_s = 5;
    long low_speed_limit = 50;  // bytes per second ...
    long low_speed_time_s = 5;  // ... held for this long, else the upload ends
    size_t max_reply_bytes = 64 << 10;
    const std::atomic<bool>* cancel = nullptr;
};

// What the service answered: the HTTP status (0 when none came) and, for a
// refusal, the Code, Message and RequestId of its XML error document.
struct OssStatus {
    int code = 0;
    std::string error_code;
    std::string error_msg;
    std::string request_id;

    bool is_ok() const { return code > 0 && code / 100 == 2; }
};

// "Sun, 02 Jan 2028 04:05:09 GMT".
std::string OssDate(time_t when);

// Base64 of HMAC-SHA1(secret, "PUT\n\n<type>\n<date>\nx-oss-security-token:<token>\n/<bucket>/<key>").
std::string OssPutSignature(const std::string& secret, const std::string& content_type, const std::string& date,
                            const std::string& token, const std::string& bucket, const std::string& key);

// PUTs the file as application/zip; `now` dates and signs the request.
OssStatus OssPutObjectFromFile(const OssOptions& options, const std::string& key, const std::string& file,
                               time_t now);
