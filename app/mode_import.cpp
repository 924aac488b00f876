// The import mode; this build has none yet.
#include "app/modes.h"

#include <SDL.h>

int RunImportMode(const CommandLine&) {
    SDL_Log("Der Import ist in diesem Build noch nicht verfügbar");
    return 1;
}
