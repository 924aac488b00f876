// Playing a screenplay against a test application from a small program of
// its own: the program's main builds its windows and calls RunScreenplay,
// which exits with the player's state (see screenplay_runner.cpp).
#pragma once

#include <functional>
#include <memory>

#include "tests/gui/test_app_support.h"

// The test application of a screenplay run. The main window "Testfenster"
// is made by GuiTestApp; the builder adds widgets, and onCommand lets it
// answer commands (open a dialog on a menu command, ...).
class ScreenplayApp : public GuiTestApp {
public:
    explicit ScreenplayApp(int w = 800, int h = 600) : GuiTestApp(w, h) {}
    std::function<void(ScreenplayApp&, GuiEvent&)> onCommand;
    // An interrupted run ends the program: no user is there to take over.
    void onFrame(AppWindow* window) override;
    void onEvent(AppWindow* window, GuiEvent& event) override;
};

// argv[1]: the screenplay; argv[2], optional: the speed factor. Prepares the
// test environment for the X server the test runs under, makes the
// application with `make`, loads, plays and returns the player's state
// (0 waiting, 1 running, 2 finished, 3 failed, 4 interrupted). A screenplay
// that does not load, or a bad speed, gives 3 with the reason logged.
int RunScreenplay(int argc, char** argv, const std::function<std::unique_ptr<ScreenplayApp>()>& make);
