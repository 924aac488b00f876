// The single checks of the library self-test. Each takes the known answer it
// compares against, so a test can hand in a wrong one and see the failure
// line the program would show.
#pragma once

#include <string>

class Identity;

// Opens a database in memory, runs setupSql in one call and expects querySql
// to yield one row whose first column is 1.
bool SelfTestSqlite(const char* setupSql, const char* querySql, std::string& error);
// Serialises and parses back an object with a non-ASCII string.
bool SelfTestJson(std::string& error);
bool SelfTestSha256(const std::string& input, const std::string& expectedHex, std::string& error);
// Two fresh UUIDs differ and the first is version 4. May throw when there is
// no randomness.
bool SelfTestUuids(std::string& error);

// A known answer for Ed25519 signing of the empty message.
struct SelfTestEd25519Vector {
    std::string privateKey;       // 32 raw bytes
    std::string publicKeyBase64;  // standard Base64 of the matching public key
    std::string signaturePrefix;  // first Base64 characters of the signature
};

// Makes identity from the vector's private key, then checks its public key,
// signing and verifying. The identity is left unlocked for the next check.
bool SelfTestEd25519(const SelfTestEd25519Vector& vector, Identity& identity, std::string& error);
// Protects the identity's private key with a fixed password and the smallest
// Argon2id costs.
bool SelfTestPasswordProtection(Identity& identity, std::string& error);

// The fixed answers the program checks with.
extern const SelfTestEd25519Vector kSelfTestEd25519;
extern const char* const kSelfTestSqliteSetup;
extern const char* const kSelfTestSqliteQuery;
