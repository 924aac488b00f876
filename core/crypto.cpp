// Cryptographic constructions over OpenSSL 3.
#include "core/crypto.h"

bool CryptoRandom(size_t, std::string&) { return false; }
std::string CryptoBase64(const std::string&) { return {}; }
bool CryptoFromBase64(const std::string&, std::string&) { return false; }
bool CryptoHkdf(const std::string&, const std::string&, const std::string&, size_t, std::string&) { return false; }
bool CryptoSeal(const std::string&, const std::string&, const std::string&, const std::string&, std::string&) { return false; }
bool CryptoOpen(const std::string&, const std::string&, const std::string&, const std::string&, std::string&) { return false; }
bool CryptoSealData(const std::string&, const std::string&, const std::string&, std::string&) { return false; }
bool CryptoOpenData(const std::string&, const std::string&, const std::string&, std::string&) { return false; }
bool CryptoX25519Generate(std::string&, std::string&) { return false; }
bool CryptoX25519(const std::string&, const std::string&, std::string&) { return false; }
bool CryptoX25519FromIdentityKey(const std::string&, std::string&, std::string&) { return false; }
bool CryptoDatabaseKeyFromIdentityKey(const std::string&, std::string&) { return false; }
bool CryptoWrapKey(const std::string&, const std::string&, CryptoRecipient&) { return false; }
bool CryptoUnwrapKey(const CryptoRecipient&, const std::string&, const std::string&, std::string&) { return false; }
