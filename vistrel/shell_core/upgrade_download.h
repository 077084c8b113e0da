// The upgrade package's download on a thread of its own, its MD5 check and
// the state that the settings window and the next start read.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/types.h"

class CIniFile;

// Stored as [Softboot] upkg_ready.
enum UpdateStateValue : int {
    UPDATE_STATE_NONE = 0,
    UPDATE_STATE_DOWNLOADING = 1,
    UPDATE_STATE_CANCEL = 2,  // asked for by the window; the thread aborts
    UPDATE_STATE_READY = 3,
    UPDATE_STATE_FAILED = 4,
    UPDATE_STATE_CANCELLED = 5,
};

// Written only by the window's thread; the download thread reads it for a
// cancel request.
extern std::atomic<int> UpdateState;

// lParam of the download's end report (wParam 0); lParam 0 is progress with
// the percentage as wParam.
enum DownloadEnd : LPARAM {
    DOWNLOAD_DONE = 100,
    DOWNLOAD_CANCELED = 200,
    DOWNLOAD_FAILED = -1,
    DOWNLOAD_FILE_FAILED = -2,
};

struct UpgradeDownloadTask {
    std::function<void(WPARAM, LPARAM)> report;  // posts to the window
    std::string packageUrl;
    std::u16string packagePath;
    int64_t fileSize = 0;  // the size the upgrade check announced
};

// The package's name in the information folder.
inline constexpr char16_t kUpgradePackageName[] = u"AppUpgrade.zip";

// Where the transfer writes; it becomes the package only once checked.
std::u16string PartialPackagePath(const std::u16string& package_path);

// Removes an earlier package and transfer before a new download.
void ClearUpgradePackage(const std::u16string& package_path);

// The transfer (HTTPS only, redirects too; certificates checked against the
// web service's trust anchors), which fails as soon as the package would pass
// its announced size; without a size it fails at once. 0 after a transfer, 3
// when the file could not be made. Ends with exactly one end report.
unsigned DownloadAppUpgradeProc(UpgradeDownloadTask* task);

// [Softboot] key of the MD5 that a ready package was checked against.
inline constexpr char16_t kPackageDigestKey[] = u"upkg_md5";

// Settles a download that ended with `end`: a done transfer whose MD5 equals
// `md5` (any case) becomes the package; anything else leaves no package.
// Writes [Softboot] upkg_ready (and for a ready package its digest) and
// returns the new state.
int FinishUpgradeDownload(LPARAM end, const std::u16string& package_path, const std::string& md5,
                          const CIniFile& settings);

// Whether the package is still the one its download checked: there, and of
// the digest kept beside upkg_ready.
bool UpgradePackageReady(const std::u16string& package_path, const CIniFile& settings);
