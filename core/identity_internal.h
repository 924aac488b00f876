// Helpers shared by the identity's source files: key checks, Argon2id and the
// associated data of the sealed private key.
#pragma once

#include "core/identity.h"

#include <string>
#include <vector>

// The public key of a 32-byte Ed25519 private key; publicKey untouched on failure.
bool Ed25519PublicFromPrivate(const std::string& privateKey, std::string& publicKey);

// Argon2id (version 1.3, one thread) with optional secret and associated
// data; the general form behind Argon2idDeriveKey.
bool Argon2idHash(const std::string& password, const std::string& salt, const std::string& secret,
                  const std::string& associatedData, const IdentityKdf& kdf, size_t length, std::string& out);
// The 32-byte key that seals a protected identity's private key.
bool Argon2idDeriveKey(const std::string& password, const std::string& salt, const IdentityKdf& kdf, std::string& key);

// Whether the parameters lie inside the accepted limits.
bool IdentityKdfInLimits(const IdentityKdf& kdf);

// "Tavri-ID-1|" followed by the identity UUID.
std::string IdentityKeyAad(const std::string& identity);

// The check of an identity file's successions: none may start at the file's
// own identity, each must lead to the file's identity or to the old identity
// of another succession of the file, and both signatures must hold. On
// failure failedOldIdentity names the first bad succession's old identity
// ("?" when empty).
bool CheckSuccessions(const std::string& ownIdentity, const std::string& ownPublicKey,
                      const std::vector<IdentitySuccession>& successions, std::string& failedOldIdentity);
