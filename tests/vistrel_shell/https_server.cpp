/*
 * Runs a small TLS server on a loopback port, with certificates made in memory and one thread that
 * serves connections in turn. The constructor prepares the TLS context and the listening socket
 * before it starts that thread, so a client may connect as soon as it returns. For each request
 * the thread reads head and body, records them, copies the chosen status, body and shape under
 * lock_, and then writes the reply. The test changes those answers from its own thread through the
 * same lock, and a held reply waits on release_cv_ until release() or the destructor wakes it.
 */
#include "tests/vistrel_shell/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace testhttps {

namespace {

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key)
        throw std::runtime_error("key generation failed");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("bad certificate extension");
    // X509_add_ext stores a copy, so the extension made above is still ours to free; -1 appends
    // it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate, because the signature covers the extensions: callers add those
// first and sign last. A null issuer makes the certificate name itself as issuer, as a root does.
X509* new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, long serial) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Validity starts an hour in the past, so a small clock difference does not matter, and ends a
    // day ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

struct Ca {
    EVP_PKEY* key;
    X509* cert;
};

// The static is built on first use, and C++ makes that safe between threads. Server certificates
// and the PEM file therefore share one CA, which lives until the process ends.
const Ca& test_ca() {
    static const Ca ca = [] {
        Ca made{new_key(), nullptr};
        made.cert = new_cert(made.key, "Vistrel Test CA", nullptr, 1);
        add_extension(made.cert, made.cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(made.cert, made.cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        X509_sign(made.cert, made.key, EVP_sha256());
        return made;
    }();
    return ca;
}

bool is_ip(const std::string& host) {
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

SSL_CTX* server_context(const std::string& host) {
    const Ca& ca = test_ca();
    EVP_PKEY* key = new_key();
    X509* cert = new_cert(key, host.c_str(), ca.cert, 2);
    add_extension(cert, ca.cert, NID_subject_alt_name, ((is_ip(host) ? "IP:" : "DNS:") + host).c_str());
    add_extension(cert, ca.cert, NID_ext_key_usage, "serverAuth");
    X509_sign(cert, ca.key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to both objects by now, so these are dropped.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

// An empty string counts as sent without a call, since a result of 0 is how SSL_write reports
// failure.
bool write_all(SSL* ssl, const std::string& data) {
    return data.empty() || SSL_write(ssl, data.data(), int(data.size())) == int(data.size());
}

size_t content_length(const std::string& head) {
    std::string lower = head;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The leading CRLF ties the match to the start of a header line, and 17 is the length of the
    // text searched for. stoul skips the blank after the colon and stops at the line's end.
    const size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

// The path of "METHOD /path?query HTTP/1.1".
std::string request_path(const std::string& request) {
    const size_t begin = request.find(' ');
    if (begin == std::string::npos)
        return {};
    // For "GET /a?b=1 HTTP/1.1" begin is 3 and end is 6, so two characters, "/a", are returned.
    const size_t end = request.find_first_of(" ?", begin + 1);
    return request.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

}  // namespace

void write_ca_file(const std::filesystem::path& file) {
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out)
        throw std::runtime_error("cannot write the CA file");
    PEM_write_X509(out, test_ca().cert);
    std::fclose(out);
}

int closed_port() {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then writes
    // back into addr.
    bind(sock, reinterpret_cast<sockaddr*>(&addr), len);
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    close(sock);
    return ntohs(addr.sin_port);
}

Server::Server(const std::string& host) : ctx_(server_context(host)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_fd_, 8) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// The order matters. stopping_ is set first so that the loop ends once accept() fails, release()
// frees a held reply, and the join comes before the sockets and the context go, as the thread uses
// them.
Server::~Server() {
    stopping_ = true;
    release();
    shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    close(listen_fd_);
    for (int fd : held_)
        close(fd);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string Server::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void Server::respond(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(lock_);
    status_ = status;
    body_ = body;
}

void Server::respond(const std::string& path, int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(lock_);
    by_path_[path] = {status, body};
}

void Server::shape(const Shape& shape) {
    std::lock_guard<std::mutex> lock(lock_);
    shape_ = shape;
    // Arms the hold again: a release() made before this call does not count for the new shape.
    released_ = false;
}

void Server::release() {
    std::lock_guard<std::mutex> lock(lock_);
    released_ = true;
    release_cv_.notify_all();
}

std::string Server::last_request() const {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_.empty() ? std::string() : requests_.back();
}

std::vector<std::string> Server::requests() const {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

void Server::serve() {
    while (!stopping_) {
        const int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        // The socket stays open in held_ without a handshake, so the client keeps waiting; closing
        // it would end the wait at once.
        if (stall_) {
            held_.push_back(fd);
            continue;
        }
        // Without a limit on reads, a silent client would block this thread and the destructor's
        // join with it.
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        handle(fd);
        close(fd);
    }
}

void Server::send_reply(void* ssl_handle, int status, const std::string& body, const Shape& shape) {
    SSL* ssl = static_cast<SSL*>(ssl_handle);
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Test\r\nContent-Type: application/json\r\n";
    // The header gives the full size even if cut_at shortens the body: with 3000 bytes cut at
    // 1000, the client is promised 3000 and can notice the loss.
    if (shape.with_length)
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!shape.location.empty())
        head += "Location: " + shape.location + "\r\n";
    head += "Connection: close\r\n\r\n";
    const std::string sent = body.substr(0, shape.cut_at);
    // Without a hold the body is split in half; with one, the first part ends at hold_at, limited
    // to what is sent at all.
    const size_t first = shape.hold_at == std::string::npos ? sent.size() / 2 : std::min(shape.hold_at, sent.size());
    if (!write_all(ssl, head) || !write_all(ssl, sent.substr(0, first)))
        return;
    if (shape.hold_at != std::string::npos) {
        std::unique_lock<std::mutex> lock(lock_);
        // The wait gives up lock_, so the test can still call release(), and the condition also
        // covers a release that came earlier.
        release_cv_.wait(lock, [this] { return released_ || stopping_.load(); });
    }
    write_all(ssl, sent.substr(first));
}

void Server::handle(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char chunk[4096];
        size_t head_end = std::string::npos;
        bool continued = false;
        for (;;) {
            // The inner search stops once the head is complete, so the interim reply goes out at
            // most once. A client that asked for it may hold back its body until then.
            if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos &&
                request.find("100-continue") < head_end && !continued) {
                continued = write_all(ssl, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            // The 4 is the blank line's CRLFCRLF: a head ending at 100 with a length of 20 needs
            // 124 bytes.
            if (head_end != std::string::npos && request.size() >= head_end + 4 + content_length(request))
                break;
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0)
                break;
            request.append(chunk, size_t(n));
        }
        int status;
        std::string body;
        Shape shape;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // A client that gave up during the handshake sent nothing.
            if (!request.empty())
                requests_.push_back(request);
            const auto own = by_path_.find(request_path(request));
            status = own != by_path_.end() ? own->second.first : status_;
            body = own != by_path_.end() ? own->second.second : body_;
            shape = shape_;
        }
        send_reply(ssl, status, body, shape);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

}  // namespace testhttps
