// A main window for tests: records the application commands it runs and
// offers the event helpers of the toolkit tests.
#pragma once

#include <SDL.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/invariant.h"
#include "mainwindow/main_window.h"
#include "tests/gui/test_app_support.h"

class RecordingMainWindow : public MainWindow {
public:
    // The window's invariants are checked after every list fill of a test.
    RecordingMainWindow() { gCoreCheckInvariants = true; }
    // The worker and the server's threads call the window back until they
    // are stopped: they end while the window is still whole, before the
    // destructors below this one change it under them.
    ~RecordingMainWindow() override;

    std::vector<unsigned short> ran;
    // The answers of the dialogs that closed, in order; the dialogs
    // themselves are gone by then.
    std::vector<int> answers;
    bool passThrough = true;
    // Called after every frame call (RunLoopUntil).
    std::function<void()> afterFrame;

    void onFrame(AppWindow* window) override {
        MainWindow::onFrame(window);
        if (afterFrame) afterFrame();
    }

    void onEvent(AppWindow* window, GuiEvent& event) override {
        if (event.kind == GuiEventKind::Command && event.command == DialogClosedCommand) answers.push_back(event.value);
        MainWindow::onEvent(window, event);
    }

    void handleCommand(AppWindow* window, unsigned short id) override {
        ran.push_back(id);
        if (passThrough) MainWindow::handleCommand(window, id);
    }
    unsigned int mainId() const { return MainAppWindow->windowId; }
    void send(const SDL_Event& event) {
        syntheticEvents.push_back(event);
        runPass();
    }
    // Passes of the frame loop until the worker is done (a writable open
    // starts the purge of old versions there); false when it still runs
    // after a long guard that only keeps a hang from holding the run.
    bool runUntilTheWorkerIsDone();
    // Runs passes until nothing is queued.
    void drain() {
        for (int guard = 0; guard < 1000 && !stopped; ++guard) {
            SDL_PumpEvents();
            if (syntheticEvents.empty() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) break;
            runPass();
        }
    }
};

// A folder of its own under the test's temporary folder.
std::string FreshFolder(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Every log line the program writes while it lives.
class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    // Read directly only while no other thread logs; the queries below lock.
    std::vector<std::string> lines;
    // A line that is exactly text.
    bool has(const std::string& text) const;
    // A line that holds text somewhere.
    bool contains(const std::string& text) const;
    // Lines starting with prefix, in order.
    std::vector<std::string> starting(const std::string& prefix) const;

private:
    static void collect(void* data, int category, SDL_LogPriority priority, const char* message);
    // The network server's and the worker's threads log too.
    mutable std::mutex mutex_;
    SDL_LogOutputFunction previous_ = nullptr;
    void* previousData_ = nullptr;
};
