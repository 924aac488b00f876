// Canonical signing bytes: length-prefixed items, built by appending into one
// growing string.
#include "core/signing_bytes.h"

#include <algorithm>
#include <cstdint>

void AppendSigningField(std::string& out, const std::string& item) {
    uint32_t n = static_cast<uint32_t>(item.size());
    out += static_cast<char>(n >> 24);
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
    out += item;
}

std::string KbSigningBytes(const std::string& kind, const std::string& databaseUuid, const std::string& recordUuid,
                           const std::vector<std::string>& fields) {
    static const std::string tag = "Tavri-Record-1";
    size_t total = 16 + tag.size() + kind.size() + databaseUuid.size() + recordUuid.size();
    for (const std::string& f : fields) total += 4 + f.size();
    std::string out;
    out.reserve(total);
    AppendSigningField(out, tag);
    AppendSigningField(out, kind);
    AppendSigningField(out, databaseUuid);
    AppendSigningField(out, recordUuid);
    for (const std::string& f : fields) AppendSigningField(out, f);
    return out;
}

std::string KbEncodeList(std::vector<std::string> list) {
    // std::string compares as unsigned bytes (char_traits<char>::lt), so this
    // is the bytewise order both signer and verifier must agree on.
    std::sort(list.begin(), list.end());
    std::string out;
    AppendSigningField(out, std::to_string(list.size()));
    for (const std::string& e : list) AppendSigningField(out, e);
    return out;
}
