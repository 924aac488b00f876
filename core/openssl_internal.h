// Owners of the OpenSSL objects the core uses, so that no path leaks or
// double-frees them.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>
#include <string>

struct EvpPkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct EvpPkeyCtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct EvpCipherCtxFree { void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); } };
struct EvpCipherFree { void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); } };
struct EvpMdCtxFree { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };
struct EvpKdfFree { void operator()(EVP_KDF* p) const { EVP_KDF_free(p); } };
struct EvpKdfCtxFree { void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); } };

using EvpPkey = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using EvpPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxFree>;
using EvpCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree>;
using EvpCipher = std::unique_ptr<EVP_CIPHER, EvpCipherFree>;
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;
using EvpKdf = std::unique_ptr<EVP_KDF, EvpKdfFree>;
using EvpKdfCtx = std::unique_ptr<EVP_KDF_CTX, EvpKdfCtxFree>;

inline const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
inline unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Reads a raw public or private key of exactly 32 bytes from an OpenSSL key.
inline bool RawKey32(EVP_PKEY* key, bool privateHalf, std::string& out) {
    size_t len = 32;
    std::string buffer(32, '\0');
    int rc = privateHalf ? EVP_PKEY_get_raw_private_key(key, Bytes(buffer), &len)
                         : EVP_PKEY_get_raw_public_key(key, Bytes(buffer), &len);
    if (rc != 1 || len != 32) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        return false;
    }
    out.swap(buffer);
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return true;
}
