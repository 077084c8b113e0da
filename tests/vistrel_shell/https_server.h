// A one-request-at-a-time HTTPS server on 127.0.0.1 for the web-request tests,
// with a certificate chain made at test time.
#pragma once
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhttps {

// Writes the test CA's certificate (made once per process) as a PEM file.
void write_ca_file(const std::filesystem::path& file);

// A port on 127.0.0.1 that refuses connections: bound once, never listened.
int closed_port();

class Server {
public:
    // The certificate names `host`: an IP address ("127.0.0.1") or a DNS name.
    explicit Server(const std::string& host = "127.0.0.1");
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;

    // What every later request gets; the body goes out in two writes.
    void respond(int status, const std::string& body);
    // What later requests for this path (before any "?") get instead.
    void respond(const std::string& path, int status, const std::string& body);
    // How later replies go out besides status and body.
    struct Shape {
        bool with_length = true;        // else the end of the connection ends the body
        size_t cut_at = std::string::npos;   // hang up after this many body bytes
        size_t hold_at = std::string::npos;  // after this many body bytes wait for release()
        std::string location;           // a Location header (give a 3xx status)
    };
    void shape(const Shape& shape);
    // Lets a held reply go on.
    void release();
    // Accept connections but never answer, as a hung service does.
    void stall() { stall_ = true; }
    // The last request as received: head (with its CRLFs) and body.
    std::string last_request() const;
    // Every request so far, in order.
    std::vector<std::string> requests() const;

private:
    void serve();
    void handle(int fd);
    void send_reply(void* ssl, int status, const std::string& body, const Shape& shape);

    void* ctx_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stall_{false};
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    int status_ = 200;
    std::string body_;
    std::map<std::string, std::pair<int, std::string>> by_path_;
    std::vector<std::string> requests_;
    Shape shape_;
    bool released_ = false;
    std::condition_variable release_cv_;
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace testhttps
