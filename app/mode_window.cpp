// The window mode: resolves the knowledge-base argument, the screenplay and
// the other path options, moves into the program's folder, runs the main
// window and turns the end of the run into the exit code.
#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "app/headless_settings.h"
#include "app/modes.h"
#include "core/files.h"
#include "gui/toolkit_error.h"
#include "core/uuid.h"
#include "gui/demo_runner.h"
#include "mainwindow/main_window.h"
#include "replication/import_manifest.h"

namespace {

std::string ExecutableFolder() {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    return target.parent_path().string();
}

// The tour beside the program, or in the source tree above the build folder
// (the program lies in build/<type>/app there).
std::string FindTour(const std::string& exeFolder) {
    namespace fs = std::filesystem;
    for (const fs::path& candidate :
         {fs::path(exeFolder) / "demo" / "rundgang.demo", fs::path(exeFolder) / ".." / ".." / "demo" / "rundgang.demo",
          fs::path(exeFolder) / ".." / ".." / ".." / "demo" / "rundgang.demo"}) {
        std::string path = candidate.lexically_normal().string();
        if (Utf8IsRegularFile(path)) return path;
    }
    return "";
}

// The tour browses the sample knowledge base: it is made from the manifest
// beside the tour into the folder the Open dialog lists, signed by the
// window's identity. One already there is kept.
void ImportTourSample(const std::string& tour, MainWindow& window) {
    namespace fs = std::filesystem;
    std::string manifest = (fs::path(tour).parent_path() / "beispiel" / "manifest.json").string();
    std::string folder = window.newKbDirectory();
    std::string target = (fs::path(folder) / "Beispiel.kb").string();
    if (Utf8FileExists(target)) return;
    Utf8CreateDirectories(folder);
    KbImportResult result;
    std::string err;
    if (KbImportManifest(manifest, target, window.identity(), result, err, nullptr))
        SDL_Log("Beispiel-Datenbank angelegt: %s", target.c_str());
    else
        SDL_Log("Beispiel-Datenbank nicht angelegt: %s", err.c_str());
}

// The tour inserts a picture and an attachment from beside it: copies of
// the sample's files wait in the folder where the file dialogs start.
void PlaceTourFiles(const std::string& tour, const std::string& scratchFolder) {
    namespace fs = std::filesystem;
    if (scratchFolder.empty()) return;
    const fs::path sample = fs::path(tour).parent_path() / "beispiel";
    for (const char* name : {"bild.png", "manifest.json"}) {
        std::error_code ec;
        fs::copy_file(sample / name, fs::path(scratchFolder) / name, ec);
        if (ec) SDL_Log("Datei für den Rundgang nicht bereitgelegt: %s (%s)", name, ec.message().c_str());
    }
}

// The screenplay's temporary folder, removed with everything in it when the
// run ends, whichever way (an exception included); errors are ignored.
struct DemoFolder {
    std::string path;
    ~DemoFolder() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

int RunWindow(const CommandLine& commandLine, int argc, char* argv[], bool testMode) {
    std::string exeFolder = ExecutableFolder();

    std::string screenplay;
    if (commandLine.hasOption("demo")) {
        screenplay = AbsolutePath(commandLine.getOption("demo", ""));
    } else if (testMode) {
        screenplay = FindTour(exeFolder);
        if (screenplay.empty()) {
            SDL_Log("--testmode: demo/rundgang.demo nicht gefunden (neben %s)", exeFolder.c_str());
            return 2;
        }
    }

    const std::vector<std::string>& arguments = commandLine.getArguments();
    if (arguments.size() > 1) {
        SDL_Log("Unbekanntes Argument \"%s\"", arguments[1].c_str());
        return 2;
    }
    std::string kbFile;
    if (arguments.size() == 1) {
        kbFile = AbsolutePath(arguments[0]);
        if (!Utf8FileExists(kbFile)) {
            SDL_Log("Datenbank nicht gefunden: \"%s\"", arguments[0].c_str());
            return 2;
        }
    }

    // Every path the caller gave names a file in the caller's folder: made
    // absolute before the change into the program's folder. The defaults
    // (the settings in the start folder, the identity beside the settings)
    // do not depend on it.
    const std::string givenSettings = SettingsPath(commandLine);
    const std::string givenIdentity = AbsolutePath(commandLine.getOption("id", ""));

    if (!exeFolder.empty() && chdir(exeFolder.c_str()) != 0)
        SDL_Log("Kann nicht nach %s wechseln: %s", exeFolder.c_str(), std::strerror(errno));
    if (testMode) SDL_Log("Testmodus: Drehbuch %s", screenplay.c_str());

    // The player outlives the window: the engine's teardown reaches it.
    DemoFolder demoFolder;
    std::unique_ptr<GuiDemoRunner> player;
    std::unique_ptr<MainWindow> window;
    try {
        try {
            window = std::make_unique<MainWindow>();
        } catch (const GuiEngine::Error& error) {
            SDL_Log("Fenster nicht möglich: Fehler %d (%s)", error.code, SDL_GetError());
            return 1;
        } catch (const std::runtime_error& error) {
            SDL_Log("Fenster nicht möglich: %s", error.what());
            return 1;
        }
        if (!window->takeCommandLineOptions(argc, argv)) return 2;

        player = std::make_unique<GuiDemoRunner>(window.get());
        if (!screenplay.empty()) {
            if (!player->load(screenplay)) {
                SDL_Log("%s", player->errorText.c_str());
                return 2;
            }
            if (commandLine.hasOption("demo-speed") || commandLine.hasFlag("demo-speed")) {
                double factor = std::strtod(commandLine.getOption("demo-speed", "").c_str(), nullptr);
                if (!(factor > 0)) {
                    SDL_Log("--demo-speed braucht einen positiven Faktor");
                    return 2;
                }
                player->speed = factor;
            }
            window->player = player.get();

            std::string folder =
                (std::filesystem::temp_directory_path() / ("tavri-demo-" + Uuid::generate().toString())).string();
            if (Utf8CreateDirectories(folder)) demoFolder.path = folder;
            window->playScreenplay(demoFolder.path);
        }

        std::string settingsPath;
        if (commandLine.hasOption("settings") || screenplay.empty()) settingsPath = givenSettings;
        EnsureSettingsFile(settingsPath);
        if (!settingsPath.empty()) window->useSettings(settingsPath);

        if (commandLine.hasOption("id"))
            window->loadIdentity(givenIdentity);
        else
            window->loadIdentity(window->identityPath());
        if (testMode && !commandLine.hasOption("demo")) {
            ImportTourSample(screenplay, *window);
            PlaceTourFiles(screenplay, demoFolder.path);
        }
        window->startWith(kbFile, kbFile.empty() && !settingsPath.empty());
        window->run();
    } catch (const quenta::Error& error) {
        SDL_Log("Fehler: %s", error.getErrorMsg().c_str());
        return 1;
    }
    window.reset();

    if (player->state == GuiDemoRunner::State::Failed) return 1;
    if (!testMode) return 0;
    if (player->state == GuiDemoRunner::State::Finished) {
        SDL_Log("Testmodus: %s", "bestanden");
        return 0;
    }
    SDL_Log("Testmodus: %s", "nicht zu Ende gespielt");
    return 1;
}

}  // namespace

int EndOnOutOfMemory(const std::function<int()>& run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        SDL_Log("Nicht genug Arbeitsspeicher: Tavri wird beendet");
        return 1;
    }
}

int RunWindowMode(const CommandLine& commandLine, int argc, char* argv[], bool testMode) {
    // Memory may run out anywhere in the window (a knowledge base or a
    // screenplay from elsewhere can ask for much). The window and the player
    // are gone by the time the exception leaves RunWindow.
    return EndOnOutOfMemory([&] { return RunWindow(commandLine, argc, argv, testMode); });
}
