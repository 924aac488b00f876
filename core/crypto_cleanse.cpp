// The one routine that wipes secrets.
#include "core/crypto.h"

#include <openssl/crypto.h>

void CryptoCleanse(std::string& buffer) {
    if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
    buffer.clear();
}
