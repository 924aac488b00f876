// The main window's settings: taking the settings file over at start, saving
// it after every change, the paths derived from it and the display settings.
#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/files.h"
#include "mainwindow/main_window.h"
#include "replication/kb_directory.h"

namespace {

// Uses the error_code overload, so a missing path or a failed lookup counts as no folder instead
// of throwing.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

// settingsPath_ is set first because saveSettings() and the path lookups further down read it.
// Defaults that readDisplaySettings() fills in at the end stay in memory until the next save.
void MainWindow::useSettings(const std::string& path) {
    settingsPath_ = path;
    replication_.log().setPath(ReplicationLog::pathFor(path));
    list_.viewCache().setPath(ViewCache::pathFor(path));
    bool exists = Utf8FileExists(path);
    if (exists && settings_.load(path)) {
        SDL_Log("Einstellungen: %s", path.c_str());
        // A missing Port key is written back at once; a present one stays as it is.
        bool present = false;
        // Looks for the key itself, not its value, so a Port line with an empty value counts as
        // present and is left alone.
        for (const IniFile::Line& line : settings_.lines)
            if (!line.isSection && line.section == "Network" && line.key == "Port") present = true;
        if (!present) {
            settings_.set("Network", "Port", "auto");
            saveSettings();
        }
    } else {
        // Drops whatever a failed load left behind, so that every read below falls back to its
        // default.
        settings_ = IniFile();
        SDL_Log("Einstellungen nicht lesbar: %s", path.c_str());
        if (exists) {
            // The file is there but unreadable: saving would replace what the
            // user has with defaults, so this run never writes it.
            settingsUnreadable_ = true;
            settingsWarning_ = "Einstellungen werden nicht gespeichert: " + path + " ist nicht lesbar";
        } else {
            settingsWarning_ = "Einstellungen werden nicht gespeichert: das aktuelle Verzeichnis ist schreibgeschützt";
        }
    }
    media_.setAttachmentsShown(settings_.getBool("Window", "Attachments", true));
    kbDirectory_ = KbDirectoryFor(settingsPath_, settings_.get("KnowledgeBase", "Folder", ""));

    // Directory= wins when it names an existing folder; otherwise kbDirectory_ stands in. If that
    // is no folder either, fallbackFolder_ keeps its earlier value.
    std::string d = IniFile::resolvePath(settingsPath_, settings_.get("KnowledgeBase", "Directory", ""));
    if (!d.empty() && !IsFolder(d)) SDL_Log("Directory= ist kein Ordner: %s", d.c_str());
    if (d.empty() || !IsFolder(d)) d = kbDirectory_;
    if (IsFolder(d)) fallbackFolder_ = d;

    // Stays false unless the listing offers at least one database: three found but none offered
    // still gives false.
    bool wanted = false;
    if (!kbDirectory_.empty()) {
        KbDirectoryList listing = KbListDirectory(kbDirectory_);
        SDL_Log("Tavri-Verzeichnis: %s (%d Datenbanken, %d übers Netz erlaubt)", kbDirectory_.c_str(),
                static_cast<int>(listing.all.size()), static_cast<int>(listing.offered.size()));
        for (const std::string& message : listing.messages) SDL_Log("Tavri-Verzeichnis: %s", message.c_str());
        wanted = !listing.offered.empty();
    }
    network_.setServedDirectory(kbDirectory_, wanted);
    replication_.setAutoReplication(settings_.getBool("Replication", "Auto", true));
    network_.loadNetGrants();
    readDisplaySettings();
}

// Returns false without touching the file when there is no path or when the file could not be read
// at start. useSettings() and useKnowledgeBase() ignore the result, so the log is where a failed
// write shows.
bool MainWindow::saveSettings() {
    if (settingsPath_.empty()) return false;
    if (settingsUnreadable_) {
        SDL_Log("Einstellungen: nicht gespeichert, %s war nicht lesbar", settingsPath_.c_str());
        return false;
    }
    std::string error;
    if (settings_.save(settingsPath_, error)) return true;
    SDL_Log("Einstellungen: %s", error.c_str());
    return false;
}

// Counterpart of the IniFile::storePath call in useKnowledgeBase(), which writes Last; both work
// relative to the settings file's path.
std::string MainWindow::lastKnowledgeBasePath() const {
    return IniFile::resolvePath(settingsPath_, settings_.get("KnowledgeBase", "Last", ""));
}

std::string MainWindow::identityPath() const {
    return Identity::pathFor(settingsPath_, settings_.get("Identity", "File", ""));
}

// An empty value is treated like a missing key. The default is also put into settings_, so the
// next successful save writes it to the file, where the user can find and edit it.
std::string MainWindow::SettingOrDefault(const std::string& section, const std::string& key, const std::string& def) {
    std::string value = settings_.get(section, key, "");
    if (!value.empty()) return value;
    settings_.set(section, key, def);
    return def;
}

// A value that cannot be used is only logged: its setter is not called, so the pane keeps what it
// had, and the user's text stays in settings_.
void MainWindow::readDisplaySettings() {
    std::string counts = SettingOrDefault("Navigation", "Counts", "both");
    std::string lower = counts;
    // std::tolower is undefined for negative values, hence the cast. The original spelling stays
    // in counts for the log.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "none")
        navigation_.setCountsMode(0);
    else if (lower == "total")
        navigation_.setCountsMode(1);
    else if (lower == "unread")
        navigation_.setCountsMode(2);
    else if (lower == "both")
        navigation_.setCountsMode(3);
    else
        SDL_Log("Einstellungen: [Navigation] Counts=%s unbekannt (none, total, unread, both)", counts.c_str());

    std::string colour = SettingOrDefault("Navigation", "UnreadColor", "#C00000");
    unsigned r = 0, g = 0, b = 0;
    // sscanf alone would let blanks or signs through, so length and digits are checked first.
    // "#C00000" gives 192, 0, 0.
    bool hex = colour.size() == 7 && colour[0] == '#';
    for (size_t i = 1; hex && i < 7; ++i) hex = std::isxdigit(static_cast<unsigned char>(colour[i])) != 0;
    if (hex && std::sscanf(colour.c_str() + 1, "%2x%2x%2x", &r, &g, &b) == 3)
        navigation_.setUnreadColor(SDL_Color{static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b), 255});
    else
        SDL_Log("Einstellungen: [Navigation] UnreadColor=%s ist keine Farbe (#RRGGBB)", colour.c_str());

    // Only the exact text "0" switches these two off; any other value leaves them on.
    list_.setUnreadBold(SettingOrDefault("Documents", "UnreadBold", "1") != "0");
    preview_.setFitImages(SettingOrDefault("Documents", "PreviewFitImage", "1") != "0");

    std::string after = SettingOrDefault("Documents", "PreviewMarksReadAfter", "2");
    // end still at the start means no number was read; text after a number is ignored. "2.5"
    // becomes 2500 ms, 0 is allowed, and -1, 3600 and NaN fail the range test, which also keeps
    // the cast within int.
    char* end = nullptr;
    double seconds = std::strtod(after.c_str(), &end);
    if (end != after.c_str() && seconds >= 0 && seconds < 3600)
        preview_.setMarkReadDelay(static_cast<int>(seconds * 1000));
    else
        SDL_Log("Einstellungen: [Documents] PreviewMarksReadAfter=%s ungültig (Sekunden)", after.c_str());
}
