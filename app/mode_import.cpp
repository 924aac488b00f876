// The import mode: a new knowledge base from an import manifest.
#include "app/headless_settings.h"
#include "app/log_output.h"
#include "app/modes.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/ini_file.h"
#include "replication/import_manifest.h"

#include <SDL_log.h>

int RunImportMode(const CommandLine& commandLine) {
    std::string manifest = commandLine.getOption("import", "");
    // In "--import m.json neu.kb" the manifest is the option's value and neu.kb the single
    // positional word. A bare "--import" at the end is a flag, leaves manifest empty and ends
    // here.
    if (manifest.empty() || commandLine.getArguments().size() != 1) {
        SDL_Log("Aufruf: tavri --import MANIFEST.json NEUE.kb");
        return 2;
    }
    std::string manifestPath = AbsolutePath(manifest);
    std::string newPath = AbsolutePath(commandLine.getArguments()[0]);
    // Checked before PrepareHeadlessRun, so a mistyped call returns 2 without creating a settings
    // file or an identity.
    if (!Utf8FileExists(manifestPath)) {
        SDL_Log("Manifest nicht gefunden: \"%s\"", manifestPath.c_str());
        return 2;
    }
    std::string settingsPath;
    IniFile settings;
    Identity identity;
    // From here on failures return 1: the call was valid, but the run did not succeed.
    if (!PrepareHeadlessRun(commandLine, settingsPath, settings, identity)) return 1;

    KbImportResult result;
    std::string err;
    if (!KbImportManifest(manifestPath, newPath, identity, result, err, LogImportProgress)) {
        SDL_Log("Import fehlgeschlagen: %s", err.c_str());
        return 1;
    }
    SDL_Log("Importiert: %d Dokumente, %d Bilder und Anhänge (%lld Byte), %d Ordner -> %s", result.documents,
            result.blobs, static_cast<long long>(result.bytes), result.folders, newPath.c_str());
    return 0;
}
