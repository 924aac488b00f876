// Uuid: the 16-byte identifier of databases, replicas, documents, revisions,
// folders and records.
#pragma once

#include <cstdint>
#include <string>

// A plain value in text order; zero-initialised it is the nil UUID.
struct Uuid {
    uint8_t bytes[16];

    // A new random version-4 UUID. Throws std::runtime_error when OpenSSL has
    // no randomness to give.
    static Uuid generate();
    // Reads exactly the 36-character 8-4-4-4-12 form (hex digits in either
    // case); out is written only on success.
    static bool parse(const std::string& text, Uuid& out);

    std::string toString() const;  // lower case
    bool isNil() const;

    bool operator==(const Uuid& other) const = default;
    auto operator<=>(const Uuid& other) const = default;
};
