// File dialog places: user-directories file, password entry, media roots.
#include "controls/file_places.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/translation.h"

namespace fs = std::filesystem;

namespace {

// Collects the folders a file dialog offers as shortcuts and tells which of them holds a given
// folder. GuiFileDialogPlaces gathers candidates from the environment, the user-directories file
// and the media roots. They all go through AddFilePlace, which drops missing folders and repeated
// paths, so the order of the calls decides both the listing order and which label a shared path
// keeps. The media roots come from one function object shared by the whole process, and an empty
// one selects the built-in roots. GuiFilePlaceOf works on the finished list by comparing path
// components and does not touch the disk.
std::function<std::vector<std::string>(const std::string&)>& MediaRootsProvider() {
    static std::function<std::vector<std::string>(const std::string&)> provider;
    return provider;
}

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// USER wins over the password entry. When neither gives a name the result is empty, and
// GuiDefaultMediaRoots then offers only /mnt instead of building paths with a missing last part.
std::string CurrentUserName() {
    std::string user = EnvValue("USER");
    if (!user.empty()) return user;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) return entry->pw_name;
    return {};
}

struct UserFolder {
    const char* key;
    const char* fallback;
    const char* label;
};

constexpr UserFolder UserFolders[] = {
    {"DESKTOP", "Desktop", "Desktop"},
    {"DOCUMENTS", "Documents", "Documents"},
    {"PICTURES", "Pictures", "Pictures"},
    {"DOWNLOAD", "Downloads", "Downloads"},
};

// The folder the user-directories file names for key, or the fallback under
// home. The file is read as the desktop writes it: the first line with the
// key counts, one pair of quotes and a leading $HOME are all that is undone.
std::string UserFolderPath(const std::string& home, const UserFolder& folder) {
    std::string config = EnvValue("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    const std::string prefix = std::string("XDG_") + folder.key + "_DIR=";
    std::string value;
    bool found = false;
    std::ifstream in(config + "/user-dirs.dirs");
    // A file that cannot be opened skips the loop and leaves found false, so the fallback is used.
    // The key must start in the first column, so commented or indented lines do not match.
    for (std::string line; in && std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            value = line.substr(prefix.size());
            found = true;
            break;
        }
    }
    if (found) {
        // Quotes go first because $HOME is only recognised at the start of the value. With home
        // /home/u, the value "$HOME/Desk" in quotes becomes $HOME/Desk and then /home/u/Desk. The
        // size test keeps a lone quote from counting as a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // An entry that points at the home folder itself would only repeat the Home place, so the
        // fallback name is tried instead.
        if (value == home || value == home + "/") found = false;
    }
    return found ? value : home + "/" + folder.fallback;
}

void AddMedia(std::vector<GuiFilePlace>& places, const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
            // An error while stepping ends this root; the names so far still count.
        }
    }
    // Directory iteration has no defined order; sorting by byte value keeps the listing stable,
    // with capitals before small letters. Plain files among the names are dropped later by
    // AddFilePlace.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) AddFilePlace(places, name, root + "/" + name);
}

}  // namespace

std::vector<std::string> GuiDefaultMediaRoots(const std::string& user) {
    if (user.empty()) return {"/mnt"};
    return {"/media/" + user, "/run/media/" + user, "/mnt"};
}

void GuiSetMediaRootsProvider(std::function<std::vector<std::string>(const std::string& user)> provider) {
    MediaRootsProvider() = std::move(provider);
}

void AddFilePlace(std::vector<GuiFilePlace>& places, const std::string& label, const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    // status follows symbolic links, so a link to a folder counts as one. The error code keeps an
    // unreadable path from throwing; it is simply left out.
    if (!fs::is_directory(fs::status(path, ec)) || ec) return;
    for (const GuiFilePlace& place : places)
        if (place.path == path) return;
    places.push_back({label, path});
}

std::vector<GuiFilePlace> GuiFileDialogPlaces() {
    std::vector<GuiFilePlace> places;
    const std::string home = EnvValue("HOME");
    if (!home.empty()) {
        AddFilePlace(places, GuiTr("Home"), home);
        for (const UserFolder& folder : UserFolders)
            AddFilePlace(places, GuiTr(folder.label), UserFolderPath(home, folder));
    }
    AddFilePlace(places, GuiTr("File System"), "/");
    const std::string user = CurrentUserName();
    const auto& provider = MediaRootsProvider();
    for (const std::string& root : provider ? provider(user) : GuiDefaultMediaRoots(user)) AddMedia(places, root);
    return places;
}

int GuiFilePlaceOf(const std::vector<GuiFilePlace>& places, const std::string& dir) {
    const fs::path target = fs::path(dir).lexically_normal();
    const std::vector<fs::path> targetParts(target.begin(), target.end());
    int best = -1;
    size_t bestScore = 0;
    for (size_t i = 0; i < places.size(); ++i) {
        const fs::path p = fs::path(places[i].path).lexically_normal();
        size_t matched = 0;
        bool contains = true;
        for (const fs::path& part : p) {
            // A trailing slash yields an empty last component, which must not count as a mismatch.
            if (part.empty()) continue;
            if (matched >= targetParts.size() || part != targetParts[matched]) {
                contains = false;
                break;
            }
            ++matched;
        }
        // For /home/u/Documents/a, the place / scores 1, /home/u scores 3 and /home/u/Documents
        // scores 4 and wins. Whole components are compared, so /mnt/usb does not contain
        // /mnt/usb2. An empty path matches nothing and is refused by the test for matched > 0.
        if (contains && matched > 0 && (best < 0 || matched > bestScore)) {
            best = static_cast<int>(i);
            bestScore = matched;
        }
    }
    return best;
}
