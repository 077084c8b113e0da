// The upload thread's three steps against local HTTPS servers.
#include <gtest/gtest.h>
#include <algorithm>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/utf_text.h"
#include "harnet.h"
#include "platform/win/window.h"
#include "ruckmon/crash_upload.h"
#include "ruckmon/report_state.h"
#include "tests/ruckmon/upload_fixture.h"
#include "tests/support/test_env.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/web_request.h"

using namespace crashtest;

namespace {

// The object key the fixture's clock must give: 04:05:09 on 2 January 2028 becomes 2028-1-2-4-5-9,
// with no leading zeros in any field.
constexpr char kKey[] = "client-failure-file/camera/2028-1-2-4-5-9/ProcessingErrorFile.zip";

// Works out the expected signature with OpenSSL directly, so that the Authorization check does not
// lean on the code it checks. An SHA-1 digest has 20 bytes, which make 28 base64 characters;
// EVP_EncodeBlock adds a terminating NUL, so the 64-byte buffer is ample and can be read as a C
// string.
std::string hmac_sha1_base64(const std::string& secret, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, int(length));
    return reinterpret_cast<char*>(encoded);
}

// Runs the upload against both local servers and collects the messages it sends to a headless
// window. The services are constructed first and destroyed last, so their configuration stands
// before SetUp runs and the servers outlast the window.
class CrashUploadTest : public testing::Test {
protected:
    void SetUp() override {
        // The log opened here is not closed by this class: the destructor of services_ takes it
        // out of use and deletes it.
        SetMainLog(JUL_Log_Create(testenv::log_path("VistrelCrashReportLog.log").c_str(), 15, 0));
        // The first message parameter is dropped, so the tests compare just the message number and
        // the LPARAM, which carries the failing step.
        window_.set_handler([this](UINT msg, WPARAM, LPARAM lparam) {
            posted_.push_back({msg, lparam});
            return LRESULT(0);
        });
    }

    // Runs the upload thread's work with this request and returns what it posted.
    std::vector<std::pair<UINT, LPARAM>> run(const std::string& token_url) {
        // The work is called on the test's own thread, so it has ended when the call returns. Its
        // messages are then delivered by the pump, which has to come before posted_ is read.
        // Messages add up over several runs in one test; a test that wants those of one run clears
        // posted_ first.
        CrashUploadRequest request;
        request.window = std::make_shared<platform::ui::WindowHandle>(&window_);
        request.token_url = token_url;
        request.notice_url = services_.service.url(kNoticePath);
        // The description is handed over already percent-encoded: it is x=1&y=2?+% followed by
        // 5000 letters. The notice must carry it unchanged, not encoded a second time.
        request.description = "x%3D1%26y%3D2%3F%2B%25" + std::string(5000, 'd');
        request.email = "x_y-z@host.co.uk";
        CrashPostThread(&request);
        window_.pump();
        return posted_;
    }
    std::vector<std::pair<UINT, LPARAM>> run() { return run(services_.service.url(kTokenPath)); }
    std::vector<std::string> log_lines() {
        return testenv::log_lines_numberless(testenv::home() / "VistrelCrashReportLog.log");
    }

    UploadServices services_;
    platform::HeadlessWindow window_;
    std::vector<std::pair<UINT, LPARAM>> posted_;
};

using Posted = std::vector<std::pair<UINT, LPARAM>>;

TEST_F(CrashUploadTest, SignedPutOfTheArchiveThenTheNotice) {
    EXPECT_EQ(run(), (Posted{{WM_MSG_CRASHUPLOADOK, 0}}));

    // The order counts here: the token is requested first, and the notice goes out last, as it
    // names the object that the upload has stored.
    const auto service = services_.service.requests();
    ASSERT_EQ(service.size(), 2u);
    EXPECT_EQ(RequestLine(service[0]), std::string("POST ") + kTokenPath + " HTTP/1.1");
    EXPECT_EQ(Body(service[0]), std::string("clientId=") + kClientId);
    EXPECT_EQ(RequestLine(service[1]), std::string("POST ") + kNoticePath + " HTTP/1.1");
    // The notice carries a description far longer than any fixed buffer would.
    EXPECT_EQ(Body(service[1]), std::string("objectName=") + kKey +
                                    "&sv=2.1.0&os=TestOS&lang=ENG&content=x%3D1%26y%3D2%3F%2B%25" +
                                    std::string(5000, 'd') +
                                    "&email=x_y-z@host.co.uk&productName=VISTREL_CAMERA&type=3&domestic=1");

    const auto storage = services_.storage.requests();
    ASSERT_EQ(storage.size(), 1u);
    const std::string& put = storage[0];
    EXPECT_EQ(RequestLine(put), std::string("PUT /") + kKey + " HTTP/1.1");
    // The bucket is part of the host name, so the path in the request line holds the key alone.
    EXPECT_EQ(Header(put, "Host"), std::string(kBucket) + "." + kEndpoint);
    // The date comes from the fixture's fixed clock and is part of the signed text, which makes
    // the request the same on each run.
    EXPECT_EQ(Header(put, "Date"), "Sun, 02 Jan 2028 04:05:09 GMT");
    EXPECT_EQ(Header(put, "Content-Type"), "application/zip");
    EXPECT_EQ(Header(put, "x-oss-security-token"), kSecurityToken);
    // The signed text is the method, an empty line where a content MD5 would stand, the content
    // type, the date, the token header in lower case, and the resource. The resource names the
    // bucket as well as the key, although the request line has no bucket. The date is taken from
    // the request itself, so signature and header must agree.
    const std::string signed_text = "PUT\n\napplication/zip\n" + Header(put, "Date") +
                                    "\nx-oss-security-token:" + kSecurityToken + "\n/" + kBucket + "/" + kKey;
    EXPECT_EQ(Header(put, "Authorization"),
              std::string("OSS ") + kKeyId + ":" + hmac_sha1_base64(kKeySecret, signed_text));
    EXPECT_EQ(Body(put), services_.archive_bytes);
}

// A 201 status is taken as a success just like 200; the failure table below shows 502 being
// refused even with a good reply body.
TEST_F(CrashUploadTest, TokenAnswered201IsAccepted) {
    services_.service.respond(kTokenPath, 201, TokenReply());
    EXPECT_EQ(run(), (Posted{{WM_MSG_CRASHUPLOADOK, 0}}));
}

// One reply of the token service with the result and the log line it must lead to. An empty
// error_line skips the log check, and an empty logged_reply means that the reply is logged as it
// came.
struct TokenCase {
    const char* name;
    int status;
    std::string reply;
    int result;
    const char* error_line;  // the last error line, "" for the line of the shared post
    std::string logged_reply = "";  // the reply as that line shows it, when not whole
};

class TokenFailureTest : public CrashUploadTest, public testing::WithParamInterface<TokenCase> {};

TEST_P(TokenFailureTest, ResultLineAndNothingUploaded) {
    const TokenCase& c = GetParam();
    services_.service.respond(kTokenPath, c.status, c.reply);
    std::string id, secret, token;
    // The step is called by itself first, since the window message gives only the failing step and
    // not this result code. The whole work then runs below and asks for a token again, which
    // accounts for the two requests counted at the end.
    EXPECT_EQ(get_sts_token4oss_putfile(services_.service.url(kTokenPath), &id, &secret, &token), c.result);
    if (*c.error_line) {
        // The log is read before the full run, whose own lines would otherwise follow the one
        // compared here.
        const auto lines = log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string(c.error_line) + (c.logged_reply.empty() ? c.reply : c.logged_reply));
    }
    EXPECT_EQ(run(), (Posted{{WM_MSG_CRASHUPLOADFAIL, CRASH_FAIL_TOKEN}}));
    EXPECT_TRUE(services_.storage.requests().empty());
    EXPECT_EQ(services_.service.requests().size(), 2u);  // two token requests, no notice
}

// The results tell the causes apart: 7 for the HTTP status, 8 for text that is not JSON, 9 for a
// missing or wrongly typed member, 10 for a body status other than "200", and 11 for a code other
// than 1000. The status has to be text: the number 200 gives 9, while the text "403" gives 10. The
// nested arrays are valid JSON without a code, so they end as 11 and not 8.
INSTANTIATE_TEST_SUITE_P(
    Replies, TokenFailureTest,
    testing::Values(
        TokenCase{"NotJson", 200, "<html>busy</html>", 8, ""},
        TokenCase{"HttpError", 502, TokenReply(), 7, ""},
        TokenCase{"Code1001", 200, R"({"code":1001,"body":{"status":"200"}})", 11, ""},
        TokenCase{"NoBody", 200, R"({"code":1000})", 9, "E [get_sts_token4oss_putfile--#]Get body Failed, response = "},
        TokenCase{"StatusNotText", 200, R"({"code":1000,"body":{"status":200}})", 9,
                  "E [get_sts_token4oss_putfile--#]Get [status] From body Failed, response = "},
        TokenCase{"NoAccessKeyId", 200,
                  R"({"code":1000,"body":{"status":"200","AccessKeySecret":"s","SecurityToken":"t"}})", 9,
                  "E [get_sts_token4oss_putfile--#]Get [AccessKeyId] From body Failed, response = ",
                  R"j({"code":1000,"body":{"status":"200","AccessKeySecret":"(hidden, 1 characters)",)j"
                  R"j("SecurityToken":"(hidden, 1 characters)"}})j"},
        TokenCase{"NoSecurityToken", 200,
                  R"({"code":1000,"body":{"status":"200","AccessKeyId":"i","AccessKeySecret":"s"}})", 9,
                  "E [get_sts_token4oss_putfile--#]Get [SecurityToken] From body Failed, response = ",
                  R"j({"code":1000,"body":{"status":"200","AccessKeyId":"(hidden, 1 characters)",)j"
                  R"j("AccessKeySecret":"(hidden, 1 characters)"}})j"},
        TokenCase{"Status403", 200, R"({"code":1000,"body":{"status":"403"}})", 10, ""},
        // Parsed without recursion: deep nesting is an ordinary wrong reply.
        TokenCase{"DeepNesting", 200, std::string(400000, '[') + std::string(400000, ']'), 11, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing first member does not stop the reading: the secret and the token after it are still
// stored, although the result is 9.
TEST_F(CrashUploadTest, TokenMembersPresentAreTakenAndTheMissingLogged) {
    const std::string reply = R"({"code":1000,"body":{"status":"200","AccessKeySecret":"s","SecurityToken":"t"}})";
    const std::string logged = R"j({"code":1000,"body":{"status":"200","AccessKeySecret":"(hidden, 1 characters)",)j"
                               R"j("SecurityToken":"(hidden, 1 characters)"}})j";
    services_.service.respond(kTokenPath, 200, reply);
    std::string id = "unset", secret, token;
    EXPECT_EQ(get_sts_token4oss_putfile(services_.service.url(kTokenPath), &id, &secret, &token), 9);
    EXPECT_EQ(secret, "s");
    EXPECT_EQ(token, "t");
    // The complete log is compared, so the order counts as well: the request, the parsed reply,
    // then the missing member. Both lines that show the reply hide its values.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "I [get_sts_token4oss_putfile--#]Post URL And Field:" +
                                   services_.service.url(kTokenPath) + ":clientId=" + kClientId,
                               "I [get_sts_token4oss_putfile--#]Json Parse OK, JsonPacket = " + logged,
                               "E [get_sts_token4oss_putfile--#]Get [AccessKeyId] From body Failed, response = " +
                                   logged,
                           }));
}

// The credentials the token service grants are used, and only their names and
// lengths are logged: whole, refused for a missing member, or cut off.
TEST_F(CrashUploadTest, TokenReplyIsLoggedWithoutItsCredentials) {
    // The lengths are those of the fixture's constants: 13 for the key id, 14 for the secret and
    // 21 for the token.
    const std::string hidden = R"j("AccessKeyId":"(hidden, 13 characters)","AccessKeySecret":)j"
                               R"j("(hidden, 14 characters)","SecurityToken":"(hidden, 21 characters)")j";
    const std::string whole = TokenReply();
    // Cuts the reply four characters into the token, leaving CAIS without a closing quote. The
    // text is no longer valid JSON, yet the logged form must still hide that fragment and give its
    // length as 4.
    const std::string cut = whole.substr(0, whole.find(kSecurityToken) + 4);
    // This reply parses, but it has no status, so it is refused while it holds a real secret that
    // the error line must not show.
    const std::string no_status = R"j({"code":1000,"body":{"AccessKeySecret":")j" + std::string(kKeySecret) + "\"}}";
    struct Case {
        std::string reply;
        std::string line;
    };
    for (const Case& c : {
             Case{whole, R"j(I [get_sts_token4oss_putfile--#]Json Parse OK, JsonPacket = {"code":1000,"body":)j"
                         R"j({"status":"200",)j" + hidden + "}}"},
             Case{cut, R"j(E [get_sts_token4oss_putfile--#]Json Parse Failed, JsonPacket = {"code":1000,"body":)j"
                       R"j({"status":"200","AccessKeyId":"(hidden, 13 characters)","AccessKeySecret":)j"
                       R"j("(hidden, 14 characters)","SecurityToken":"(hidden, 4 characters)")j"},
             Case{no_status, R"j(E [get_sts_token4oss_putfile--#]Get [status] From body Failed, response = )j"
                             R"j({"code":1000,"body":{"AccessKeySecret":"(hidden, 14 characters)"}})j"},
         }) {
        services_.service.respond(kTokenPath, 200, c.reply);
        // Without this, the messages of the earlier replies would still be in the list that run
        // returns.
        posted_.clear();
        const bool whole_reply = c.reply == whole;
        EXPECT_EQ(run(), (Posted{{whole_reply ? WM_MSG_CRASHUPLOADOK : WM_MSG_CRASHUPLOADFAIL,
                                  whole_reply ? 0 : CRASH_FAIL_TOKEN}}));
        // The log keeps growing over the three replies, and a successful run adds lines of its
        // own, so the expected line is looked for anywhere. The search for credentials covers all
        // lines so far, with CAIS included to catch the cut-off token.
        const auto lines = log_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
        for (const auto& line : lines)
            for (const char* value : {kKeyId, kKeySecret, kSecurityToken, "CAIS"})
                EXPECT_EQ(line.find(value), std::string::npos) << line;
    }
    // The storage was still signed with the real ones.
    ASSERT_EQ(services_.storage.requests().size(), 1u);
    // Of the three replies just the whole one led to an upload, so this single request shows that
    // hiding the values in the log left the values in use intact.
    EXPECT_EQ(Header(services_.storage.requests()[0], "x-oss-security-token"), kSecurityToken);
}

// A port with no listener makes the connection itself fail. That gives 6, apart from the 7 of an
// HTTP error, and the window is told that the token step failed.
TEST_F(CrashUploadTest, TokenServiceNotListening) {
    const std::string url = "https://127.0.0.1:" + std::to_string(testhttps::closed_port()) + kTokenPath;
    std::string id, secret, token;
    EXPECT_EQ(get_sts_token4oss_putfile(url, &id, &secret, &token), 6);
    EXPECT_EQ(run(url), (Posted{{WM_MSG_CRASHUPLOADFAIL, CRASH_FAIL_TOKEN}}));
}

TEST_F(CrashUploadTest, RefusedPutLogsTheServiceError) {
    services_.storage.respond(403, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n"
                                   "  <Code>AccessDenied</Code>\n  <Message>The bucket is not yours.</Message>\n"
                                   "  <RequestId>5C3D9175B6FC201293AD4F1A</RequestId>\n</Error>\n");
    std::string key;
    // The key is handed back even though the upload is refused, so a filled key is no sign of
    // success; the result is.
    EXPECT_EQ(upload_crashfile_to_oss(kKeyId, kKeySecret, kSecurityToken, &key), 13);
    EXPECT_EQ(key, kKey);
    // Code, message and request id are taken out of the XML reply and joined to the HTTP status on
    // one line. This is checked before the full run adds to the log.
    EXPECT_EQ(log_lines().back(), "E [put_object_from_file_by_sts--#]put object from file failed, code:403, "
                                  "error_code:AccessDenied, error_msg:The bucket is not yours., "
                                  "request_id:5C3D9175B6FC201293AD4F1A");
    EXPECT_EQ(run(), (Posted{{WM_MSG_CRASHUPLOADFAIL, CRASH_FAIL_UPLOAD}}));
    // The direct call above does not use the web service, so the one request is the token request
    // of the full run.
    EXPECT_EQ(services_.service.requests().size(), 1u);  // no notice
}

// The service can refuse with HTTP status 200 and a code other than 1000, which gives 11 as it
// does for the token. By then the archive has been stored, but the user is still told of a
// failure, with the notice as the failing step.
TEST_F(CrashUploadTest, NoticeRefusedByCode) {
    services_.service.respond(kNoticePath, 200, R"({"code":1002})");
    EXPECT_EQ(post_notice_crashfile_putted_on_alioss(services_.service.url(kNoticePath), "d", "", kKey), 11);
    EXPECT_EQ(run(), (Posted{{WM_MSG_CRASHUPLOADFAIL, CRASH_FAIL_NOTICE}}));
}

TEST_F(CrashUploadTest, MissingArchiveFailsTheUpload) {
    // The fixture has written an archive, so it must be deleted after the fixture is built and
    // before the run. The storage then receives no request at all.
    ASSERT_EQ(std::remove(to_utf8(GetReportState().archive_path).c_str()), 0);
    EXPECT_EQ(run(), (Posted{{WM_MSG_CRASHUPLOADFAIL, CRASH_FAIL_UPLOAD}}));
    EXPECT_TRUE(services_.storage.requests().empty());
}

// Builds its own services because the certificate's name has to differ from the fixture's default.
// The connection still reaches the local storage server, but the host asked for is
// crash-bucket.oss.test while the certificate names elsewhere.test. The upload must stop there,
// before the signed request and its token are sent.
TEST(CrashUploadTls, StorageCertificateForAnotherNameIsRefused) {
    UploadServices services("elsewhere.test");
    std::string key;
    EXPECT_EQ(upload_crashfile_to_oss(kKeyId, kKeySecret, kSecurityToken, &key), 13);
    EXPECT_TRUE(services.storage.requests().empty());
}

}  // namespace
