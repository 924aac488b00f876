// The settings file: held line by line with its comments, blank lines, order
// and spelling, which every change leaves in place.
#pragma once

#include <string>
#include <utility>
#include <vector>

class IniFile {
public:
    struct Line {
        std::string text;     // as in the file, without its line end
        std::string section;  // the section the line stands in; for a header, the one it opens
        std::string key;      // entries only, trimmed; a line is an entry exactly when this is not empty
        std::string value;    // entries only
        bool isSection = false;
    };

    std::vector<Line> lines;

    void parse(const std::string& text);
    // A missing file is an empty one (true); false when it exists but cannot be read.
    bool load(const std::string& path);
    // Writes text() through path + ".neu", synced, then renamed over path.
    bool save(const std::string& path, std::string& error) const;
    std::string text() const;

    std::string get(const std::string& section, const std::string& key, const std::string& def) const;
    // "1", "true", "ja" / "0", "false", "nein"; anything else gives def.
    bool getBool(const std::string& section, const std::string& key, bool def) const;
    std::vector<std::pair<std::string, std::string>> entries(const std::string& section) const;

    // Changes the first matching entry or inserts a new one. Refuses (returns
    // false, changes nothing) a section, key or value holding a carriage
    // return or line feed, which would otherwise write lines of its own into
    // the file; use IniCleanValue for outside text.
    bool set(const std::string& section, const std::string& key, const std::string& value);
    void remove(const std::string& section, const std::string& key);

    // A stored path made usable: relative values are taken against the
    // settings file's folder.
    static std::string resolvePath(const std::string& settingsPath, const std::string& value);
    // A path in the form to store: relative inside the settings folder, absolute outside.
    static std::string storePath(const std::string& settingsPath, const std::string& path);
};

// Outside text (peer names, addresses, fingerprints) made safe as an INI
// value: line breaks, every other control byte and ";" (the item separator of
// list values) become blanks.
std::string IniCleanValue(const std::string& text);
