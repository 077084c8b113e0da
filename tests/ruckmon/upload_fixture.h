// The web service and the object storage of the crash upload, both local
// HTTPS servers, wired into the reporter's settings for one test.
#pragma once
#include <ctime>
#include <string>

#include "tests/vistrel_shell/https_server.h"

namespace crashtest {

constexpr char kKeyId[] = "STS.TestKeyId";
constexpr char kKeySecret[] = "test-secret/+=";
constexpr char kSecurityToken[] = "CAIS+token/with=signs";
constexpr char kClientId[] = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
constexpr char kBucket[] = "crash-bucket";
constexpr char kEndpoint[] = "oss.test";
constexpr char kTokenPath[] = "/vistrel_scanner/v1/oss/token.do";
constexpr char kNoticePath[] = "/vistrel_scanner/v1/uploadFailureFiles.do";

std::string TokenReply();  // a good one, with kKeyId, kKeySecret, kSecurityToken

// Splits a received request.
std::string RequestLine(const std::string& request);
std::string Header(const std::string& request, const std::string& name);  // "" when absent
std::string Body(const std::string& request);

// 04:05:09 on 2 January 2028, UTC; the test's time zone is set to UTC.
time_t TestNow();

class UploadServices {
public:
    // The storage server's certificate names `storage_host`.
    explicit UploadServices(const std::string& storage_host = std::string(kBucket) + "." + kEndpoint);
    ~UploadServices();

    testhttps::Server service;
    testhttps::Server storage;
    std::string archive_bytes;  // what the report state's archive holds
    std::string log_file;
};

}  // namespace crashtest
