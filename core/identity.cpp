// Identity keys: creation, the UUID and fingerprint of a public key, Ed25519
// signing and verifying, password protection with Argon2id and AES-256-GCM,
// and the keys derived from the private key.
#include "core/identity.h"

#include "core/crypto.h"
#include "core/crypto_secret.h"
#include "core/identity_internal.h"
#include "core/kb_now.h"
#include "core/openssl_internal.h"
#include "core/sha256.h"

#include <argon2.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

// Creates identities from Ed25519 keys, signs and verifies with them, and keeps the private key
// under a password. A new identity starts from a private key, from which the public key and then
// the UUID are derived. An empty private_key means the identity is locked: signing and key
// derivation refuse until unlock has filled it again. setPassword seals the private key under an
// Argon2id key, and unlock reverses this with the stored salt, nonce and parameters, so both must
// use the same associated data. IdentityVerifier checks signatures as Identity::verify does, but
// keeps prepared contexts for recently used keys.
bool Ed25519PublicFromPrivate(const std::string& privateKey, std::string& publicKey) {
    if (privateKey.size() != 32) return false;
    EvpPkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(privateKey), 32));
    if (!key) return false;
    return RawKey32(key.get(), false, publicKey);
}

bool Argon2idHash(const std::string& password, const std::string& salt, const std::string& secret,
                  const std::string& associatedData, const IdentityKdf& kdf, size_t length, std::string& out) {
    // libargon2 wants writable buffers; the copies of the password and the
    // secret wipe themselves.
    CryptoSecret pwd, secretCopy;
    pwd.bytes() = password;
    secretCopy.bytes() = secret;
    std::string saltCopy = salt, ad = associatedData;
    // Sized before its address goes into the context; out must not be resized until the hash has
    // run.
    out.assign(length, '\0');
    argon2_context ctx{};
    ctx.out = Bytes(out);
    ctx.outlen = static_cast<uint32_t>(length);
    // An empty input is passed as a null pointer with length 0, which libargon2 accepts for
    // password, secret and associated data. A salt must have at least 8 bytes, or the call fails.
    ctx.pwd = pwd.bytes().empty() ? nullptr : Bytes(pwd.bytes());
    ctx.pwdlen = static_cast<uint32_t>(pwd.bytes().size());
    ctx.salt = saltCopy.empty() ? nullptr : Bytes(saltCopy);
    ctx.saltlen = static_cast<uint32_t>(saltCopy.size());
    ctx.secret = secretCopy.bytes().empty() ? nullptr : Bytes(secretCopy.bytes());
    ctx.secretlen = static_cast<uint32_t>(secretCopy.bytes().size());
    ctx.ad = ad.empty() ? nullptr : Bytes(ad);
    ctx.adlen = static_cast<uint32_t>(ad.size());
    ctx.t_cost = kdf.iterations;
    ctx.m_cost = kdf.memcost;
    ctx.lanes = kdf.lanes;
    // One thread, as the stored parameters were chosen for; the output does
    // not depend on it.
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    // outlen has only 32 bits, so a longer request is refused here before the shortened value
    // could be used.
    bool ok = length <= UINT32_MAX && argon2_ctx(&ctx, Argon2_id) == ARGON2_OK;
    if (!ok) CryptoCleanse(out);
    return ok;
}

// No secret and no associated data go in, so the 32-byte key depends on the password, the salt and
// the parameters alone.
bool Argon2idDeriveKey(const std::string& password, const std::string& salt, const IdentityKdf& kdf, std::string& key) {
    return Argon2idHash(password, salt, "", "", kdf, 32, key);
}

bool IdentityKdfInLimits(const IdentityKdf& kdf) {
    // The upper limits bound the memory and time a file can demand.
    return kdf.memcost <= 1048576 && kdf.iterations >= 1 && kdf.iterations <= 100 && kdf.lanes >= 1 &&
           kdf.lanes <= 64 && kdf.memcost >= 8 * kdf.lanes;
}

// Ties the sealed private key to its identity: under another UUID the tag check fails. Changing
// the prefix would make stored keys impossible to unlock.
std::string IdentityKeyAad(const std::string& identity) { return "Tavri-ID-1|" + identity; }

// Members are default-initialized first, so the assignment finds an empty private_key to wipe.
Identity::Identity(const Identity& other) { *this = other; }

Identity& Identity::operator=(const Identity& other) {
    // Without this test a self-assignment would wipe the private key before copying it.
    if (this == &other) return *this;
    CryptoCleanse(private_key);
    identity = other.identity;
    name = other.name;
    created_at = other.created_at;
    public_key = other.public_key;
    private_key = other.private_key;
    protection = other.protection;
    kdf = other.kdf;
    salt = other.salt;
    nonce = other.nonce;
    ciphertext = other.ciphertext;
    successions = other.successions;
    return *this;
}

Identity::~Identity() { CryptoCleanse(private_key); }

bool Identity::create(const std::string& name, Identity& out, std::string& err) {
    CryptoSecret seed;
    bool generated = false;
    {
        EvpPkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
        EVP_PKEY* raw = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &raw) == 1) {
            EvpPkey key(raw);
            // RawKey32 with true reads the private half. The public half is left to
            // fromPrivateKey, so generated and supplied keys take the same path.
            generated = RawKey32(key.get(), true, seed.bytes());
        }
    }
    if (!generated) {
        err = "Schlüsselpaar nicht erzeugt (OpenSSL)";
        return false;
    }
    return fromPrivateKey(name, seed.bytes(), out, err);
}

bool Identity::fromPrivateKey(const std::string& name, const std::string& privateKey, Identity& out, std::string& err) {
    std::string publicKey;
    if (!Ed25519PublicFromPrivate(privateKey, publicKey)) {
        err = "ungültiger privater Schlüssel";
        return false;
    }
    // Built in a local first, so out keeps its old contents if the key is refused.
    Identity made;
    made.public_key = publicKey;
    made.private_key = privateKey;
    made.identity = uuidFromPublicKey(publicKey);
    made.name = name;
    made.created_at = KbNow();
    out = made;
    return true;
}

std::string Identity::uuidFromPublicKey(const std::string& publicKey) {
    std::string hex = Sha256::hex(publicKey);
    // Position 12 opens the third group of the UUID, where the version digit stands.
    hex[12] = '8';  // version 8: derived by our own rule
    // Keeps the two low bits of the digit and forces the two high ones to binary 10: 'e' is 14, 14
    // & 3 is 2, so it becomes 'a'; '7' becomes 'b'. The calculation expects lowercase hex.
    int v = hex[16] <= '9' ? hex[16] - '0' : hex[16] - 'a' + 10;
    hex[16] = "89ab"[v & 3];  // variant binary 10
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
           hex.substr(20, 12);
}

std::string Identity::fingerprint(const std::string& publicKey) {
    std::string hex = Sha256::hex(publicKey);
    std::string out;
    // The first 32 hex digits in eight groups of four, with seven spaces between them, make 39
    // characters.
    out.reserve(39);
    for (int g = 0; g < 8; ++g) {
        if (g > 0) out += ' ';
        out.append(hex, g * 4, 4);
    }
    return out;
}

bool Identity::sign(const std::string& message, std::string& signature, std::string& err) const {
    if (private_key.empty()) {
        err = "ID ist gesperrt";
        return false;
    }
    EvpPkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(private_key), private_key.size()));
    EvpMdCtx ctx(EVP_MD_CTX_new());
    std::string sig(64, '\0');
    size_t len = sig.size();
    // Pure Ed25519: no digest, the whole message in one call.
    if (!key || !ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) != 1 ||
        EVP_DigestSign(ctx.get(), Bytes(sig), &len, Bytes(message), message.size()) != 1 || len != 64) {
        err = "Signatur fehlgeschlagen (OpenSSL)";
        return false;
    }
    // The caller's signature is replaced only once a full 64-byte one exists.
    signature.swap(sig);
    return true;
}

bool Identity::verify(const std::string& publicKey, const std::string& message, const std::string& signature) {
    // Wrong sizes count as an invalid signature, so callers see no difference between malformed
    // input and a signature that does not match.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    EvpPkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey), 32));
    EvpMdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), Bytes(signature), 64, Bytes(message), message.size()) == 1;
}

bool IdentityVerifier::verify(const std::string& publicKey, const std::string& message, const std::string& signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    // keys_ is ordered by use, the most recent last. A hit is moved to the end and a miss appended
    // there, so below this block keys_.back() is the wanted key in either case.
    auto known = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.publicKey == publicKey; });
    if (known == keys_.end()) {
        Key made;
        made.publicKey = publicKey;
        made.key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey), 32));
        made.ready.reset(EVP_MD_CTX_new());
        if (!made.key || !made.ready ||
            EVP_DigestVerifyInit_ex(made.ready.get(), nullptr, nullptr, nullptr, nullptr, made.key.get(), nullptr) != 1)
            return false;
        // With the list full, the front entry goes, which is the one unused for longest. This
        // happens after the new key has been set up, so a bad key pushes nothing out.
        if (keys_.size() >= kKeys) keys_.erase(keys_.begin());
        keys_.push_back(std::move(made));
    } else if (known + 1 != keys_.end()) {
        // Moves the hit to the end and closes the gap without changing the order of the others: A
        // B C with a hit on A becomes B C A.
        std::rotate(known, known + 1, keys_.end());
    }
    // Verifying uses up a context's state, so it runs on a copy in work_ and the prepared one
    // stays ready for the next message. Since work_ and keys_ change here, one verifier must not
    // be used by two threads at once.
    if (!work_) work_.reset(EVP_MD_CTX_new());
    // A context that cannot be copied is set up anew, as Identity::verify does.
    if (!work_ || EVP_MD_CTX_copy_ex(work_.get(), keys_.back().ready.get()) != 1)
        return Identity::verify(publicKey, message, signature);
    return EVP_DigestVerify(work_.get(), Bytes(signature), 64, Bytes(message), message.size()) == 1;
}

EvpPkey Identity::createPrivateKey() const {
    // A locked identity gives an empty handle, which callers have to test for.
    if (private_key.empty()) return nullptr;
    return EvpPkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(private_key), private_key.size()));
}

// Locks the identity again. Salt, nonce and ciphertext stay, so unlock can bring the key back if a
// password was set.
void Identity::wipe() { CryptoCleanse(private_key); }

bool Identity::unlock(const std::string& password, std::string& err) {
    if (identity.empty()) {
        err = "keine Identität";
        return false;
    }
    // An identity that is already open stays open, and the password is not looked at.
    if (!private_key.empty()) return true;
    CryptoSecret key, opened;
    if (!Argon2idDeriveKey(password, salt, kdf, key.bytes())) {
        err = "Argon2 fehlgeschlagen (OpenSSL)";
        return false;
    }
    // A wrong password and a damaged ciphertext look the same: the tag fails.
    if (!CryptoOpen(key.bytes(), nonce, IdentityKeyAad(identity), ciphertext, opened.bytes())) {
        err = "falsches Passwort";
        return false;
    }
    std::string derivedPublic;
    // The tag proves only that the password fits the ciphertext. This comparison makes sure the
    // key also belongs to the stored public key before anything is signed with it.
    if (!Ed25519PublicFromPrivate(opened.bytes(), derivedPublic) || derivedPublic != public_key) {
        err = "privater Schlüssel passt nicht zum öffentlichen";
        return false;
    }
    private_key.swap(opened.bytes());
    return true;
}

bool Identity::setPassword(const std::string& password, std::string& err, const IdentityKdf& newKdf) {
    // The private key must be open, because it is sealed afresh from memory; the old password is
    // not needed.
    if (identity.empty() || private_key.empty()) {
        err = "ID ist gesperrt";
        return false;
    }
    // An empty password removes the protection: the sealed copy is dropped, while the open private
    // key stays in memory.
    if (password.empty()) {
        protection = 0;
        salt.clear();
        nonce.clear();
        ciphertext.clear();
        return true;
    }
    if (!IdentityKdfInLimits(newKdf)) {
        err = "Werte für Argon2 außerhalb der Grenzen";
        return false;
    }
    // New values are collected in locals and stored together at the end, so a failure on the way
    // leaves the old password working. Fresh salt and nonce mean that setting the same password
    // again gives a different key and ciphertext.
    std::string newSalt, newNonce;
    if (!CryptoRandom(16, newSalt) || !CryptoRandom(12, newNonce)) {
        err = "Zufallsgenerator versagt (OpenSSL)";
        return false;
    }
    CryptoSecret key;
    if (!Argon2idDeriveKey(password, newSalt, newKdf, key.bytes())) {
        err = "Argon2 fehlgeschlagen (OpenSSL)";
        return false;
    }
    std::string sealed;
    if (!CryptoSeal(key.bytes(), newNonce, IdentityKeyAad(identity), private_key, sealed)) {
        err = "Verschlüsselung fehlgeschlagen (OpenSSL)";
        return false;
    }
    protection = 1;
    kdf = newKdf;
    salt = newSalt;
    nonce = newNonce;
    ciphertext = sealed;
    return true;
}

bool Identity::encryptionKeys(std::string& x25519Private, std::string& x25519Public) const {
    // The size test also catches a locked identity, whose private key is empty.
    if (private_key.size() != 32) return false;
    return CryptoX25519FromIdentityKey(private_key, x25519Private, x25519Public);
}

bool Identity::databaseKey(std::string& key) const {
    if (private_key.size() != 32) return false;
    return CryptoDatabaseKeyFromIdentityKey(private_key, key);
}

std::string Identity::systemUserName() {
    const char* user = std::getenv("USER");
    // An unset and an empty USER are treated alike.
    return user && *user ? user : "unbekannt";
}

std::string Identity::pathFor(const std::string& settingsPath, const std::string& value) {
    if (settingsPath.empty()) return "";
    // The value is taken relative to the settings file's folder: with "/home/u/app/settings", an
    // empty value gives "/home/u/app/default.id" and "keys/work.id" gives
    // "/home/u/app/keys/work.id". A value starting at the root is returned unchanged.
    std::filesystem::path folder = std::filesystem::path(settingsPath).parent_path();
    if (value.empty()) return (folder / "default.id").string();
    std::filesystem::path v(value);
    if (v.has_root_directory()) return value;
    return (folder / v).string();
}

std::string Identity::base64Encode(const std::string& bytes) { return CryptoBase64(bytes); }

bool Identity::base64Decode(const std::string& text, std::string& bytes) {
    CryptoSecret decoded;  // may hold part of a private key
    if (!CryptoFromBase64(text, decoded.bytes())) return false;
    // bytes changes only when the whole text was valid. The swap moves its former contents into
    // decoded, which wipes them on return.
    bytes.swap(decoded.bytes());
    return true;
}
