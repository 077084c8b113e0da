/*
 * Sends one local file to object storage as a signed HTTPS PUT through libcurl.
 * OssPutObjectFromFile measures the file, builds the headers from a single time value, runs the
 * transfer and turns the outcome into an OssStatus. A transfer that breaks down leaves the status
 * code at 0, while an answer from the service keeps its HTTP code and, when it is a refusal, the
 * details from its XML body.
 */
#include "ruckmon/oss_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <memory>

#include "vistrel/shared/web_request.h"

namespace {

constexpr char kContentType[] = "application/zip";

// One deleter serves both libcurl types by overload; unique_ptr does not call it for null.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

std::string base64(const unsigned char* data, size_t size) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes. A 20-byte digest needs 4 * 7 + 1 = 29; the call returns 28, and the resize drops the
    // NUL.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(size_t(n));
    return out;
}

// The text of the first <tag>...</tag> in an XML reply; empty when absent.
std::string xml_member(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const size_t begin = xml.find(open);
    if (begin == std::string::npos)
        return {};
    const size_t from = begin + open.size();
    const size_t end = xml.find("</" + tag + ">", from);
    return end == std::string::npos ? std::string() : xml.substr(from, end - from);
}

std::string object_url(const OssOptions& options, const std::string& key) {
    // The key goes in unescaped, so it may hold only characters that a URL path can carry, as
    // those from CrashObjectKey do.
    return "https://" + options.bucket + "." + options.endpoint + "/" + key;
}

curl_slist* put_headers(const OssOptions& options, const std::string& key, time_t now) {
    // The same text goes into the Date header and the signature; if the two differed, the service
    // would refuse the request.
    const std::string date = OssDate(now);
    const std::string signature = OssPutSignature(options.access_key_secret, kContentType, date,
                                                  options.security_token, options.bucket, key);
    curl_slist* headers = nullptr;
    // The bare "Expect:" removes the header with which libcurl may otherwise wait for a go-ahead
    // before sending the body.
    for (const std::string& line :
         {"Date: " + date, std::string("Content-Type: ") + kContentType,
          "x-oss-security-token: " + options.security_token,
          "Authorization: OSS " + options.access_key_id + ":" + signature, std::string("Expect:")}) {
        // On failure the append returns null and leaves the old list alone, so it is still in
        // headers to be freed.
        curl_slist* grown = curl_slist_append(headers, line.c_str());
        if (!grown) {
            curl_slist_free_all(headers);
            return nullptr;
        }
        headers = grown;
    }
    return headers;
}

void set_put_options(CURL* curl, const OssOptions& options, const std::string& url, FILE* body, curl_off_t size,
                     curl_slist* headers, curl_slist* connect_to, ReplyBuffer* reply) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // With no read callback set, libcurl reads this FILE itself with fread, from its current
    // position.
    curl_easy_setopt(curl, CURLOPT_READDATA, body);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, size);
    // libcurl copies the URL but not these lists, so the caller keeps both alive until the
    // transfer is over.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
    SetSecureTransport(curl, options.ca_file, options.connect_timeout_s);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
    SetCancelFlag(curl, options.cancel);
}

OssStatus failed_transfer(CURLcode code) {
    OssStatus status;
    status.error_code = "TransferFailed";
    status.error_msg = curl_easy_strerror(code);
    return status;
}

}  // namespace

std::string OssDate(time_t when) {
    tm utc{};
    gmtime_r(&when, &utc);
    // Fixed English names, because strftime would follow the program's locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string OssPutSignature(const std::string& secret, const std::string& content_type, const std::string& date,
                            const std::string& token, const std::string& bucket, const std::string& key) {
    // Must match the headers sent, line for line. The empty line is the place of Content-MD5,
    // which put_headers does not send.
    const std::string to_sign =
        "PUT\n\n" + content_type + "\n" + date + "\nx-oss-security-token:" + token + "\n/" + bucket + "/" + key;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(to_sign.data()),
         to_sign.size(), digest, &length);
    return base64(digest, length);
}

OssStatus OssPutObjectFromFile(const OssOptions& options, const std::string& key, const std::string& file,
                               time_t now) {
    const std::unique_ptr<FILE, FileCloser> body(std::fopen(file.c_str(), "rb"));
    // A missing archive, as after a cancelled packing, ends here before any connection is made.
    if (!body || std::fseek(body.get(), 0, SEEK_END) != 0)
        return failed_transfer(CURLE_READ_ERROR);
    const long size = std::ftell(body.get());
    // Without this the upload would start at the end of the file and find nothing to read.
    std::rewind(body.get());
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    const std::unique_ptr<curl_slist, CurlDeleter> headers(put_headers(options, key, now));
    std::unique_ptr<curl_slist, CurlDeleter> connect_to;
    if (!options.connect_to.empty())
        connect_to.reset(curl_slist_append(nullptr, options.connect_to.c_str()));
    // A failed ftell gives -1, which libcurl would take as an unknown size.
    if (size < 0 || !curl || !headers)
        return failed_transfer(CURLE_OUT_OF_MEMORY);
    ReplyBuffer reply;
    reply.limit = options.max_reply_bytes;
    set_put_options(curl.get(), options, object_url(options, key), body.get(), size, headers.get(),
                    connect_to.get(), &reply);
    const CURLcode performed = curl_easy_perform(curl.get());
    // An HTTP refusal such as 403 still counts as a completed transfer and goes on to the status
    // check below.
    if (performed != CURLE_OK)
        return failed_transfer(performed);
    OssStatus status;
    long http = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &http);
    status.code = int(http);
    if (!status.is_ok()) {
        status.error_code = xml_member(reply.data, "Code");
        status.error_msg = xml_member(reply.data, "Message");
        status.request_id = xml_member(reply.data, "RequestId");
    }
    return status;
}
