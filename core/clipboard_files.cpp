// Clipboard texts that name files: text/uri-list, the GNOME form and plain
// absolute paths. All or nothing: one entry that is not an existing regular
// file makes the whole text ordinary text.
#include "core/clipboard_files.h"

#include "core/files.h"

namespace {

// Compares ASCII ranges directly, because std::isalpha depends on the locale and is undefined for
// negative char values, as UTF-8 bytes can be.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string> Entries(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The last line needs no line break: its end becomes text.size(), and pos then passes the end
    // and stops the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Lines of a text/uri-list end in CR LF, so the CR goes with the trailing blanks. Lines
        // starting with "#" are comments in that format and are dropped below.
        size_t last = line.find_last_not_of("\r\t ");
        line.erase(last == std::string::npos ? 0 : last + 1);
        size_t first = line.find_first_not_of(" \t");
        line.erase(0, first == std::string::npos ? line.size() : first);
        if (!line.empty() && line[0] != '#') out.push_back(line);
    }
    return out;
}

// The local path of one entry; false for anything that is not one.
bool EntryPath(std::string entry, std::string& path, KbClipboardFileMode mode) {
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
    if (entry.compare(0, 7, "file://") == 0) {
        std::string rest = entry.substr(7);
        if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
        // Anything else here names another host.
        if (rest.empty() || rest[0] != '/') return false;
        std::string decoded;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                decoded += rest[i];
                continue;
            }
            // A missing digit counts as -1, like a wrong one, so a "%" cut off at the end rejects
            // the entry without reading past it. In "%C3" the digits 12 and 3 give the byte 12 *
            // 16 + 3 = 195.
            int hi = i + 1 < rest.size() ? HexDigit(rest[i + 1]) : -1;
            int lo = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            decoded += static_cast<char>(hi << 4 | lo);
            i += 2;
        }
        // 'file:///C:/x' names the drive path 'C:/x'.
        if (decoded.size() > 3 && IsAsciiLetter(decoded[1]) && decoded[2] == ':') decoded.erase(0, 1);
        path = decoded;
        return true;
    }
    if (mode == KbClipboardFileMode::UrisOnly) return false;
    bool absolute =
        (!entry.empty() && entry[0] == '/') ||
        (entry.size() >= 3 && IsAsciiLetter(entry[0]) && entry[1] == ':' && (entry[2] == '/' || entry[2] == '\\')) ||
        entry.compare(0, 2, "\\\\") == 0;
    if (!absolute) return false;
    path = entry;
    return true;
}

}  // namespace

bool KbClipboardFiles(const std::string& text, std::vector<std::string>& paths, KbClipboardFileMode mode) {
    paths.clear();
    const std::vector<std::string> entries = Entries(text);
    if (entries.empty()) return false;
    size_t start = 0;
    if (entries[0] == "x-special/nautilus-clipboard") {
        if (entries.size() < 2) return false;
        // The GNOME form has a marker line, then "copy" or "cut", then the files. Without that
        // action line the files start right after the marker.
        start = entries[1] == "copy" || entries[1] == "cut" ? 2 : 1;
    }
    for (size_t i = start; i < entries.size(); ++i) {
        std::string path;
        // EntryPath must run first, since it fills the path whose size is then asked for; a
        // negative size rejects the entry.
        if (!EntryPath(entries[i], path, mode) || Utf8FileSize(path) < 0) {
            paths.clear();
            return false;
        }
        paths.push_back(path);
    }
    // A marker and action without any file reach this point with no paths, and that is not a file
    // list.
    return !paths.empty();
}
