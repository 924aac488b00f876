// The column-width cache "cache.kbc": the widths a user gave the columns of a
// document list, per database, per list and per column layout, in a small
// local file next to the settings. Never replicated; a missing or foreign file
// is an empty cache. Belongs to the GUI thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class ViewCache {
public:
    // "cache.kbc" in the settings file's folder; "" for an empty settings path.
    static std::string pathFor(const std::string& settingsPath);

    // Sets the file and loads it; anything but a valid cache file loads empty
    // (the file stays as it is until the next save).
    void setPath(const std::string& path);

    // The cached widths of a list, only while its layout text is unchanged.
    // out is cleared first in every case.
    bool widths(const std::string& databaseKey, const std::string& viewKey, const std::string& layout,
                std::vector<int>& out) const;

    // Stores the widths and saves the file; false when a key is empty or the
    // file could not be written (the change stays in memory).
    bool setWidths(const std::string& databaseKey, const std::string& viewKey, const std::string& layout,
                   const std::vector<int>& widths);

    // Drops a list's widths and saves; true when there was nothing to forget.
    bool forget(const std::string& databaseKey, const std::string& viewKey);

    // Writes the whole cache through a ".neu" sibling and a rename; true for
    // an empty path (nothing to write).
    bool save();

    std::string path;         // empty: no file, nothing read or written
    nlohmann::json document;  // null before setPath, an object afterwards
};
