// The settings file, held line by line so that every change the program makes
// leaves comments, blank lines, order and spelling in place.
#include "core/ini_file.h"

#include "core/durable_file.h"
#include "core/files.h"
#include "core/text.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A lexically normal path without a final separator (except the root itself).
std::string WithoutFinalSeparator(const fs::path& p) {
    std::string s = p.string();
    // The root "/" is one character long and keeps its separator.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// An empty path stands for the current folder, since parent_path() of a bare file name is empty.
// If the current folder cannot be found, the path is only normalised.
fs::path AbsoluteNormal(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p.empty() ? fs::path(".") : p, ec);
    if (ec) abs = p;
    return abs.lexically_normal();
}

}  // namespace

// Replaces the lines held so far. Every line is kept, even one that is neither header nor entry,
// so that text() can write it back.
void IniFile::parse(const std::string& text) {
    lines.clear();
    std::string section;
    size_t pos = 0;
    // A UTF-8 byte order mark would otherwise stick to the first line and hide a header there. It
    // is not stored, so text() does not write it.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        Line line;
        line.text = text.substr(pos, end - pos);
        // Steps over the line feed. A final line without one ends the loop here too, and a text
        // ending in a line feed yields no extra blank line.
        pos = end + 1;
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        const std::string t = TrimSpace(line.text);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = TrimSpace(t.substr(1, t.size() - 2));
            line.isSection = true;
        } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
            // The first "=" splits, so "a=b=c" is key "a" with value "b=c". A line like "=x" has
            // no key and is kept as mere text.
            size_t eq = t.find('=');
            if (eq != std::string::npos) {
                std::string key = TrimSpace(t.substr(0, eq));
                if (!key.empty()) {
                    line.key = key;
                    line.value = TrimSpace(t.substr(eq + 1));
                }
            }
        }
        // Set after the header test, so a header carries the section it opens. set() relies on
        // this to find a section that has no entries yet.
        line.section = section;
        lines.push_back(std::move(line));
    }
}

bool IniFile::load(const std::string& path) {
    lines.clear();
    if (!Utf8FileExists(path)) return true;
    std::unique_ptr<FILE, int (*)(FILE*)> f(Utf8Fopen(path, "rb"), fclose);
    if (!f) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
    // fread returns 0 at the end and on an error alike, so the stream is asked before it is
    // closed. After an error, lines holds only what was read until then.
    bool failed = ferror(f.get()) != 0;
    f.reset();
    parse(text);
    return !failed;
}

bool IniFile::save(const std::string& path, std::string& error) const {
    // Synced before the rename, so grants and blocks survive a power failure.
    switch (DurableWriteFile(path, ".neu", text(), true)) {
    case DurableWriteResult::ok:
        return true;
    case DurableWriteResult::siblingNotCreated:
        error = "Kann " + path + ".neu" + " nicht schreiben";
        return false;
    case DurableWriteResult::notWritten:
        break;
    }
    error = "Kann " + path + " nicht schreiben";
    return false;
}

std::string IniFile::text() const {
    std::string out;
    for (const Line& line : lines) {
        out += line.text;
        out += '\n';
    }
    return out;
}

std::string IniFile::get(const std::string& section, const std::string& key, const std::string& def) const {
    // The first of several equal entries counts, as in set() and remove(). Names are compared byte
    // by byte, so case matters.
    for (const Line& line : lines)
        if (!line.key.empty() && line.section == section && line.key == key) return line.value;
    return def;
}

bool IniFile::getBool(const std::string& section, const std::string& key, bool def) const {
    // A missing entry and an empty value both end at def.
    const std::string v = get(section, key, "");
    if (v == "1" || v == "true" || v == "ja") return true;
    if (v == "0" || v == "false" || v == "nein") return false;
    return def;
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Line& line : lines)
        if (!line.key.empty() && line.section == section) out.emplace_back(line.key, line.value);
    return out;
}

bool IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
    // A line break would write lines of its own (a forged section or grant)
    // into the file; such values are refused, not altered.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    // Index of the section's last line that is not blank. With "[a]", "x=1", "", "[b]", a new key
    // for "a" finds 1 and goes in at 2, before the blank line.
    size_t insertAfter = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (line.section != section) continue;
        if (!line.key.empty() && line.key == key) {
            line.value = value;
            // Both fields change together: get() reads value, while text() writes only text.
            line.text = key + "=" + value;
            return true;
        }
        // Blank lines separate sections: a new key goes before them.
        if (!TrimSpace(line.text).empty()) insertAfter = i;
    }
    Line entry;
    entry.text = key + "=" + value;
    entry.section = section;
    entry.key = key;
    entry.value = value;
    if (insertAfter != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1, std::move(entry));
        return true;
    }
    // The section does not exist yet and goes to the end of the file, set off by one blank line
    // unless the last line is blank already.
    if (!lines.empty() && !TrimSpace(lines.back().text).empty()) {
        Line blank;
        // The blank line belongs to the section before it, just as parse() would assign it.
        blank.section = lines.back().section;
        lines.push_back(std::move(blank));
    }
    Line header;
    header.text = "[" + section + "]";
    header.section = section;
    header.isSection = true;
    lines.push_back(std::move(header));
    lines.push_back(std::move(entry));
    return true;
}

// Takes out only the first match. If the key stands there twice, get() returns the second entry's
// value afterwards.
void IniFile::remove(const std::string& section, const std::string& key) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].key.empty() && lines[i].section == section && lines[i].key == key) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

std::string IniFile::resolvePath(const std::string& settingsPath, const std::string& value) {
    // An empty value stays empty instead of becoming the settings folder itself.
    if (value.empty()) return "";
    fs::path v(value);
    if (v.has_root_directory() || settingsPath.empty()) return v.lexically_normal().string();
    // With settings in "/a/b/s.ini", the value "../kb/" becomes "/a/b/../kb/", then "/a/kb".
    return WithoutFinalSeparator((fs::path(settingsPath).parent_path() / v).lexically_normal());
}

std::string IniFile::storePath(const std::string& settingsPath, const std::string& path) {
    if (path.empty() || settingsPath.empty()) return path;
    // Both sides lose a final separator before they are compared. With settings in "/a/b/s.ini",
    // "/a/b/kb/" is stored as "kb", "/a/b" as "." and "/a/c" as the absolute "/a/c".
    const fs::path base = fs::path(WithoutFinalSeparator(AbsoluteNormal(fs::path(settingsPath).parent_path())));
    const fs::path target = fs::path(WithoutFinalSeparator(AbsoluteNormal(fs::path(path))));
    const fs::path relative = target.lexically_relative(base);
    // Empty when no relative form exists, for instance between an absolute and a relative path.
    if (relative.empty()) return path;
    // Compares the whole first component, so a folder named "..x" still counts as inside.
    if (*relative.begin() == "..") return target.string();
    return relative.string();
}

std::string IniCleanValue(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Where char is signed, the bytes of UTF-8 letters such as umlauts are negative and would
        // pass as control bytes without this cast.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ';') c = ' ';
    }
    return out;
}
