// The serve mode: offers the knowledge-base folder on the network without a
// window until SIGINT or SIGTERM.
#include "app/headless_settings.h"
#include "app/log_output.h"
#include "app/modes.h"
#include "app/net_modes.h"
#include "core/identity.h"
#include "core/ini_file.h"
#include "net/address.h"
#include "net/server.h"
#include "replication/kb_directory.h"

#include <SDL_log.h>
#include <SDL_timer.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// Written only by the signal handler, read only by the serve loop.
volatile sig_atomic_t gStopRequested = 0;

// Does nothing but set the flag, because very little may be called from a signal handler. Stopping
// the server and logging are left to the loop's thread.
void OnStopSignal(int) { gStopRequested = 1; }

// The value of "--port" read from its leading characters (text that begins
// with no number reads as 0); false when outside 1 to 65535.
bool PortFromOption(const std::string& text, int& port) {
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would refuse a valid
    // port. "7778x" gives 7778, while "abc" reads as 0 and is refused.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < 1 || v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

}  // namespace

int RunServeMode(const CommandLine& commandLine) {
    std::string settingsPath;
    IniFile settings;
    Identity identity;
    if (!PrepareHeadlessRun(commandLine, settingsPath, settings, identity)) return 1;

    NetServerOptions options;
    // "--port" replaces the settings entry and is strict: an unusable value ends the run with 2.
    // An unusable entry in the settings is only logged and the start goes on.
    if (commandLine.hasOption("port")) {
        int port = 0;
        if (!PortFromOption(commandLine.getOption("port", ""), port)) {
            SDL_Log("--port: ungültiger Port");
            return 2;
        }
        options.ports = {port};
    } else {
        std::string error;
        if (!NetPortsFromSetting(settings.get("Network", "Port", ""), options.ports, error))
            SDL_Log("tavri.ini: %s", error.c_str());
    }
    options.listen = commandLine.getOption("listen", "");
    options.timeoutMs = 30000;
    options.software = AgentName();
    // Both callbacks hold their own copy of the path, so they do not depend on this function's
    // local variable. The folder and the grant are worked out at each call, not fixed here.
    options.folder = [settingsPath] { return ServeFolderFor(settingsPath); };
    options.isGranted = [settingsPath](const NetPeer& peer) { return IsGrantedPeer(settingsPath, peer); };
    options.log = LogNetProgress;
    options.discovery = true;

    NetServer server;
    std::string error;
    if (!server.start(identity, options, error)) {
        SDL_Log("Nicht im Netz angeboten: %s", error.c_str());
        return 1;
    }
    // Asks the same callback the server was given, so the log names the folder by the same rule.
    const std::string folder = options.folder();
    KbDirectoryList listing = KbListDirectory(folder);
    SDL_Log("Im Netz angeboten auf Port %d: %s (%d Datenbanken, %d übers Netz erlaubt)", server.port(), folder.c_str(),
            static_cast<int>(listing.all.size()), static_cast<int>(listing.offered.size()));

    // Installed only once the server runs, so a failed start returns without having changed the
    // signal handling. The loop below looks at the flag between delays, so a stop is noticed after
    // about 200 ms at most.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    while (!gStopRequested) SDL_Delay(200);

    // Runs after the loop in ordinary code, while identity and options are still alive.
    server.stop();
    SDL_Log("Nicht mehr im Netz angeboten");
    return 0;
}
