// Uuid generation, parsing and printing.
#include "core/uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace {

// The digit's value from 0 to 15, or -1 for any other character, which parse takes as failure.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::generate() {
    Uuid u{};
    if (RAND_bytes(u.bytes, sizeof u.bytes) != 1)
        throw std::runtime_error("Uuid: kein Zufall von OpenSSL (RAND_bytes)");
    // The high nibble of byte 6 becomes version 4 and the top two bits of byte 8 the variant 10:
    // FF turns into 4F and BF.
    u.bytes[6] = (u.bytes[6] & 0x0F) | 0x40;
    u.bytes[8] = (u.bytes[8] & 0x3F) | 0x80;
    return u;
}

bool Uuid::parse(const std::string& text, Uuid& out) {
    if (text.size() != 36) return false;
    Uuid u{};
    size_t i = 0;
    for (int k = 0; k < 16; ++k) {
        // i is the position in the text, k the byte. 32 digits and 4 hyphens make up the 36
        // characters checked above, so text[i + 1] stays in range up to the last pair at 34 and
        // 35.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            ++i;
        }
        int hi = HexValue(text[i]);
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        u.bytes[k] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    out = u;
    return true;
}

std::string Uuid::toString() const {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int k = 0; k < 16; ++k) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form.
        if (k == 4 || k == 6 || k == 8 || k == 10) s += '-';
        s += digits[bytes[k] >> 4];
        s += digits[bytes[k] & 0x0F];
    }
    return s;
}

bool Uuid::isNil() const {
    for (uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}
