// Characters, grapheme clusters and words over UTF-8 byte strings, and the
// filter every inserted text passes. Malformed UTF-8 is never rejected: a
// byte that starts no complete sequence is stepped over on its own.
#include "richtext/rich_text_internal.h"

#include <cctype>

namespace {

constexpr uint32_t kZeroWidthJoiner = 0x200D;

RtUtf8Char CharAt(const std::string& s, size_t i) { return DecodeUtf8At(s.data(), s.size(), i); }

}  // namespace

// The offset must lie below the length. The lead byte gives the sequence length and its top bits,
// and each further byte adds six: E2 82 AC starts with 2, becomes 130 and then 0x20AC. A malformed
// byte comes back as its own value with length 1, so callers still advance.
RtUtf8Char DecodeUtf8At(const char* bytes, size_t length, size_t offset) {
    const unsigned char b = static_cast<unsigned char>(bytes[offset]);
    if (b < 0x80) return {b, 1};
    size_t need = 0;
    uint32_t value = 0;
    if ((b & 0xE0) == 0xC0) {
        need = 2;
        value = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        need = 3;
        value = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        need = 4;
        value = b & 0x07;
    } else {
        return {b, 1};
    }
    // A sequence cut off by the end of the text counts as malformed; without this check the loop
    // would read past the buffer.
    if (offset + need > length) return {b, 1};
    for (size_t k = 1; k < need; ++k) {
        const unsigned char c = static_cast<unsigned char>(bytes[offset + k]);
        if ((c & 0xC0) != 0x80) return {b, 1};
        value = value << 6 | (c & 0x3F);
    }
    return {value, need};
}

// Combining marks, variation selectors, the zero-width joiner and the emoji skin tones: characters
// that belong to the one before them.
bool IsClusterExtender(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == kZeroWidthJoiner || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0100 && c <= 0xE01EF);
}

// A boundary lies before every character except an extender and the
// character right after a zero-width joiner.
size_t RtNextChar(const std::string& s, size_t i) {
    const size_t n = s.size();
    if (i >= n) return n;
    // The first character is taken whatever it is, so an extender at i still moves the position
    // on. For "e" plus U+0301 plus "x" the step from 0 passes bytes 1 and 2 and ends at 3.
    RtUtf8Char c = CharAt(s, i);
    bool afterJoiner = c.code == kZeroWidthJoiner;
    i += c.bytes;
    while (i < n) {
        c = CharAt(s, i);
        if (!afterJoiner && !IsClusterExtender(c.code)) break;
        afterJoiner = c.code == kZeroWidthJoiner;
        i += c.bytes;
    }
    return i;
}

// Walks back one character at a time until a pair has a boundary between it, by the same rule as
// RtNextChar. In "e" plus U+0301, position 3 first finds the accent at 1 and then returns 0.
size_t RtPrevChar(const std::string& s, size_t i) {
    if (i > s.size()) i = s.size();
    if (i <= 1) return 0;
    size_t p = i - 1;
    while (p > 0 && IsUtf8Continuation(s[p])) --p;
    if (p == 0) return 0;
    for (;;) {
        const uint32_t c = CharAt(s, p).code;
        size_t q = p - 1;
        while (q > 0 && IsUtf8Continuation(s[q])) --q;
        // q is the first character of the text, so there is nothing further back to join: the
        // answer is 0 or p.
        if (q == 0) return CharAt(s, 0).code == kZeroWidthJoiner || IsClusterExtender(c) ? 0 : p;
        if (!IsClusterExtender(c) && CharAt(s, q).code != kZeroWidthJoiner) return p;
        p = q;
    }
}

bool IsWordCharAt(const std::string& s, size_t i) {
    if (i >= s.size()) return false;
    const uint32_t c = CharAt(s, i).code;
    // The range check keeps the argument within what isalnum accepts.
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '_';
    if (c <= 0x9F) return true;
    if (c == 0xA0 || c == 0xA7 || c == 0xAB || c == 0xB7 || c == 0xBB) return false;
    if (c <= 0xBB) return true;
    // General punctuation such as dashes, curly quotes and the ellipsis separates words; letters
    // beyond ASCII count as word characters without a table.
    if (c >= 0x2000 && c <= 0x206F) return false;
    return c != 0x3000 && c != 0xFFFC;
}

// Leaves the current word, then skips what separates it from the next: in "ab, cd" position 0 goes
// to 4. Without a further word the result is the end of the text.
size_t RtNextWord(const std::string& s, size_t i) {
    const size_t n = s.size();
    while (i < n && IsWordCharAt(s, i)) i = RtNextChar(s, i);
    while (i < n && !IsWordCharAt(s, i)) i = RtNextChar(s, i);
    return i < n ? i : n;
}

size_t RtPrevWord(const std::string& s, size_t i) {
    if (i > s.size()) i = s.size();
    while (i > 0) {
        const size_t p = RtPrevChar(s, i);
        // The gap before i has been skipped, so the rest is to find the start of this word: in
        // "ab, cd" position 4 passes the blank and the comma and ends at 0.
        if (IsWordCharAt(s, p)) {
            while (i > 0 && IsWordCharAt(s, RtPrevChar(s, i))) i = RtPrevChar(s, i);
            return i;
        }
        i = p;
    }
    return 0;
}

// Within a word the range covers the whole word; elsewhere it is the single character at i, and at
// the end of the text it is empty. In "ab, cd" position 5 gives 4 to 6, position 2 gives 2 to 3.
void RtWordAt(const std::string& s, size_t i, size_t& start, size_t& end) {
    const size_t n = s.size();
    const size_t p = i < n ? i : n;
    start = end = p;
    if (!IsWordCharAt(s, i)) {
        end = RtNextChar(s, i);
        return;
    }
    for (size_t b = p; b > 0;) {
        b = RtPrevChar(s, b);
        if (!IsWordCharAt(s, b)) break;
        start = b;
    }
    size_t e = p;
    while (e < n && IsWordCharAt(s, e)) {
        e = RtNextChar(s, e);
        end = e;
    }
}

std::string CleanInsertText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because with a signed char the bytes of non-ASCII characters would be negative
        // and fall to the control character test below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            // Drops the CR of a CR LF pair, as the LF follows in the next round; a CR on its own
            // becomes an LF.
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += '\n';
            continue;
        }
        if (c < 0x20 && c != '\t' && c != '\n') continue;
        out += static_cast<char>(c);
        // Removing the object character as it completes also removes one
        // that only forms once its inner bytes are gone.
        const size_t n = out.size();
        if (n >= 3 && out[n - 3] == '\xEF' && out[n - 2] == '\xBF' && out[n - 1] == '\xBC') out.resize(n - 3);
    }
    return out;
}
