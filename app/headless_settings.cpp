// The settings file and the identity of the headless modes.
#include "app/headless_settings.h"

#include "app/start_directory.h"
#include "core/blocked_identities.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/ini_file.h"
#include "core/log_text.h"
#include "core/uuid.h"

#include <SDL_log.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// EnsureSettingsFile runs this through IniFile::parse before saving, so it has to stay valid INI
// text: comment lines start with a semicolon and each key stands under its section.
const char kDefaultSettings[] =
    "; Tavri-Einstellungen, beim ersten Start hier angelegt.\n"
    "; Folder: Tavri-Verzeichnis (Replikation übers Netz), . = dieser Ordner.\n"
    "[KnowledgeBase]\n"
    "Folder=.\n"
    "; Port: auto = 7777, belegt 7778, dann 7779; oder eine feste Nummer.\n"
    "[Network]\n"
    "Port=auto\n";

}  // namespace

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return absolute.string();
}

std::string SettingsPath(const CommandLine& commandLine) {
    // An empty value stays empty through AbsolutePath, so it means no settings file and does not
    // fall back to the start directory. A bare "--settings" is a flag, not an option, and does
    // take the fallback below.
    if (commandLine.hasOption("settings")) return AbsolutePath(commandLine.getOption("settings", ""));
    if (!gStartDirectory.empty()) return (gStartDirectory / "tavri.ini").string();
    return "";
}

void EnsureSettingsFile(const std::string& settingsPath) {
    // An existing file is left untouched, so the user's edits survive every later start.
    if (settingsPath.empty() || Utf8FileExists(settingsPath)) return;
    std::string folder = std::filesystem::path(settingsPath).parent_path().string();
    // Writing the settings through their sibling would fail in the same way,
    // but a probe tells an unwritable folder apart from a failed save.
    std::string probe;
    // Opening with "wb" would empty a file that already had the probe's name, hence a random one.
    // If generating it throws, a fixed name keeps the check going instead of ending the run.
    try {
        probe = (std::filesystem::path(folder) / (".tavri-" + Uuid::generate().toString())).string();
    } catch (const std::exception&) {
        probe = (std::filesystem::path(folder) / ".tavri-probe").string();
    }
    // Being able to open the file is the whole test; nothing is written to it, and it is removed
    // again before the settings are saved.
    FILE* f = Utf8Fopen(probe, "wb");
    if (!f) {
        SDL_Log("Verzeichnis nicht beschreibbar, Einstellungen werden nicht gespeichert: %s", folder.c_str());
        return;
    }
    fclose(f);
    Utf8Remove(probe);
    IniFile settings;
    settings.parse(kDefaultSettings);
    std::string err;
    if (settings.save(settingsPath, err))
        SDL_Log("Einstellungen angelegt: %s", settingsPath.c_str());
    else
        SDL_Log("Einstellungen nicht angelegt: %s", err.c_str());
}

bool LoadHeadlessIdentity(const CommandLine& commandLine, const std::string& settingsPath, const IniFile& settings,
                          Identity& identity) {
    // "--id" wins over the settings, and its relative path counts from the current directory.
    // Otherwise Identity::pathFor decides from the settings path and the "File" entry, which is
    // passed as empty when unset.
    std::string path = commandLine.hasOption("id")
                           ? AbsolutePath(commandLine.getOption("id", ""))
                           : Identity::pathFor(settingsPath, settings.get("Identity", "File", ""));
    if (path.empty()) {
        SDL_Log("ID nicht geladen: %s", "kein Benutzerordner");
        return false;
    }
    bool created = false;
    std::string err;
    bool tightened = false;
    // A missing file is not an error here: it is created, and the created flag only selects the
    // word in the log line below.
    if (!Identity::loadOrCreate(path, Identity::systemUserName(), identity, created, err, &tightened)) {
        SDL_Log("ID nicht geladen: %s", err.c_str());
        return false;
    }
    if (tightened) SDL_Log("ID-Datei war für andere lesbar, jetzt nur noch für den Besitzer: %s", path.c_str());
    SDL_Log("ID %s: %s (%s)", created ? "angelegt" : "geladen", LogCleanText(identity.name).c_str(),
            Identity::fingerprint(identity.public_key).c_str());
    // The load can succeed and still leave no private key, which is how a password-protected
    // identity shows. It is refused here, before any mode tries to sign or connect with it.
    if (identity.private_key.empty()) {
        SDL_Log("Die ID ist mit einem Passwort geschützt; ohne Fenster keine Abfrage");
        return false;
    }
    // Reached only with a usable identity. Import, replicate and serve go on only after true, so
    // the block list is in place before they open a database or start a server.
    KbSetBlockedIdentities(KbBlockedFromIni(settings));
    return true;
}

bool PrepareHeadlessRun(const CommandLine& commandLine, std::string& settingsPath, IniFile& settings,
                        Identity& identity) {
    settingsPath = SettingsPath(commandLine);
    EnsureSettingsFile(settingsPath);
    // Loading comes after EnsureSettingsFile so that a first run already reads the defaults just
    // written. If they could not be written, the callers' fallback values in settings.get apply.
    if (!settingsPath.empty()) settings.load(settingsPath);
    return LoadHeadlessIdentity(commandLine, settingsPath, settings, identity);
}
