// The serve mode; this build has none yet.
#include "app/modes.h"

#include <SDL.h>

int RunServeMode(const CommandLine&) {
    SDL_Log("Der Servermodus ist in diesem Build noch nicht verfügbar");
    return 1;
}
