// The discover mode: lists the instances on the LAN that offer knowledge
// bases, one tab-separated line each on standard output.
#include "app/modes.h"
#include "net/address.h"
#include "net/discovery.h"

#include <SDL_log.h>

#include <cstdio>

namespace {

// Peers choose these texts: a tab or line break in them must not split or
// add lines of the list.
std::string OneField(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

}  // namespace

int RunDiscoverMode(const CommandLine&) {
    NetDiscoverOptions options;
    options.ports = NetDefaultPorts();
    options.waitMs = 1500;
    std::string error;
    std::vector<NetFound> found = NetDiscover(options, error);
    if (!error.empty()) {
        SDL_Log("Suche im LAN: %s", error.c_str());
        return 1;
    }
    SDL_Log("Suche im LAN: %d Tavri-Instanzen gefunden", static_cast<int>(found.size()));
    for (const NetFound& f : found)
        std::printf("%s\t%s\t%s\t%s\n", f.host().c_str(), OneField(f.computer).c_str(), OneField(f.name).c_str(),
                    OneField(f.fingerprint).c_str());
    std::fflush(stdout);
    return 0;
}
