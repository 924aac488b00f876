// The user's identity: an Ed25519 key pair with name, creation time and
// identity UUID; signing and verifying; password protection of the private key
// (Argon2id with AES-256-GCM); successions from earlier identities; and the
// identity file ("default.id") that stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/openssl_owners.h"

// The longest name an identity takes, in bytes as the identity file stores
// it. A peer's name is outside text: what the program keeps and shows of one
// is cut to this as well.
constexpr size_t kIdentityNameMaxBytes = 200;

// Argon2id parameters of a protected identity. Accepted: memcost at most
// 1048576 KiB and at least 8 * lanes, iterations 1..100, lanes 1..64.
struct IdentityKdf {
    uint32_t memcost = 65536;  // KiB
    uint32_t iterations = 3;
    uint32_t lanes = 4;
};

// A hand-over from an old identity to a new one, signed by both keys over
// Identity::successionBytes. Binary members are raw bytes.
struct IdentitySuccession {
    std::string record;          // UUID of this succession record (version 4)
    std::string old_identity;    // old identity UUID
    std::string old_public_key;  // 32 bytes
    std::string old_name;
    std::string new_identity;     // new identity UUID
    std::string created_at;       // KbNow form
    std::string signature_old;    // 64 bytes, by the old key
    std::string signature_new;    // 64 bytes, by the new key
    std::string old_private_key;  // optional: the old private key sealed for the file owner (60 bytes)
};

// A value type. States: empty (no UUID), locked (public key but no private
// key: a protected identity as loaded), unlocked (private key present). The
// private key is wiped on destruction, by wipe() and before every assignment.
class Identity {
public:
    std::string identity;  // always uuidFromPublicKey(public_key); empty for an empty identity
    std::string name;
    std::string created_at;   // KbNow form
    std::string public_key;   // raw Ed25519, 32 bytes
    std::string private_key;  // raw Ed25519 seed, 32 bytes; empty while locked
    uint8_t protection = 0;   // 0 none, 1 Argon2id with AES-256-GCM
    IdentityKdf kdf;
    std::string salt;        // 16 bytes when protected
    std::string nonce;       // 12 bytes when protected
    std::string ciphertext;  // 48 bytes when protected: encrypted private key and tag
    std::vector<IdentitySuccession> successions;

    Identity() = default;
    Identity(const Identity& other);
    Identity& operator=(const Identity& other);
    ~Identity();

    // A new unprotected identity with a fresh key pair.
    static bool create(const std::string& name, Identity& out, std::string& err);
    // An unprotected identity for a given 32-byte private key.
    static bool fromPrivateKey(const std::string& name, const std::string& privateKey, Identity& out, std::string& err);

    // The version-8 UUID text derived from SHA-256 of the raw public key.
    static std::string uuidFromPublicKey(const std::string& publicKey);
    // Eight groups of four lower-case hex digits, separated by blanks.
    static std::string fingerprint(const std::string& publicKey);

    // Pure Ed25519 over message; signature gets 64 bytes.
    bool sign(const std::string& message, std::string& signature, std::string& err) const;
    static bool verify(const std::string& publicKey, const std::string& message, const std::string& signature);
    // A new OpenSSL Ed25519 key of the private key; null when locked.
    EvpPkey createPrivateKey() const;

    // Drops the private key from memory (locks the identity).
    void wipe();
    // Opens ciphertext with the password; succeeds at once when already unlocked.
    bool unlock(const std::string& password, std::string& err);
    // Protects the private key with the password; an empty password removes the
    // protection. The identity stays unlocked.
    bool setPassword(const std::string& password, std::string& err, const IdentityKdf& kdf = IdentityKdf());

    // The X25519 document-encryption key pair derived from the private key.
    bool encryptionKeys(std::string& x25519Private, std::string& x25519Public) const;
    // The 32-byte key of encrypted knowledge-base files derived from the private key.
    bool databaseKey(std::string& key) const;

    // USER when set and not empty, else "unbekannt".
    static std::string systemUserName();
    // The identity file named by a settings value: "default.id" next to the
    // settings for an empty value, absolute values as given, others relative
    // to the settings folder; empty when the settings path is empty.
    static std::string pathFor(const std::string& settingsPath, const std::string& value);

    static std::string base64Encode(const std::string& bytes);
    // Strict standard Base64; bytes is replaced only on success.
    static bool base64Decode(const std::string& text, std::string& bytes);

    // Successions.
    static std::string successionBytes(const std::string& record, const std::string& oldIdentity,
                                       const std::string& newIdentity, const std::string& createdAt);
    // Makes and signs a succession; both identities must be unlocked.
    static bool succession(const Identity& oldIdentity, const Identity& newIdentity, IdentitySuccession& out,
                           std::string& err);
    // The earlier identities whose private keys this file carries, newest record first.
    std::vector<Identity> predecessors() const;

    // The identity file. save writes through path + ".tmp" (mode 0600, synced);
    // load validates everything and replaces out only on success; a protected
    // identity loads locked.
    // A file that others may read or write is first made the owner's alone
    // (0600); tightened, when given, tells the caller so it can say it.
    bool save(const std::string& path, std::string& err) const;
    static bool load(const std::string& path, Identity& out, std::string& err, bool* tightened = nullptr);
    // Loads the file, or creates, saves and returns a new identity when nothing
    // exists at the path (created is then true).
    static bool loadOrCreate(const std::string& path, const std::string& name, Identity& out, bool& created,
                             std::string& err, bool* tightened = nullptr);
};

// Checks signatures as Identity::verify does, for many messages signed by few
// keys (the records of one replica): for the last kKeys public keys it
// checked with, it keeps OpenSSL's key object and a context set up to check
// with it, which Identity::verify makes anew each time at about a tenth of
// the cost of the check. For one thread at a time.
class IdentityVerifier {
public:
    bool verify(const std::string& publicKey, const std::string& message, const std::string& signature);

    static constexpr size_t kKeys = 8;

private:
    struct Key {
        std::string publicKey;
        EvpPkey key;
        EvpMdCtx ready;  // set up for checking with key; each check works on a copy
    };
    std::vector<Key> keys_;  // the one used last at the back
    EvpMdCtx work_;
};
