// The upgrade check the main dialog runs at start-up.
#pragma once
#include <cstdint>
#include <string>

struct UpdateInfo {
    int32_t update = 0;    // 1: the service offers a newer version
    int32_t full = 0;      // with force: a full reinstall is required
    int32_t force = 0;     // the upgrade is mandatory
    int32_t fileSize = 0;  // the package size's low 32 bits
    std::string version;
    std::string packageUrl;
    std::string md5;
};

// The service path of the check.
inline constexpr char kUpdateCheckPath[] = "/v1/camera/version.do";

// POSTs "version=<version>&platform=Linux" to url and fills info from the
// reply's "body"; a WebRequestResult. Members that are present are filled
// even when another is missing (12).
int CheckAppUpdate(const char* url, const char* version, UpdateInfo* info);
// Checks the text of a check's reply as CheckAppUpdate does once it arrived.
int ReadUpdateReply(const std::string& text, UpdateInfo* info);
