/*
 * Runs the upgrade download against the local HTTPS server and checks what it leaves: reports,
 * UpdateState, the package, its .part file and the settings. The fixture aims web requests at
 * server_, fills task_ and collects reports. download() runs the transfer on a thread, waits for
 * it, and hands the last report to FinishUpgradeDownload, which settles the package. A table of
 * bad replies and announced sizes checks that no package survives, and single tests cover success,
 * cancelling and progress.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/utf_text.h"
#include "tests/support/test_env.h"
#include "tests/vistrel_shell/https_server.h"
#include "tests/vistrel_shell/test_service.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shell_core/upgrade_download.h"
#include "vistrel/shared/web_request.h"

namespace {

namespace fs = std::filesystem;

// 3000 bytes whose digest is kPackageMd5.
std::string package_bytes() {
    // 251 is prime, so the pattern does not line up with power-of-two blocks and a shifted piece
    // changes the content. A change to the formula or the length needs a new kPackageMd5.
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += char(i * 7 % 251);
    return bytes;
}
constexpr char kPackageMd5[] = "913c476dcd1896149f807c032f827d0d";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UpgradeDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        testhttps::UseAsWebService(server_);
        // The two neighbours, other and LangType, are there so that expect_settings can prove that
        // saving the state left them alone.
        std::ofstream(testenv::home() / "config.ini") << "[Softboot]\nupkg_ready=0\nother=7\n[Language]\nLangType=2\n";
        settings_.Init(to_utf16(testenv::home().string() + "/"), to_utf16(testenv::home().string() + "/"),
                       u"config.ini");
        task_.packageUrl = server_.url("/pkg.zip");
        task_.packagePath = to_utf16(package_.string());
        task_.fileSize = 3000;
        // Called on the download thread. on_report_ runs with lock_ held, so a callback must not
        // lock it again; the server's lock is a separate one.
        task_.report = [this](WPARAM w, LPARAM l) {
            std::lock_guard<std::mutex> lock(lock_);
            reports_.push_back({w, l});
            if (on_report_)
                on_report_(w, l);
        };
        // The state is global and keeps the result of an earlier test, so each test sets it anew.
        UpdateState = UPDATE_STATE_DOWNLOADING;
    }

    // Runs the download thread to its end, then settles it as the window does.
    int download(const std::string& md5) {
        // Starts at 99 so that the 0 checked below must come from the thread. After the join
        // nothing else touches reports_, which is why it is read without the lock.
        unsigned result = 99;
        std::thread([&] { result = DownloadAppUpgradeProc(&task_); }).join();
        EXPECT_EQ(result, 0u);
        EXPECT_FALSE(reports_.empty());
        const fs::path partial = package_.string() + ".part";
        // Measured before FinishUpgradeDownload, after which no .part file remains.
        written_ = fs::exists(partial) ? int64_t(fs::file_size(partial)) : 0;
        return FinishUpgradeDownload(reports_.back().second, task_.packagePath, md5, settings_);
    }
    // A second value of 0 marks a progress report, whose first value is the percentage; end
    // reports carry a DOWNLOAD_ code there instead.
    std::vector<WPARAM> progress() const {
        std::vector<WPARAM> values;
        for (const auto& [w, l] : reports_)
            if (l == 0)
                values.push_back(w);
        return values;
    }
    void expect_no_package() {
        EXPECT_FALSE(fs::exists(package_));
        EXPECT_FALSE(fs::exists(package_.string() + ".part"));
    }
    void expect_settings(int state) {
        EXPECT_EQ(settings_.GetInt(u"Softboot", u"upkg_ready", -1), state);
        EXPECT_EQ(settings_.GetInt(u"Softboot", u"other", -1), 7);
        EXPECT_EQ(settings_.GetInt(u"Language", u"LangType", -1), 2);
    }

    testhttps::Server server_;
    CIniFile settings_;
    fs::path package_ = testenv::home() / "AppUpgrade.zip";
    UpgradeDownloadTask task_;
    std::mutex lock_;
    std::vector<std::pair<WPARAM, LPARAM>> reports_;
    std::function<void(WPARAM, LPARAM)> on_report_;
    int64_t written_ = 0;  // what the transfer left before it was settled
};

TEST_F(UpgradeDownloadTest, MatchingDigestInUpperCaseMakesThePackageReady) {
    server_.respond(200, package_bytes());
    // The digest is passed in capitals, so the comparison has to ignore letter case.
    std::string md5 = kPackageMd5;
    for (char& c : md5)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(download(md5), UPDATE_STATE_READY);
    EXPECT_EQ(UpdateState.load(), UPDATE_STATE_READY);
    EXPECT_EQ(reports_.back(), (std::pair<WPARAM, LPARAM>{0, DOWNLOAD_DONE}));
    EXPECT_EQ(read_file(package_), package_bytes());
    EXPECT_FALSE(fs::exists(package_.string() + ".part"));
    expect_settings(UPDATE_STATE_READY);
    ASSERT_FALSE(progress().empty());
    EXPECT_EQ(progress().back(), 100u);
    // The next start hands over only this very package.
    EXPECT_TRUE(UpgradePackageReady(task_.packagePath, settings_));
    // One extra byte after the package was marked ready must be enough to have it refused.
    std::ofstream(package_, std::ios::app) << "x";
    EXPECT_FALSE(UpgradePackageReady(task_.packagePath, settings_));
    fs::remove(package_);
    EXPECT_FALSE(UpgradePackageReady(task_.packagePath, settings_));
}

TEST_F(UpgradeDownloadTest, AnnouncedSizePast32BitsIsHeldWhole) {
    server_.respond(200, package_bytes());
    // This is 4294967301. Cut to 32 bits it would be 5, and the 3000-byte body would count as too
    // long. The announced size is an upper limit, so a shorter body with the right digest still
    // passes.
    task_.fileSize = (int64_t(1) << 32) + 5;
    EXPECT_EQ(download(kPackageMd5), UPDATE_STATE_READY);
    EXPECT_EQ(read_file(package_), package_bytes());
}

struct FailCase {
    const char* name;
    int status;
    testhttps::Server::Shape shape;
    const char* md5;
    int64_t announced = 3000;
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of raw
// bytes.
void PrintTo(const FailCase& c, std::ostream* out) { *out << c.name; }

class UpgradeDownloadFailTest : public UpgradeDownloadTest, public testing::WithParamInterface<FailCase> {};

TEST_P(UpgradeDownloadFailTest, LeavesNoPackage) {
    testhttps::Server::Shape shape = GetParam().shape;
    // The table is built before a server has its port, so the text "http" marks the case whose
    // full address is filled in here.
    if (shape.location == "http")
        shape.location = "http://127.0.0.1:" + std::to_string(server_.port()) + "/pkg.zip";
    server_.respond(GetParam().status, package_bytes());
    server_.shape(shape);
    task_.fileSize = GetParam().announced;
    // An earlier ready package is gone once a new download starts.
    std::ofstream(package_) << "old";
    ClearUpgradePackage(task_.packagePath);
    EXPECT_EQ(download(GetParam().md5), UPDATE_STATE_FAILED);
    EXPECT_EQ(UpdateState.load(), UPDATE_STATE_FAILED);
    // Never a byte past the announced size.
    EXPECT_LE(written_, std::max<int64_t>(GetParam().announced, 0));
    expect_no_package();
    expect_settings(UPDATE_STATE_FAILED);
}

testhttps::Server::Shape cut_at(size_t n) {
    testhttps::Server::Shape shape;
    shape.cut_at = n;
    return shape;
}
testhttps::Server::Shape without_length() {
    testhttps::Server::Shape shape;
    shape.with_length = false;
    return shape;
}
testhttps::Server::Shape redirect_to_http() {
    testhttps::Server::Shape shape;
    shape.location = "http";
    return shape;
}

// WrongDigest delivers a complete body and fails on the digest alone. CutBody promises 3000 bytes
// and sends 1000. Without a length header the excess shows only as bytes arrive, so that case
// needs a running count. Announced sizes of 0 and -1 leave no room for any byte, and the limit in
// the test body treats both as 0.
INSTANTIATE_TEST_SUITE_P(Cases, UpgradeDownloadFailTest,
                         testing::Values(FailCase{"WrongDigest", 200, {}, "0123456789abcdef0123456789abcdef"},
                                         FailCase{"CutBody", 200, cut_at(1000), kPackageMd5},
                                         FailCase{"NotFound", 404, {}, kPackageMd5},
                                         FailCase{"RedirectToHttp", 302, redirect_to_http(), kPackageMd5},
                                         // The right package, but more of it than announced.
                                         FailCase{"LongerThanAnnounced", 200, {}, kPackageMd5, 2999},
                                         FailCase{"LongerThanAnnouncedWithoutLength", 200, without_length(),
                                                  kPackageMd5, 1000},
                                         FailCase{"NoAnnouncedSize", 200, {}, kPackageMd5, 0},
                                         FailCase{"NegativeAnnouncedSize", 200, {}, kPackageMd5, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeDownloadTest, PackageThatCannotBeMadeFailsWithoutTransfer) {
    // The parent directory does not exist, so the file cannot be created. The single report shows
    // that the transfer was not begun, and settling it must still end in the failed state.
    task_.packagePath = to_utf16((testenv::home() / "missing" / "AppUpgrade.zip").string());
    EXPECT_EQ(DownloadAppUpgradeProc(&task_), 3u);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].second, DOWNLOAD_FILE_FAILED);
    EXPECT_EQ(FinishUpgradeDownload(DOWNLOAD_FILE_FAILED, task_.packagePath, kPackageMd5, settings_),
              UPDATE_STATE_FAILED);
}

TEST_F(UpgradeDownloadTest, CancelAbortsAndLeavesNoPartialFile) {
    testhttps::Server::Shape shape;
    // The server stops after 1000 of 3000 bytes, so the download cannot finish before the cancel
    // takes effect.
    shape.hold_at = 1000;
    server_.respond(200, package_bytes());
    server_.shape(shape);
    // The cancel comes as the first bytes arrive; the server waits meanwhile.
    on_report_ = [](WPARAM w, LPARAM l) {
        // w > 0 waits for real data: the first 1000 bytes are 33 percent.
        if (l == 0 && w > 0)
            UpdateState = UPDATE_STATE_CANCEL;
    };
    EXPECT_EQ(download(kPackageMd5), UPDATE_STATE_CANCELLED);
    // The download has already ended while the server still held the rest, so cancelling does not
    // depend on more data. This lets the server's thread finish its reply.
    server_.release();
    EXPECT_EQ(reports_.back().second, DOWNLOAD_CANCELED);
    expect_no_package();
    expect_settings(UPDATE_STATE_CANCELLED);
}

TEST_F(UpgradeDownloadTest, ProgressIsTruncatedShare) {
    testhttps::Server::Shape shape;
    shape.hold_at = 2000;  // two thirds
    server_.respond(200, package_bytes());
    server_.shape(shape);
    on_report_ = [this](WPARAM w, LPARAM l) {
        // 2000 of 3000 bytes is 66.67 percent, which must be cut to 66. If it were rounded to 67,
        // this callback would not release the server and the rest of the body would not come.
        if (l == 0 && w == 66)
            server_.release();
    };
    EXPECT_EQ(download(kPackageMd5), UPDATE_STATE_READY);
    const auto values = progress();
    EXPECT_NE(std::find(values.begin(), values.end(), 66u), values.end());
    for (WPARAM v : values)
        EXPECT_LE(v, 100u);
}

// The percentage depends on the reply's own length: without that header there are no progress
// reports, although task_.fileSize is 3000, and the download still succeeds.
TEST_F(UpgradeDownloadTest, NoLengthNoProgress) {
    testhttps::Server::Shape shape;
    shape.with_length = false;
    server_.respond(200, package_bytes());
    server_.shape(shape);
    EXPECT_EQ(download(kPackageMd5), UPDATE_STATE_READY);
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(read_file(package_), package_bytes());
}

}  // namespace
