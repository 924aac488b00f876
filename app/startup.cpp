// Start-up and mode dispatch.
#include "app/startup.h"

#include "app/log_output.h"
#include "app/modes.h"
#include "app/self_test.h"
#include "app/start_directory.h"
#include "core/version.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

// Takes the process from its arguments to the exit code of a single mode. TavriMain prepares what
// the modes share, namely the start directory and the log output, has the libraries checked, and
// hands over to the mode that ChooseStartMode picks. A call for help or a failed check ends the
// run before any mode starts. The usage text repeats switches, defaults and exit codes that are
// implemented elsewhere, so it has to be changed along with them.
const char* const kUsageText =
    "Usage: tavri [file.kb] --log <logfile> --testmode --window-size <WxH|fullscreen>\n"
    "             --demo <screenplay> --demo-speed <factor> --settings <file.ini>\n"
    "             --id <file.id>\n"
    "       tavri --replicate <file.kb> [<other.kb>]\n"
    "       tavri --import <manifest.json> <new.kb>\n"
    "       tavri --replicate tavri://<host>[:<port>]\n"
    "       tavri --serve [--port <n>] [--listen <address>]\n"
    "       tavri --discover\n"
    "  file.kb     opens this knowledge base (else the one opened last)\n"
    "  --settings  settings file (default: tavri.ini in the current directory,\n"
    "              created there if missing; screenplays use none unless given)\n"
    "  --id        identity file (created if missing; default: default.id\n"
    "              next to the settings, screenplays: a new one in memory)\n"
    "  --replicate replicates file.kb with other.kb (or all its partners)\n"
    "              without a window: 0 = done, 1 = failed, 2 = invalid call;\n"
    "              tavri://host replicates the Tavri folder with that computer\n"
    "  --serve     offers the Tavri folder on the network ([Network] Port=,\n"
    "              default auto: 7777, if taken 7778, then 7779)\n"
    "              until Ctrl+C; only identities in [NetGrants] may connect\n"
    "  --import    creates new.kb from an import manifest (see doc/import.md),\n"
    "              signed with the identity; never overwrites\n"
    "  --discover  lists Tavri instances in the LAN that offer on the network\n"
    "              (host, computer, identity, fingerprint; UDP broadcast)\n"
    "  --testmode  plays demo/rundgang.demo (or --demo) and exits:\n"
    "              0 = played to the end, 1 = failed, 2 = invalid call\n";

namespace {

// "--replicate a.kb" arrives as an option with a value, a bare "--serve" as a flag; asking for one
// kind alone would miss the other.
bool Given(const CommandLine& commandLine, const char* name) {
    return commandLine.hasFlag(name) || commandLine.hasOption(name);
}

}  // namespace

// The order of these tests decides, not the order on the command line: "--serve --discover" lists
// instances and does not serve.
StartMode ChooseStartMode(const CommandLine& commandLine) {
    if (Given(commandLine, "replicate")) return StartMode::Replicate;
    if (Given(commandLine, "import")) return StartMode::Import;
    if (Given(commandLine, "discover")) return StartMode::Discover;
    if (Given(commandLine, "serve")) return StartMode::Serve;
    return StartMode::Window;
}

int TavriMain(int argc, char* argv[]) { return TavriMain(argc, argv, LibrarySelfTest); }

int TavriMain(int argc, char* argv[], LibraryCheck libraryCheck) {
    // The order is fixed: the modes rely on the start directory being taken
    // before anything can change directory, and on the log being redirected
    // before the first message.
    const CommandLine commandLine(argc, argv);

    // With the error code, current_path does not throw, so a deleted or unreadable working
    // directory does not stop the start.
    std::error_code ec;
    gStartDirectory = std::filesystem::current_path(ec);
    if (ec) gStartDirectory.clear();

    // Only the flag asks for help; "--help word" is an option and means nothing.
    if (commandLine.hasFlag("help")) {
        // Printed straight to stdout and ahead of the log and the library check, so help still
        // works when a library is broken, and no log file is involved.
        fputs(kUsageText, stdout);
        return 0;
    }

    // Counts as a flag only: in "--testmode file.kb" the word turns it into an option and this
    // stays false. The value is handed to the window mode alone.
    bool testMode = commandLine.hasFlag("testmode");

    // Before the first message: no message goes out through SDL's own
    // output function, which writes the text as it is.
    SDL_LogSetOutputFunction(PlainLogOutput, nullptr);
    std::string logPath = commandLine.getOption("log", "");
    if (!logPath.empty()) RedirectLogTo(logPath);

    SDL_Log("%s, Build %s", kTavriVersion, kTavriBuild);

    std::string error;
    // Runs once the log is in place, so the reason for a failure reaches the log file, and before
    // any mode can open a knowledge base with a library that gives wrong results.
    if (!libraryCheck(error)) {
        SDL_Log("Bibliotheken: %s", error.c_str());
        return 1;
    }
    SDL_Log("%s", LibraryVersions().c_str());

    // There is no default branch: a new StartMode without a case here would fall out of the switch
    // and open the window.
    switch (ChooseStartMode(commandLine)) {
    case StartMode::Replicate:
        return RunReplicateMode(commandLine);
    case StartMode::Import:
        return RunImportMode(commandLine);
    case StartMode::Discover:
        return RunDiscoverMode(commandLine);
    case StartMode::Serve:
        return RunServeMode(commandLine);
    case StartMode::Window:
        break;
    }
    return RunWindowMode(commandLine, argc, argv, testMode);
}
