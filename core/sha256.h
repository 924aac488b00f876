// Sha256: the hasher behind blob ids, identity UUIDs and fingerprints.
#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

// One object hashes one message; after finishHex it accepts nothing more.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t length);
    std::string finishHex();  // 64 lower-case hex digits

    static std::string hex(const std::string& bytes);
    // "sha256:" followed by 64 lower-case hex digits, nothing else.
    static bool isBlobId(const std::string& text);
    // Streams the file through one 64 KiB buffer; hexOut only on success,
    // err ("nicht lesbar: …", "Lesefehler: …") only on failure.
    static bool hexOfFile(const std::string& path, std::string& hexOut, std::string& err);

private:
    evp_md_ctx_st* ctx_;
    bool finished_ = false;
};

// Lower-case hex of raw bytes, high nibble first.
std::string HexOf(const void* data, size_t length);
inline std::string HexOf(const std::string& bytes) { return HexOf(bytes.data(), bytes.size()); }
