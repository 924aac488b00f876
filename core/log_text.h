// Outside text on its way into a log line.
#pragma once

#include <string>

// The text with every control byte (line breaks and NUL included) turned into
// a blank: a name or message from a peer, a file or a record can then neither
// add log lines of its own nor cut the line it stands in.
std::string LogCleanText(const std::string& text);
// The same for one byte.
inline char LogCleanChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F ? ' ' : c;
}
