// MD5 (RFC 1321) of the upgrade package. The digest can be asked for at any
// point; later updates continue the same message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void Reset();
    void Update(const void* bytes, size_t length);
    // Reads the stream to its end in blocks of 1024 bytes, then closes it;
    // reads nothing when the stream is not good.
    void Update(std::ifstream& stream);
    const uint8_t* Digest();  // 16 bytes
    std::string ToString();   // 32 lower-case hexadecimal digits

private:
    void Finalize();

    void* context_;  // EVP_MD_CTX of the running message
    uint8_t digest_[16];
    bool finalized_ = false;
};
