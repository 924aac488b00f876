// How a window benchmark gets its display: the X server named by DISPLAY
// (GL under Xvfb), else SDL's dummy driver with the software renderer; and
// the fonts, which are found relative to the working directory.
#pragma once

#include <unistd.h>

#include <cstdlib>

inline void BenchChooseVideoDriver() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!std::getenv("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
    if (access("data/fonts/Vera.ttf", R_OK) != 0 && chdir(TAVRI_SOURCE_DIR) != 0) std::abort();
}
