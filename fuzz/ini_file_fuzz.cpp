// IniFile on any settings text. Lines never hold a line feed; a text in the
// form the program writes (line feeds only, no byte order mark) reads back to
// the same lines and is written back byte for byte; a changed entry reads back
// with its new value; stored paths resolve back to the paths they came from.
#include "core/ini_file.h"
#include "fuzz/fuzz_support.h"

#include <filesystem>

namespace {

bool SameLines(const IniFile& a, const IniFile& b) {
    if (a.lines.size() != b.lines.size()) return false;
    for (size_t i = 0; i < a.lines.size(); ++i) {
        const IniFile::Line& x = a.lines[i];
        const IniFile::Line& y = b.lines[i];
        if (x.text != y.text || x.section != y.section || x.key != y.key || x.value != y.value ||
            x.isSection != y.isSection)
            return false;
    }
    return true;
}

bool Reparses(const std::string& written) {
    return written.compare(0, 3, "\xEF\xBB\xBF") != 0 && written.find("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    IniFile ini;
    ini.parse(text);
    for (const IniFile::Line& line : ini.lines) {
        FuzzRequire(line.text.find('\n') == std::string::npos, "a line holds a line feed");
        FuzzRequire(line.key.empty() || !line.isSection, "a header is also an entry");
    }

    const std::string written = ini.text();
    if (text.find('\r') == std::string::npos && text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        std::string expected = text;
        if (!expected.empty() && expected.back() != '\n') expected += '\n';
        FuzzRequire(written == expected, "an unchanged text is not written back byte for byte");
    }
    if (Reparses(written)) {
        IniFile again;
        again.parse(written);
        FuzzRequire(SameLines(ini, again), "the written text reads to other lines");
    }

    // Change a few entries in place, then add a key to their section: each
    // must read back from the written text with its new value.
    int changes = 0;
    for (size_t i = 0; i < ini.lines.size() && changes < 4; ++i) {
        // A carriage return inside a key or section name read from the file
        // is kept, but set refuses it like a line break.
        if (ini.lines[i].key.empty() || ini.lines[i].key.find('\r') != std::string::npos ||
            ini.lines[i].section.find('\r') != std::string::npos)
            continue;
        const std::string section = ini.lines[i].section;
        const std::string key = ini.lines[i].key;
        const std::string value = "neu " + std::to_string(changes++);
        FuzzRequire(ini.set(section, key, value), "set refused a plain value");
        FuzzRequire(ini.get(section, key, "") == value, "get misses the value just set");
        FuzzRequire(ini.set(section, "fuzz-neu", value), "set refused a new key");
        const std::string changed = ini.text();
        if (!Reparses(changed)) continue;
        IniFile read;
        read.parse(changed);
        FuzzRequire(read.get(section, key, "<fehlt>") == value, "a changed entry does not read back: " + key);
        FuzzRequire(read.get(section, "fuzz-neu", "<fehlt>") == value, "an added entry does not read back");
        ini.remove(section, "fuzz-neu");
    }
    const bool withBreak = ini.set("a\nb", "k", "v") || ini.set("s", "k\r", "v") || ini.set("s", "k", "v\n");
    FuzzRequire(!withBreak, "set took a line break");

    // Stored paths: an absolute path stored next to a settings file resolves
    // to its normal form again.
    const std::string settings = "/home/u/tavri.ini";
    int paths = 0;
    for (const IniFile::Line& line : ini.lines) {
        if (line.key.empty() || line.value.find('\0') != std::string::npos || ++paths > 4) continue;
        IniFile::resolvePath(settings, line.value);
        const std::string path = "/" + line.value;
        std::string normal = std::filesystem::path(path).lexically_normal().string();
        if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        const std::string stored = IniFile::storePath(settings, path);
        FuzzRequire(IniFile::resolvePath(settings, stored) == normal,
                    "stored path " + stored + " does not resolve to " + normal);
    }
    return 0;
}
