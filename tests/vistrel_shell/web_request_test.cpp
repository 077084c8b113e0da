/*
 * A local HTTPS server stands in for the web service, and the update check is run against it for
 * real. A test first gives the server its reply, then calls the check, and compares the returned
 * number, the UpdateInfo it filled, the request the server saw or the lines in the log. The
 * results keep to one scheme: 8 when the transfer fails, 9 for an HTTP status that is not
 * accepted, 11 for text that is not JSON, 13 for a missing or different code and 12 for missing or
 * mistyped members. The closing tests call the receive callback and the log masking directly,
 * without a server.
 */
#include <gtest/gtest.h>

#include "harnet.h"
#include "tests/support/test_env.h"
#include "tests/vistrel_shell/https_server.h"
#include "tests/vistrel_shell/test_service.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/reply_log_text.h"
#include "vistrel/shell_core/update_check.h"
#include "vistrel/shared/web_request.h"

namespace {

// The expected request bodies and log lines spell this value out again, so a change here has to be
// made in them too.
constexpr char kVersion[] = "V2.1.260127";

class WebRequestTest : public testing::Test {
protected:
    // The log is created before it is handed to SetMainLog, because the tests read back what the
    // request code writes there.
    void SetUp() override {
        testhttps::UseAsWebService(server_);
        log_ = JUL_Log_Create(testenv::log_path("MainAppLog.log").c_str(), 15, 0);
        SetMainLog(log_);
    }
    void TearDown() override {
        // Unhooked before it is deleted, so that the main log never refers to a log that is gone.
        SetMainLog(nullptr);
        JUL_Log_Delete(&log_);
    }
    // The path behind kUpdateCheckPath is the /v1/camera/version.do that the request and log tests
    // expect on the wire.
    int check(UpdateInfo* info) { return CheckAppUpdate(ServiceUrl(kUpdateCheckPath).c_str(), kVersion, info); }
    // The numberless form is needed because the expected texts carry "#" in the place of a number,
    // so they do not change when the logging code moves.
    std::vector<std::string> log_lines() {
        return testenv::log_lines_numberless(testenv::home() / "MainAppLog.log");
    }

    testhttps::Server server_;
    JUL_LOG log_ = nullptr;
};

// One reply and the result it must give. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    int result;
};

class UpdateReplyTest : public WebRequestTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(UpdateReplyTest, ResultOfTheReply) {
    server_.respond(GetParam().status, GetParam().body);
    UpdateInfo info;
    EXPECT_EQ(check(&info), GetParam().result);
    // Holds for the accepted reply as well: NoUpdate201 offers version "V9" with update 0, and the
    // version still stays empty.
    EXPECT_EQ(info.update, 0);
    EXPECT_EQ(info.version, "");
}

// The rows also pin the order of the checks. NotFound carries a perfectly good body and still
// gives 9, so the status is judged before the text; OtherCode has a readable body and gives 13, so
// the code is judged before the members. ArrayRoot is valid JSON without a code, hence 13 and not
// 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateReplyTest,
    testing::Values(ReplyCase{"NoUpdate201", 201, R"({"code":1000,"body":{"update":0,"version":"V9"}})", 0},
                    ReplyCase{"OtherCode", 200, R"({"code":500,"body":{"update":1}})", 13},
                    ReplyCase{"CodeAsText", 200, R"({"code":"1000","body":{"update":0}})", 13},
                    ReplyCase{"NoCode", 200, R"({"body":{"update":0}})", 13},
                    ReplyCase{"ArrayRoot", 200, R"([1000])", 13},
                    ReplyCase{"NotFound", 404, R"({"code":1000,"body":{"update":0}})", 9},
                    ReplyCase{"ServerError", 500, R"({"code":1000,"body":{"update":0}})", 9},
                    ReplyCase{"EmptyBody", 200, "", 11},
                    ReplyCase{"Html", 200, "<html>busy</html>", 11},
                    ReplyCase{"NoBodyMember", 200, R"({"code":1000})", 12},
                    ReplyCase{"BodyNotObject", 200, R"({"code":1000,"body":"none"})", 12},
                    ReplyCase{"UpdateAsText", 200, R"({"code":1000,"body":{"update":"1"}})", 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebRequestTest, SendsTheFormBodyAndHeader) {
    server_.respond(200, R"({"code":1000,"body":{"update":0}})");
    UpdateInfo info;
    ASSERT_EQ(check(&info), 0);
    const std::string request = server_.last_request();
    const size_t head_end = request.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /v1/camera/version.do HTTP/1.1");
    // The line breaks on both sides make this match a whole header line, written without a space
    // after the colon.
    EXPECT_NE(request.find("\r\nContent-Type:application/x-www-form-urlencoded\r\n"), std::string::npos) << request;
    // The 4 skips the blank line's "\r\n\r\n", so the comparison covers the body to its last byte.
    EXPECT_EQ(request.substr(head_end + 4), "version=V2.1.260127&platform=Linux");
}

// The file size is 2^32 + 5; a reader that kept 32 bits would report 5.
TEST_F(WebRequestTest, OfferedUpgradeFillsEveryMember) {
    server_.respond(200, R"({"code":1000,"body":{"update":1,"version":"V2.2.0","full":0,"force":1,)"
                         R"("packageUrl":"https://cdn.example/p.zip","md5":"900150983CD24FB0D6963F7D28E17F72",)"
                         R"("fileSize":4294967301}})");
    UpdateInfo info;
    ASSERT_EQ(check(&info), 0);
    EXPECT_EQ(info.update, 1);
    EXPECT_EQ(info.version, "V2.2.0");
    EXPECT_EQ(info.full, 0);
    EXPECT_EQ(info.force, 1);
    EXPECT_EQ(info.packageUrl, "https://cdn.example/p.zip");
    EXPECT_EQ(info.md5, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(info.fileSize, 4294967301);  // held whole, past 32 bits
}

// One bad member does not stop the reading: "force" has the wrong type and "fileSize" is absent,
// the result is 12, and the members after "force" are filled all the same.
TEST_F(WebRequestTest, MissingMembersStillFillTheOthers) {
    server_.respond(200, R"({"code":1000,"body":{"update":1,"version":"V3","full":1,"force":"yes",)"
                         R"("packageUrl":"u","md5":"m"}})");
    UpdateInfo info;
    EXPECT_EQ(check(&info), 12);
    EXPECT_EQ(info.version, "V3");
    EXPECT_EQ(info.full, 1);
    EXPECT_EQ(info.force, 0);
    EXPECT_EQ(info.packageUrl, "u");
    EXPECT_EQ(info.md5, "m");
    EXPECT_EQ(info.fileSize, 0);
    const std::string reply = R"({"code":1000,"body":{"update":1,"version":"V3","full":1,"force":"yes",)"
                              R"("packageUrl":"u","md5":"m"}})";
    const auto lines = log_lines();
    // Two information lines, for the post and the parse, then one error for each of the two bad
    // members.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "I [CheckAppUpdate--#]Post URL And Field:" + server_.url("/v1/camera/version.do") +
                            ":version=V2.1.260127&platform=Linux");
    EXPECT_EQ(lines[1], "I [CheckAppUpdate--#]Json Parse OK, JsonPacket = " + reply);
    // Compared byte by byte: this message has a full-width comma where the fileSize message has an
    // ASCII one.
    EXPECT_EQ(lines[2], "E [CheckAppUpdate--#]Get [force] From body Failed，response = " + reply);
    EXPECT_EQ(lines[3], "E [CheckAppUpdate--#]Get [fileSize] From body Failed, response = " + reply);
}

TEST_F(WebRequestTest, FailuresWriteOneErrorLine) {
    server_.respond(200, R"({"code":500})");
    UpdateInfo info;
    EXPECT_EQ(check(&info), 13);
    server_.respond(404, "gone");
    EXPECT_EQ(check(&info), 9);
    server_.respond(200, "not json");
    EXPECT_EQ(check(&info), 11);
    std::vector<std::string> errors;
    // Information lines from the three requests are left out, so the list shows that each failure
    // wrote exactly one error, in the order of the requests.
    for (const auto& line : log_lines())
        if (line[0] == 'E')
            errors.push_back(line);
    // In the 404 line retCode is 0 because the transfer itself succeeded; it is the status that is
    // refused.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "E [CheckAppUpdate--#]LogicCode of PostUrl Not Vaild, LogicCode = 500",
                          "E [CheckAppUpdate--#]curl_easy_getinfo Failed, retCode = 0, HttpCode = 404",
                          "E [CheckAppUpdate--#]Json Parse Failed, JsonPacket = not json",
                      }));
}

// A status of 201 and a reply without a "body" member are enough here, while the update check
// gives 12 for such a reply.
TEST_F(WebRequestTest, FormPostsNeedOnlyTheCode) {
    server_.respond(201, R"({"code":1000})");
    EXPECT_EQ(PostForm("post_user_suggest", server_.url("/x"), "a=1", nullptr), 0);
    EXPECT_EQ(server_.last_request().substr(server_.last_request().find("\r\n\r\n") + 4), "a=1");
}

TEST_F(WebRequestTest, ReplyOverTheCapIsRefused) {
    // The present configuration is read, changed in one member and set again, which keeps the test
    // server's settings.
    WebServiceConfig config = GetWebServiceConfig();
    config.max_reply_bytes = 64;
    SetWebServiceConfig(config);
    server_.respond(200, R"({"code":1000,"body":{"update":0,"padding":")" + std::string(200, 'x') + "\"}}");
    UpdateInfo info;
    EXPECT_EQ(check(&info), 8);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "E [WriteMemoryCallback--#]reply longer than 64 bytes, transfer stopped");
    // 23 is libcurl's write error, returned when the callback takes fewer bytes than it was given.
    // The rest of the line is left open, so this checks the beginning alone.
    EXPECT_EQ(lines[2].rfind("E [CheckAppUpdate--#]curl_easy_perform Failed, retCode = 23", 0), 0u) << lines[2];
}

// A reply nested a million deep (just under the reply cap) is read with a flat
// stack: unclosed it is not JSON, closed it is JSON without the code.
TEST_F(WebRequestTest, ReplyNestedAMillionDeepIsReadWithoutCrashing) {
    UpdateInfo info;
    server_.respond(200, std::string(1000000, '['));
    EXPECT_EQ(check(&info), 11);
    // Half a million brackets each way make the same 1000000 bytes as the unclosed reply.
    server_.respond(200, std::string(500000, '[') + std::string(500000, ']'));
    EXPECT_EQ(check(&info), 13);
}

TEST_F(WebRequestTest, CertificateForAnotherHostIsRefused) {
    testhttps::Server other("other.example");
    other.respond(200, R"({"code":1000,"body":{"update":0}})");
    UpdateInfo info;
    EXPECT_EQ(CheckAppUpdate(other.url(kUpdateCheckPath).c_str(), kVersion, &info), 8);
    // The certificate is judged during the TLS handshake, before any HTTP is sent, so the form
    // never leaves the client.
    EXPECT_EQ(other.last_request(), "");  // nothing was sent to it
}

TEST_F(WebRequestTest, UntrustedCertificateIsRefused) {
    WebServiceConfig config = GetWebServiceConfig();
    config.ca_file.clear();  // the system's store knows nothing of the test CA
    SetWebServiceConfig(config);
    // A good reply is ready, so the 8 below comes from the certificate and not from the answer.
    server_.respond(200, R"({"code":1000,"body":{"update":0}})");
    UpdateInfo info;
    EXPECT_EQ(check(&info), 8);
}

TEST_F(WebRequestTest, DeadOrHungServiceEndsTheRequest) {
    const std::string refused = "https://127.0.0.1:" + std::to_string(testhttps::closed_port()) + "/";
    UpdateInfo info;
    EXPECT_EQ(CheckAppUpdate(refused.c_str(), kVersion, &info), 8);

    WebServiceConfig config = GetWebServiceConfig();
    // One second keeps the test short; the stalled server would otherwise hold it for the
    // configured time.
    config.total_timeout_s = 1;
    SetWebServiceConfig(config);
    server_.stall();
    EXPECT_EQ(check(&info), 8);
}

TEST_F(WebRequestTest, OnlyHttpsIsSpoken) {
    UpdateInfo info;
    // The port is that of the running HTTPS server, so something does listen there and the scheme
    // is what differs.
    EXPECT_EQ(CheckAppUpdate(("http://127.0.0.1:" + std::to_string(server_.port()) + "/").c_str(), kVersion, &info),
              8);
}

// The callback is given a size and a count, and their product is the number of bytes: 1*8, 2*2 and
// 1*1 make 13. The arrays' own terminators are not counted in.
TEST(WriteMemoryCallbackTest, PiecesAreJoinedInOrder) {
    ReplyBuffer reply;
    char first[] = "{\"code\":", second[] = "1000", third[] = "}";
    EXPECT_EQ(WriteMemoryCallback(first, 1, 8, &reply), 8u);
    EXPECT_EQ(WriteMemoryCallback(second, 2, 2, &reply), 4u);
    EXPECT_EQ(WriteMemoryCallback(third, 1, 1, &reply), 1u);
    EXPECT_EQ(reply.data, "{\"code\":1000}");
    EXPECT_EQ(reply.data.c_str()[reply.data.size()], '\0');

    // With 13 bytes held, one more reaches 14 and is taken. The next would make 15, so the
    // callback returns 0 and the buffer stays as it was; libcurl ends a transfer on such a short
    // count.
    reply.limit = 14;
    EXPECT_EQ(WriteMemoryCallback(third, 1, 1, &reply), 1u);  // exactly at the limit
    EXPECT_EQ(WriteMemoryCallback(third, 1, 1, &reply), 0u);
    EXPECT_EQ(reply.data.size(), 14u);
}

}  // namespace

namespace {

// What a reply grants never reaches a log: a credential's value, however it is
// escaped or cut off, leaves only its length behind.
TEST(ReplyLogText, HidesCredentialValuesKeepingNamesAndLengths) {
    struct Case {
        const char* reply;
        const char* shown;
    };
    for (const Case& c : {
             Case{R"j({"AccessKeyId":"STS.x","AccessKeySecret":"abc/+=","SecurityToken":"t0k"})j",
                  R"j({"AccessKeyId":"(hidden, 5 characters)","AccessKeySecret":"(hidden, 6 characters)",)j"
                  R"j("SecurityToken":"(hidden, 3 characters)"})j"},
             Case{R"j({"body" : { "password"  :  "a\"b\\c\u0041d" , "status":"200"}})j",
                  R"j({"body" : { "password"  :  "(hidden, 7 characters)" , "status":"200"}})j"},
             Case{R"j({"securitytoken":"\u65e5本"})j", R"j({"securitytoken":"(hidden, 2 characters)"})j"},
             Case{R"j({"code":1000,"body":{"SecurityToken":"cut-of)j",
                  R"j({"code":1000,"body":{"SecurityToken":"(hidden, 6 characters)")j"},
             Case{R"j({"AccessKeySecret":)j", R"j({"AccessKeySecret":)j"},
             // Names in values, and values that look like names, stay as they are.
             Case{R"j({"status":"token","list":["secret","x"],"md5":"ab"})j",
                  R"j({"status":"token","list":["secret","x"],"md5":"ab"})j"},
             Case{R"j({"token":17,"next":"kept"})j", R"j({"token":17,"next":"kept"})j"},
             Case{"not json", "not json"},
             Case{R"j(")j", R"j(")j"},
         })
        EXPECT_EQ(ReplyLogText(c.reply), c.shown) << c.reply;
}

}  // namespace
