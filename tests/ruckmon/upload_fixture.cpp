/*
 * Sets up the two servers of a crash upload test and supplies the replies, the clock and the
 * request parsing that the tests share. The constructor fills the process-wide settings and the
 * report state, writes an archive, and then gives both servers successful replies, so a test
 * changes just the reply it is about. Tests that alter the report state or the settings must do so
 * after constructing the services. Destroying them also closes the main log if one was set.
 */
#include "tests/ruckmon/upload_fixture.h"

#include <cstdlib>
#include <fstream>

#include "common/utf_text.h"
#include "harnet.h"
#include "ruckmon/crash_upload.h"
#include "ruckmon/report_state.h"
#include "tests/support/test_env.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/web_request.h"

namespace crashtest {

std::string TokenReply() {
    return std::string(R"({"code":1000,"body":{"status":"200","AccessKeyId":")") + kKeyId +
           R"(","AccessKeySecret":")" + kKeySecret + R"(","SecurityToken":")" + kSecurityToken + R"("}})";
}

std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

std::string Header(const std::string& request, const std::string& name) {
    // Keeps one line break after the last header, so that the last value has an end to be found.
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    // The 4 covers the line break before the name and the colon and space after it.
    const size_t from = at + 4 + name.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

std::string Body(const std::string& request) {
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

time_t TestNow() {
    tm when{};
    when.tm_year = 2028 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 4;
    when.tm_min = 5;
    when.tm_sec = 9;
    return timegm(&when);
}

UploadServices::UploadServices(const std::string& storage_host) : storage(storage_host) {
    setenv("TZ", "UTC", 1);
    tzset();
    const auto ca = testenv::home() / "test-ca.pem";
    testhttps::write_ca_file(ca);
    WebServiceConfig web;
    web.base_url = service.url("");
    web.ca_file = ca.string();
    SetWebServiceConfig(web);
    CrashUploadConfig crash;
    crash.client_id = kClientId;
    crash.oss_endpoint = kEndpoint;
    crash.oss_bucket = kBucket;
    // Sends connections meant for the bucket's host on port 443 to the local server, while the
    // request and the certificate check keep the real host name.
    crash.oss_connect_to =
        std::string(kBucket) + "." + kEndpoint + ":443:127.0.0.1:" + std::to_string(storage.port());
    crash.clock = [] { return TestNow(); };
    SetCrashUploadConfig(crash);

    InitReportPaths();
    ReportState& state = GetReportState();
    state.version = "2.1.0";
    state.os_name = "TestOS";
    state.lang_code = "ENG";
    archive_bytes = std::string("PK\x03\x04", 4) + std::string(5000, 'z');
    std::ofstream(to_utf8(state.archive_path), std::ios::binary) << archive_bytes;
    log_file = to_utf8(state.log_path);
    service.respond(kTokenPath, 200, TokenReply());
    service.respond(kNoticePath, 200, R"({"code":1000})");
    storage.respond(200, "");
}

UploadServices::~UploadServices() {
    if (JUL_LOG log = MainLog()) {
        SetMainLog(nullptr);
        JUL_Log_Delete(&log);
    }
}

}  // namespace crashtest
