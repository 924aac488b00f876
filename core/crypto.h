// Cryptographic constructions on top of OpenSSL: random bytes, strict Base64,
// HKDF-SHA256, AES-256-GCM sealing, X25519 agreement, the keys derived from an
// identity key, and the wrapping of a content key for one recipient.
//
// Every function works on byte strings held in std::string and reports failure
// through its bool result only (callers add the German text); none throws for
// bad input. Outputs that could hold key material are wiped on failure.
#pragma once

#include <cstddef>
#include <string>

// One recipient of a wrapped content key. Binary members are raw bytes.
struct CryptoRecipient {
    std::string identity;    // recipient's identity UUID text; also the associated data of `wrapped`
    std::string ekey;        // UUID of the recipient's encryption-key record
    std::string public_key;  // recipient's X25519 public key (32 bytes); needed to wrap only
    std::string ephemeral;   // X25519 public key made for this wrap (32 bytes)
    std::string wrapped;     // content key sealed under the wrapping key: 32 + 16-byte tag
};

// Wipes a secret buffer (its length, not its capacity) and empties it; every
// key, password and decrypted-key buffer passes through here before release.
void CryptoCleanse(std::string& buffer);

// out = n random bytes; n = 0 succeeds with out empty.
bool CryptoRandom(size_t n, std::string& out);

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string CryptoBase64(const std::string& bytes);
// Strict standard Base64: length a multiple of 4, padding only at the end of the
// last group, no white space. bytes is emptied first and filled group by group,
// so after a failure it holds the groups before the bad one.
bool CryptoFromBase64(const std::string& text, std::string& bytes);

// HKDF-SHA256 (extract then expand). An empty salt is RFC 5869's zero salt.
bool CryptoHkdf(const std::string& ikm, const std::string& salt, const std::string& info, size_t length,
                std::string& out);

// AES-256-GCM with a given 12-byte nonce: out = ciphertext followed by the
// 16-byte tag. Key 32 bytes.
bool CryptoSeal(const std::string& key, const std::string& nonce, const std::string& aad, const std::string& plaintext,
                std::string& out);
bool CryptoOpen(const std::string& key, const std::string& nonce, const std::string& aad, const std::string& sealed,
                std::string& out);

// AES-256-GCM with a fresh random nonce in front: nonce(12) ciphertext tag(16).
bool CryptoSealData(const std::string& key, const std::string& aad, const std::string& plaintext, std::string& out);
bool CryptoOpenData(const std::string& key, const std::string& aad, const std::string& sealed, std::string& out);

// A fresh X25519 key pair (raw 32-byte keys).
bool CryptoX25519Generate(std::string& privateKey, std::string& publicKey);
// X25519 agreement; an all-zero shared secret (small-order peer key) fails.
bool CryptoX25519(const std::string& privateKey, const std::string& peerPublicKey, std::string& shared);

// The document-encryption key pair of an identity, derived from its 32-byte
// Ed25519 private key; deterministic.
bool CryptoX25519FromIdentityKey(const std::string& identityKey, std::string& x25519Private, std::string& x25519Public);
// The 32-byte key of encrypted knowledge-base files, derived from the identity key.
bool CryptoDatabaseKeyFromIdentityKey(const std::string& identityKey, std::string& key);

// Wraps a 32-byte content key for recipient (reads identity and public_key,
// fills ephemeral and wrapped). context binds the wrap to its use.
bool CryptoWrapKey(const std::string& contentKey, const std::string& context, CryptoRecipient& recipient);
// Opens recipient.wrapped with the recipient's X25519 private key and the same context.
bool CryptoUnwrapKey(const CryptoRecipient& recipient, const std::string& context, const std::string& x25519Private,
                     std::string& contentKey);
