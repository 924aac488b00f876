// The desktop's opener replaced for tests by a shell that writes each
// address it is given as a line of a file and ends well, and the wait for
// every opener the window started. Header-only.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/main_window_test_access.h"

// The address is the shell's $1, never part of its script.
inline std::vector<std::string> RecordingOpener(const std::string& file) {
    return {"sh", "-c", "printf '%s\\n' \"$1\" >> \"$0\"", file};
}

// Passes of the window until each opener it started has ended and been
// reaped; the guard only keeps a hang from holding the run.
inline bool WaitForOpeners(RecordingMainWindow& window) {
    const Uint32 start = SDL_GetTicks();
    while (MainWindowTestAccess::desktopOpening(window).running()) {
        if (SDL_GetTicks() - start > 60000) return false;
        window.runPass();
        SDL_Delay(2);
    }
    return true;
}

// The lines the recording opener wrote.
inline std::vector<std::string> OpenedAddresses(const std::string& file) {
    std::vector<std::string> lines;
    std::string text = ReadFile(file), line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}
