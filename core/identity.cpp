// Identity keys, signing and password protection.
#include "core/identity.h"
#include "core/identity_internal.h"
#include "core/crypto.h"

Identity::Identity(const Identity& other) { *this = other; }
Identity& Identity::operator=(const Identity& other) {
    if (this == &other) return *this;
    CryptoCleanse(private_key);
    identity = other.identity; name = other.name; created_at = other.created_at; public_key = other.public_key;
    private_key = other.private_key; protection = other.protection; kdf = other.kdf; salt = other.salt;
    nonce = other.nonce; ciphertext = other.ciphertext; successions = other.successions;
    return *this;
}
Identity::~Identity() { CryptoCleanse(private_key); }
bool Identity::create(const std::string&, Identity&, std::string&) { return false; }
bool Identity::fromPrivateKey(const std::string&, const std::string&, Identity&, std::string&) { return false; }
std::string Identity::uuidFromPublicKey(const std::string&) { return {}; }
std::string Identity::fingerprint(const std::string&) { return {}; }
bool Identity::sign(const std::string&, std::string&, std::string&) const { return false; }
bool Identity::verify(const std::string&, const std::string&, const std::string&) { return false; }
EVP_PKEY* Identity::createPrivateKey() const { return nullptr; }
void Identity::wipe() { CryptoCleanse(private_key); }
bool Identity::unlock(const std::string&, std::string&) { return false; }
bool Identity::setPassword(const std::string&, std::string&, const IdentityKdf&) { return false; }
bool Identity::encryptionKeys(std::string&, std::string&) const { return false; }
bool Identity::databaseKey(std::string&) const { return false; }
std::string Identity::systemUserName() { return {}; }
std::string Identity::pathFor(const std::string&, const std::string&) { return {}; }
std::string Identity::base64Encode(const std::string&) { return {}; }
bool Identity::base64Decode(const std::string&, std::string&) { return false; }
std::string Identity::successionBytes(const std::string&, const std::string&, const std::string&, const std::string&) { return {}; }
bool Identity::succession(const Identity&, const Identity&, IdentitySuccession&, std::string&) { return false; }
std::vector<Identity> Identity::predecessors() const { return {}; }
bool Identity::save(const std::string&, std::string&) const { return false; }
bool Identity::load(const std::string&, Identity&, std::string&) { return false; }
bool Identity::loadOrCreate(const std::string&, const std::string&, Identity&, bool&, std::string&) { return false; }
bool Ed25519PublicFromPrivate(const std::string&, std::string&) { return false; }
bool Argon2idHash(const std::string&, const std::string&, const std::string&, const std::string&, const IdentityKdf&, size_t, std::string&) { return false; }
bool Argon2idDeriveKey(const std::string&, const std::string&, const IdentityKdf&, std::string&) { return false; }
bool IdentityKdfInLimits(const IdentityKdf&) { return false; }
std::string IdentityKeyAad(const std::string&) { return {}; }
