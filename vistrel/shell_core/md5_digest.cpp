/*
 * Wraps an OpenSSL digest context that takes data piece by piece. Digest finalizes a copy of it on
 * demand and caches the 16 bytes until the next Update or Reset.
 */
#include "vistrel/shell_core/md5_digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <fstream>

namespace {

EVP_MD_CTX* context(void* handle) { return static_cast<EVP_MD_CTX*>(handle); }

}  // namespace

Md5Digest::Md5Digest() : context_(EVP_MD_CTX_new()) { Reset(); }

Md5Digest::~Md5Digest() { EVP_MD_CTX_free(context(context_)); }

void Md5Digest::Reset() {
    EVP_DigestInit_ex(context(context_), EVP_md5(), nullptr);
    std::memset(digest_, 0, sizeof digest_);
    finalized_ = false;
}

void Md5Digest::Update(const void* bytes, size_t length) {
    // The cached digest no longer covers the whole message, so the next Digest call must work it
    // out again.
    finalized_ = false;
    EVP_DigestUpdate(context(context_), bytes, length);
}

void Md5Digest::Update(std::ifstream& stream) {
    if (!stream.good())
        return;
    char block[1024];
    while (stream) {
        stream.read(block, sizeof block);
        // gcount gives the length of a short last block: 2500 bytes arrive as 1024, 1024 and 452.
        Update(block, size_t(stream.gcount()));
    }
    stream.close();
}

// Finishes a copy of the running message, so that Update may continue it.
void Md5Digest::Finalize() {
    EVP_MD_CTX* tail = EVP_MD_CTX_new();
    unsigned size = 0;
    if (tail && EVP_MD_CTX_copy_ex(tail, context(context_)) && EVP_DigestFinal_ex(tail, digest_, &size))
        finalized_ = true;
    EVP_MD_CTX_free(tail);
}

const uint8_t* Md5Digest::Digest() {
    if (!finalized_)
        Finalize();
    return digest_;
}

std::string Md5Digest::ToString() {
    static const char hex[] = "0123456789abcdef";
    const uint8_t* digest = Digest();
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // High half first, so the byte 0x3f becomes "3f".
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}
