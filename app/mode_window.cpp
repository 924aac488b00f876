// The window mode; this build has none yet.
#include "app/modes.h"

#include <SDL.h>

int RunWindowMode(const CommandLine&, int, char*[], bool) {
    SDL_Log("Der Fenstermodus ist in diesem Build noch nicht verfügbar");
    return 1;
}
