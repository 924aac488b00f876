// Small text helpers shared by every layer.
#include "core/text.h"

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits tell them from ASCII and
// lead bytes.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string TrimSpace(const std::string& text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    // Text of nothing but blanks ends here, so the second search below surely finds a byte.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string Utf8Prefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte dropped; while it is a continuation byte, the cut would split a
    // character. "aä" is 61 C3 A4: with maxBytes 2, end steps from 2 to 1 and "a" is returned.
    size_t end = maxBytes;
    while (end > 0 && Continuation(text[end])) --end;
    return text.substr(0, end);
}

std::string ShownText(const std::string& text, size_t maxBytes) {
    std::string out = Utf8Prefix(text, maxBytes);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

std::string BreakLongWords(const std::string& text, size_t maxBytes) {
    // Zero would be the divisor in the reserve below.
    if (maxBytes == 0) return text;
    std::string out;
    out.reserve(text.size() + text.size() / maxBytes);
    size_t word = 0;  // bytes of the current word written so far
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ' || c == '\n') {
            out += c;
            word = 0;
            ++i;
            continue;
        }
        size_t length = 1;
        while (i + length < text.size() && Continuation(text[i + length])) ++length;
        // word > 0 keeps a character that alone exceeds maxBytes from getting an empty line before
        // it. "abcde" with maxBytes 2 becomes "ab\ncd\ne".
        if (word > 0 && word + length > maxBytes) {
            out += '\n';
            word = 0;
        }
        out.append(text, i, length);
        word += length;
        i += length;
    }
    return out;
}

std::string FileNameSafe(std::string name) {
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    // For "a.txt. ." end is 4 and erase(5) leaves "a.txt"; npos means only dots and blanks, so all
    // goes.
    const size_t end = name.find_last_not_of(" .");
    name.erase(end == std::string::npos ? 0 : end + 1);
    return name;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
