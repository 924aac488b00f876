// A secret that wipes itself.
#pragma once

#include <string>

#include "core/crypto.h"

// A key, password or decrypted key held for one scope: its bytes are wiped
// (CryptoCleanse) when it goes, on every path out of the scope, so no early
// return can leave one behind. The functions that fill or read a secret take
// its bytes(). Not copyable: a copy would be a second buffer to wipe.
class CryptoSecret {
public:
    CryptoSecret() = default;
    ~CryptoSecret() { CryptoCleanse(bytes_); }
    CryptoSecret(const CryptoSecret&) = delete;
    CryptoSecret& operator=(const CryptoSecret&) = delete;

    std::string& bytes() { return bytes_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};
