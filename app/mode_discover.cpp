// The discover mode; this build has none yet.
#include "app/modes.h"

#include <SDL.h>

int RunDiscoverMode(const CommandLine&) {
    SDL_Log("Die Suche im LAN ist in diesem Build noch nicht verfügbar");
    return 1;
}
