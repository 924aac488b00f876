// Cryptographic helpers on top of OpenSSL.
#pragma once

#include <string>

// Wipes a secret buffer (its length, not its capacity) and empties it; every
// key, password and decrypted-key buffer passes through here before release.
void CryptoCleanse(std::string& buffer);
