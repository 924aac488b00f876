// A main window driven by real input under the test's X server: the frame
// loop paced as run() paces it while an X command (xdotool) runs, and a
// window given the X server's keyboard focus. Header-only; the test links
// libX11.
#pragma once

#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/wait.h>

#include <string>

#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/x_command_support.h"

// Passes of the frame loop until the command has ended; it must end well.
inline void RunWhile(RecordingMainWindow& window, pid_t child) {
    ASSERT_GT(child, 0);
    for (;;) {
        Uint32 start = SDL_GetTicks();
        window.runPass();
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            return;
        }
        Uint32 spent = SDL_GetTicks() - start;
        if (spent < 16) SDL_Delay(16 - spent);
    }
}

// RunWhile, and then the window has taken all the input the command made:
// the command's requests were handled before it closed its display, and a
// round trip on SDL's connection brings every event sent before it.
inline void RunUntilTaken(RecordingMainWindow& window, pid_t child) {
    RunWhile(window, child);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (MainAppWindow && SDL_GetWindowWMInfo(MainAppWindow->window, &info) && info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);
    window.runPass();
}

// Gives an application window the keyboard focus of the X server.
inline void FocusOnX(RecordingMainWindow& window, AppWindow* target) {
    for (int i = 0; i < 5; ++i) window.runPass();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(target->window, &info));
    RunWhile(window, StartXCommand({"xdotool", "windowfocus", "--sync", std::to_string(info.info.x11.window)}));
    for (int i = 0; i < 500 && SDL_GetKeyboardFocus() != target->window; ++i) {
        window.runPass();
        SDL_Delay(4);
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), target->window);
}
