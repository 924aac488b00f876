// The file dialogs' opener for tests and benchmarks.
#include "tests/controls/file_dialog_support.h"

#include "gui/engine.h"

// Builds a save or an open dialog inside a window that the engine makes: each opener passes a
// title, a size and a factory, and the dialog fills that window from 0, 0.
GuiSaveFileDialog* OpenSaveDialog(GuiEngine* engine, const std::string& startDir,
                                  const std::vector<std::string>& extensions, const std::string& fileName, int w,
                                  int h) {
    // The factory captures the arguments by reference, so it must run before this opener returns;
    // the cast needs the engine to return the object the factory made.
    return static_cast<GuiSaveFileDialog*>(engine->openDialogWindow("Speichern unter", w, h, [&](AppWindow* window) {
        return new GuiSaveFileDialog(window, -1, 0, 0, w, h, SDL_Color{200, 200, 200, 255}, startDir, extensions,
                                     fileName);
    }));
}

GuiOpenFileDialog* OpenOpenDialog(GuiEngine* engine, const std::string& startDir,
                                  const std::vector<std::string>& extensions, int w, int h) {
    return static_cast<GuiOpenFileDialog*>(engine->openDialogWindow("Öffnen", w, h, [&](AppWindow* window) {
        return new GuiOpenFileDialog(window, -1, 0, 0, w, h, SDL_Color{200, 200, 200, 255}, startDir, extensions);
    }));
}
