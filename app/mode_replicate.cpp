// The replicate mode; this build has none yet.
#include "app/modes.h"

#include <SDL.h>

int RunReplicateMode(const CommandLine&) {
    SDL_Log("Replikation ohne Fenster ist in diesem Build noch nicht verfügbar");
    return 1;
}
