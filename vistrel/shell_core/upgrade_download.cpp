/*
 * Fetches the upgrade package into a ".part" file, checks its MD5 and only then gives it the
 * package's name. ClearUpgradePackage comes first, then DownloadAppUpgradeProc on its own thread,
 * which sends progress and one end code through the task's report. The window's thread passes that
 * code to FinishUpgradeDownload, which settles the file, UpdateState and the stored settings.
 * UpdateState also carries a cancel request the other way, read by the progress callback.
 * UpgradePackageReady later hashes the package again and compares it with the stored digest.
 */
#include "vistrel/shell_core/upgrade_download.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <strings.h>

#include "common/utf_text.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shell_core/md5_digest.h"
#include "vistrel/shared/web_request.h"

std::atomic<int> UpdateState{UPDATE_STATE_NONE};

namespace {

struct CurlDeleter {
    // A unique_ptr calls its deleter only for a non-null pointer, so no null test is needed here
    // or in FileCloser.
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Where the transfer writes: never more than the announced size.
struct PackageSink {
    // Borrowed: DownloadAppUpgradeProc opens the file and closes it.
    FILE* file;
    int64_t size;  // announced
    int64_t written = 0;
};

size_t write_package(char* data, size_t size, size_t count, void* sink_data) {
    PackageSink* sink = static_cast<PackageSink*>(sink_data);
    const size_t n = size * count;
    // The written count never passes size, so the difference is not negative and the cast keeps
    // its value. With 1000 announced and 900 written, a chunk of 100 is taken and one of 101 is
    // refused whole.
    if (uint64_t(n) > uint64_t(sink->size - sink->written)) {
        SHELL_LOG(LOG_LEVEL_ERROR, "DownloadAppUpgradeProc",
                  "package longer than its announced %I64d bytes, transfer stopped", (long long)sink->size);
        // Curl treats a count other than the one it offered as a write error, so the transfer ends
        // and is reported as DOWNLOAD_FAILED.
        return 0;
    }
    // A short write, as on a full disk, returns fewer bytes than n and stops the transfer in the
    // same way.
    const size_t taken = std::fwrite(data, 1, n, sink->file);
    sink->written += int64_t(taken);
    return taken;
}

// Curl calls this on the download thread during the transfer. The nonzero return for a cancel
// makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which transfer turns into
// DOWNLOAD_CANCELED. The percentage loses its fraction: 512 of 2048 bytes reports 25, and 1 of 3
// reports 33.
int report_progress(void* task, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    if (UpdateState.load() == UPDATE_STATE_CANCEL)
        return 10;
    // Without a declared length there is nothing to show a share of.
    if (total > 0)
        static_cast<UpgradeDownloadTask*>(task)->report(WPARAM(double(now) / double(total) * 100), 0);
    return 0;
}

void set_download_options(CURL* curl, UpgradeDownloadTask* task, PackageSink* sink) {
    const WebServiceConfig config = GetWebServiceConfig();
    curl_easy_setopt(curl, CURLOPT_URL, task->packageUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 1800L);
    // Less than 50 bytes a second over 5 seconds ends the transfer, so a stalled server does not
    // hold the thread until the 1800-second limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 50L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 5L);
    // A package is a program the user will run: only a checked server over
    // HTTPS may supply it, wherever a redirect points.
    SetSecureTransport(curl, config.ca_file, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // An HTTP status of 400 or more becomes a curl error; otherwise the server's error page would
    // be written as if it were the package.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // A declared length past the announced size is refused before any byte.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(task->fileSize));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_package);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    // Curl leaves progress calls off by default. Without this line report_progress would not run,
    // and a cancel would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, task);
}

LPARAM transfer(UpgradeDownloadTask* task, FILE* file) {
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        SHELL_LOG(LOG_LEVEL_ERROR, "DownloadAppUpgradeProc", "curl initial failed");
        return DOWNLOAD_FAILED;
    }
    PackageSink sink{file, task->fileSize};
    set_download_options(curl.get(), task, &sink);
    const CURLcode performed = curl_easy_perform(curl.get());
    // The last bytes may still sit in the stdio buffer, so the transfer counts as done only once
    // they are flushed. When only the flush fails, the log below shows CURLcode 0.
    if (performed == CURLE_OK && std::fflush(file) == 0)
        return DOWNLOAD_DONE;
    if (performed == CURLE_ABORTED_BY_CALLBACK) {
        SHELL_LOG(LOG_LEVEL_INFO, "DownloadAppUpgradeProc", "Download Canceled!");
        return DOWNLOAD_CANCELED;
    }
    SHELL_LOG(LOG_LEVEL_ERROR, "DownloadAppUpgradeProc",
              "curl_easy_perform for Download App Upgrade failed! CURLcode = %d", int(performed));
    return DOWNLOAD_FAILED;
}

bool remove_file(const std::u16string& path) {
    // A file that is already gone counts as removed, since the caller only needs it not to be
    // there.
    return std::remove(to_utf8(path).c_str()) == 0 || errno == ENOENT;
}

// The file's MD5 in lower-case digits; empty when it cannot be read.
std::string file_digest(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream.good())
        return {};
    Md5Digest digest;
    digest.Update(stream);
    return digest.ToString();
}

bool digest_matches(const std::string& path, const std::string& md5) {
    const std::string digest = file_digest(path);
    if (digest.empty()) {
        SHELL_LOG(LOG_LEVEL_ERROR, "CSettingsWnd::HandleCustomMessage",
                  "File Open For Get MD5 Failed, fileName = %s,GLE = %d", path.c_str(), errno);
        return false;
    }
    // The computed digest is in lower case and the announced one may not be, so "AB12" has to
    // match "ab12".
    if (strcasecmp(digest.c_str(), md5.c_str()) == 0)
        return true;
    SHELL_LOG(LOG_LEVEL_ERROR, "CSettingsWnd::HandleCustomMessage",
              "MD5 Value Of The Download FW File Invalid, fileName = %s", path.c_str());
    return false;
}

// Only a done transfer with a matching digest and a successful rename gives UPDATE_STATE_READY. A
// done transfer with a wrong digest falls through, loses its partial file and gives
// UPDATE_STATE_FAILED. The digest is taken before the rename, so an unchecked transfer never gets
// the package's name.
int settle(LPARAM end, const std::u16string& package_path, const std::string& md5) {
    const std::u16string partial = PartialPackagePath(package_path);
    if (end == DOWNLOAD_DONE && digest_matches(to_utf8(partial), md5) &&
        std::rename(to_utf8(partial).c_str(), to_utf8(package_path).c_str()) == 0)
        return UPDATE_STATE_READY;
    // A cut, wrong or cancelled transfer must never be taken for a package.
    if (!remove_file(partial) && end == DOWNLOAD_CANCELED)
        SHELL_LOG(LOG_LEVEL_ERROR, "CSettingsWnd::HandleCustomMessage",
                  "Delete UpgradePackage File For Download Cancel Failed, GLE  = %d", errno);
    return end == DOWNLOAD_CANCELED ? UPDATE_STATE_CANCELLED : UPDATE_STATE_FAILED;
}

}  // namespace

// Only a suffix is added, so both names lie in the same folder and the rename in settle does not
// have to cross file systems.
std::u16string PartialPackagePath(const std::u16string& package_path) { return package_path + u".part"; }

void ClearUpgradePackage(const std::u16string& package_path) {
    if (!remove_file(package_path) || !remove_file(PartialPackagePath(package_path)))
        SHELL_LOG(LOG_LEVEL_ERROR, "CSettingsWnd::Notify",
                  "Delete UpgradePackage File Before Start Download Failed, GLE  = %d", errno);
}

unsigned DownloadAppUpgradeProc(UpgradeDownloadTask* task) {
    // Without a size there is nothing to hold the transfer to.
    if (task->fileSize <= 0) {
        SHELL_LOG(LOG_LEVEL_ERROR, "DownloadAppUpgradeProc", "package size invalid, fileSize = %I64d",
                  (long long)task->fileSize);
        task->report(0, DOWNLOAD_FAILED);
        return 0;
    }
    const std::string path = to_utf8(PartialPackagePath(task->packagePath));
    // The mode empties a leftover partial file, so a new transfer never continues an old one.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb+"));
    if (!file) {
        SHELL_LOG(LOG_LEVEL_ERROR, "DownloadAppUpgradeProc", "file open failed! file = %s,GLE = %d", path.c_str(),
                  errno);
        task->report(0, DOWNLOAD_FILE_FAILED);
        return 3;
    }
    const LPARAM end = transfer(task, file.get());
    file.reset();  // the window reads the file as soon as it hears the end
    task->report(0, end);
    return 0;
}

int FinishUpgradeDownload(LPARAM end, const std::u16string& package_path, const std::string& md5,
                          const CIniFile& settings) {
    const int state = settle(end, package_path, md5);
    // This also replaces a pending UPDATE_STATE_CANCEL; while that value stood, report_progress
    // would abort another transfer at its first call.
    UpdateState = state;
    // The digest goes first: a ready state is never without it.
    if (state == UPDATE_STATE_READY)
        settings.WriteString(u"Softboot", kPackageDigestKey, to_utf16(file_digest(to_utf8(package_path))));
    settings.WriteInt(u"Softboot", u"upkg_ready", state);
    return state;
}

bool UpgradePackageReady(const std::u16string& package_path, const CIniFile& settings) {
    const std::string digest = file_digest(to_utf8(package_path));
    const std::string kept = to_utf8(settings.GetString(u"Softboot", kPackageDigestKey, u""));
    // An unreadable package gives an empty digest. Without the first test it would equal an empty
    // stored digest and count as ready.
    return !digest.empty() && strcasecmp(digest.c_str(), kept.c_str()) == 0;
}
