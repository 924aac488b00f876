// The column-width cache: loading, lookups, changes and the file write.
#include "kbd/view_cache.h"

#include "core/durable_file.h"
#include "core/files.h"
#include "core/json.h"

#include <cmath>
#include <cstdio>
#include <limits>

using nlohmann::json;

namespace {

// Written by setWidths and demanded by IsCacheDocument; with another text here, existing cache
// files would be taken for foreign ones and ignored.
constexpr const char* kCacheFormat = "Tavri-Cache";

// The "version" of a cache file read as an integer: a fraction is cut off and
// true counts as 1. Any other kind of value makes the file foreign.
bool VersionIsOne(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_unsigned()) return v.get<uint64_t>() == 1;
    if (v.is_number_integer()) return v.get<int64_t>() == 1;
    // 1.9 is cut to 1 and accepted, 2.0 is not.
    if (v.is_number_float()) return std::trunc(v.get<double>()) == 1.0;
    return false;
}

// Checks the top level only. What lies below "databases" may have any shape, which is why the
// lookups test each level again.
bool IsCacheDocument(const json& d) {
    if (!d.is_object()) return false;
    auto format = d.find("format");
    auto version = d.find("version");
    auto databases = d.find("databases");
    return format != d.end() && format->is_string() && *format == kCacheFormat && version != d.end() &&
           VersionIsOne(*version) && databases != d.end() && databases->is_object();
}

// A JSON integer that an int can hold; a wider one is no width either.
bool IntWidth(const json& w, int& out) {
    // Must come before the signed test, which is also true for unsigned numbers:
    // 18446744073709551615 read as int64_t would turn into -1 and pass as a width.
    if (w.is_number_unsigned()) {
        uint64_t u = w.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int>::max())) return false;
        out = int(u);
        return true;
    }
    if (w.is_number_integer()) {
        int64_t i = w.get<int64_t>();
        // Only the range of int is checked, so negative numbers pass. A fraction such as 150.5
        // reaches neither branch and is refused.
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
        out = int(i);
        return true;
    }
    return false;
}

// The member as an object, replacing whatever else stood there.
json& ObjectMember(json& parent, const std::string& key) {
    // The [] operator adds a missing key as null, which the next line turns into an object. It
    // throws on a parent that is neither object nor null, so a chain of calls has to start from an
    // object.
    json& member = parent[key];
    if (!member.is_object()) member = json::object();
    return member;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    FILE* f = Utf8Fopen(path, "rb");
    if (!f) return false;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart. After an
    // error out may hold part of the file.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

// The cache lies beside the settings file: "/home/a/settings.json" gives "/home/a/cache.kbc". A
// bare file name gives a relative path, and an empty one stays empty, which keeps the cache in
// memory only.
std::string ViewCache::pathFor(const std::string& settingsPath) {
    if (settingsPath.empty()) return "";
    size_t slash = settingsPath.find_last_of('/');
    if (slash == std::string::npos) return "cache.kbc";
    return settingsPath.substr(0, slash + 1) + "cache.kbc";
}

void ViewCache::setPath(const std::string& newPath) {
    path = newPath;
    // Emptied before reading, so a missing, unreadable or foreign file leaves an empty cache, not
    // the entries of the previous path. The file itself stays as it is until the next save
    // replaces it.
    document = json::object();
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text)) return;
    json parsed;
    std::string ignored;
    if (JsonParse(text, parsed, ignored) && IsCacheDocument(parsed)) document = std::move(parsed);
}

// True only with at least one width in out; on false out is empty.
bool ViewCache::widths(const std::string& databaseKey, const std::string& viewKey, const std::string& layout,
                       std::vector<int>& out) const {
    out.clear();
    if (!document.is_object()) return false;
    auto databases = document.find("databases");
    if (databases == document.end() || !databases->is_object()) return false;
    auto database = databases->find(databaseKey);
    if (database == databases->end() || !database->is_object()) return false;
    auto views = database->find("views");
    if (views == database->end() || !views->is_object()) return false;
    auto view = views->find(viewKey);
    if (view == views->end() || !view->is_object()) return false;

    auto design = view->find("design");
    const std::string stored = (design != view->end() && design->is_string()) ? design->get<std::string>() : "";
    // Widths belong to the layout they were stored with. Once the caller's layout text differs,
    // the entry counts as absent, though it stays in the cache until setWidths overwrites it or
    // forget removes it.
    if (stored != layout) return false;
    auto list = view->find("widths");
    if (list == view->end() || !list->is_array()) return false;
    for (const json& w : *list) {
        int width = 0;
        // One bad entry discards the whole list: [100, 150.5, 90] gives no widths rather than two
        // that would no longer match their columns.
        if (!IntWidth(w, width)) {
            out.clear();
            return false;
        }
        out.push_back(width);
    }
    return !out.empty();
}

// False means either an empty key, with nothing changed, or a failed write; in the second case the
// new widths are already in memory and widths() returns them.
bool ViewCache::setWidths(const std::string& databaseKey, const std::string& viewKey, const std::string& layout,
                          const std::vector<int>& widths) {
    if (databaseKey.empty() || viewKey.empty()) return false;
    if (!document.is_object()) document = json::object();
    // Set on each change because the document may have started out empty; without both members
    // setPath would reject the file at the next start.
    document["format"] = kCacheFormat;
    document["version"] = 1;
    // Works from the innermost call outwards along databases, database key, views, view key.
    // Missing levels are created and non-objects replaced, while the entries of other databases
    // and views stay.
    json& view =
        ObjectMember(ObjectMember(ObjectMember(ObjectMember(document, "databases"), databaseKey), "views"), viewKey);
    view["design"] = layout;
    view["widths"] = widths;
    return save();
}

// When there is no entry for the database, there is nothing to forget: that counts as success and
// writes no file.
bool ViewCache::forget(const std::string& databaseKey, const std::string& viewKey) {
    if (!document.is_object()) return true;
    auto databases = document.find("databases");
    if (databases == document.end() || !databases->is_object()) return true;
    auto database = databases->find(databaseKey);
    if (database == databases->end()) return true;
    if (database->is_object()) {
        auto views = database->find("views");
        // Erasing an absent key does nothing, and the save below still runs.
        if (views != database->end() && views->is_object()) views->erase(viewKey);
    }
    return save();
}

bool ViewCache::save() {
    // Without a path the cache works in memory alone, and callers see success.
    if (path.empty()) return true;
    // Through a ".neu" sibling and a rename: the file is the old one or the
    // new one, never half written.
    return DurableWriteFile(path, ".neu", JsonDump(document, 1) + "\n", false) == DurableWriteResult::ok;
}
