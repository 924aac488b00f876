// A main window over a folder of its own for the opening and identity tests:
// settings with the knowledge-base folder "kbs", an identity file, the log
// lines of the run, and helpers that find and answer the dialogs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/mainwindow/main_window_support.h"

// Collects the SDL log while it lives.
class OpeningWindow {
public:
    // A fresh folder with tavri.ini ([KnowledgeBase] Folder=kbs) and the
    // identity file "ich.id" (made by the window when missing).
    explicit OpeningWindow(const std::string& name);
    ~OpeningWindow();

    std::string folder, settingsPath, idPath, kbs;
    std::unique_ptr<RecordingMainWindow> window;
    LogLines log;

    // Settings taken over, identity loaded; start-up not yet run.
    void start();
    // The open application window with this title other than the main window.
    AppWindow* dialogWindow(const std::string& title) const;
    GuiObject* named(AppWindow* in, const std::string& name) const;
    std::string valueOf(AppWindow* in, const std::string& name) const;
    // Closes the pending dialog with the answer and runs what follows.
    void answer(int value);
    // Passes of the frame loop until the worker is done: a writable open
    // starts the purge of old versions there, and some operations wait for it.
    void settleWorker();
    // Types into a named control of the pending dialog and accepts it.
    void accept(const std::string& control, const std::string& text);
    std::string status() const;
    // The knowledge base made in a folder through the store.
    static void makeKb(const std::string& path, const std::string& name, const Identity& id, bool encrypt = false);
};

// The first line of a dialog: its prompt.
std::string PromptOf(AppWindow* dialog);

// An identity with a cheap password, for tests that need one protected.
Identity ProtectedIdentity(const std::string& name, const std::string& password);
