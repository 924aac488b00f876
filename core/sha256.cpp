// SHA-256 over OpenSSL's digest context.
#include "core/sha256.h"

#include "core/files.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

std::string HexOf(const void* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string s;
    s.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: the byte 0x4f becomes "4f".
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0x0F];
    }
    return s;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // A constructor that throws gets no destructor call, so the context is freed here; freeing
        // null is allowed.
        EVP_MD_CTX_free(ctx_);
        throw std::runtime_error("Sha256: EVP_DigestInit_ex");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, size_t length) {
    if (finished_) throw std::logic_error("Sha256: update() nach finishHex()");
    // An empty piece changes nothing in the digest, and its data pointer may be null.
    if (length == 0) return;
    if (EVP_DigestUpdate(ctx_, data, length) != 1) throw std::runtime_error("Sha256: EVP_DigestUpdate");
}

std::string Sha256::finishHex() {
    if (finished_) throw std::logic_error("Sha256: finishHex() zweimal");
    // Set before the digest is taken, so an object whose finish failed cannot be used again
    // either.
    finished_ = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, digest, &len) != 1 || len != 32)
        throw std::runtime_error("Sha256: EVP_DigestFinal_ex");
    return HexOf(digest, 32);
}

std::string Sha256::hex(const std::string& bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finishHex();
}

bool Sha256::isBlobId(const std::string& text) {
    // 71 is the 7 characters of "sha256:" plus 64 hex digits. Capital digits are refused, matching
    // the spelling HexOf() writes, so one digest has one id.
    if (text.size() != 71 || text.compare(0, 7, "sha256:") != 0) return false;
    for (size_t i = 7; i < 71; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A file that cannot be opened or read gives false with err set and hexOut untouched; a failure
// inside OpenSSL throws instead, and the file is then closed by its owner.
bool Sha256::hexOfFile(const std::string& path, std::string& hexOut, std::string& err) {
    FILE* f = Utf8Fopen(path, "rb");
    if (!f) {
        err = "nicht lesbar: " + path;
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
    Sha256 h;
    std::unique_ptr<char[]> buffer(new char[65536]());
    size_t n;
    while ((n = fread(buffer.get(), 1, 65536, f)) > 0) h.update(buffer.get(), n);
    // A read error also ends the loop above, and the digest of a partly read file must not pass as
    // the file's.
    bool failed = ferror(f) != 0;
    closer.reset();
    if (failed) {
        err = "Lesefehler: " + path;
        return false;
    }
    hexOut = h.finishHex();
    return true;
}
