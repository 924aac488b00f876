// Byte views and raw-key reading shared by the core's OpenSSL code; the
// owners of the OpenSSL objects are in openssl_owners.h.
#pragma once

#include <openssl/crypto.h>

#include <string>

#include "core/openssl_owners.h"

inline const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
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
