// The frame every application dialog shares: its colours, the OK/"Abbrechen"
// row, the monospaced face and font, small builders that give controls the
// frame's colours and names, and the opening recipe (a window centred over
// the main window, modal at once, answering later through command 9999).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

#include "gui/engine.h"
#include "gui/window.h"

class GuiButton;
class GuiLabel;
class GuiTextCtrl;
class GuiTreeListCtrl;

constexpr SDL_Color DialogBackground{200, 200, 200, 255};
constexpr SDL_Color DialogButtonColour{192, 192, 192, 255};
constexpr SDL_Color DialogFieldColour{255, 255, 255, 255};  // text controls, lists, combo-box field
constexpr SDL_Color DialogTextColour{0, 0, 0, 255};         // captions, status labels, combo-box text
constexpr SDL_Color DialogMessageColour{192, 0, 0, 255};    // validator and check messages

// "OK" (id 1, "ok") at (w - 220, h - 37) and "Abbrechen" (id 0, "cancel") at
// (w - 112, h - 37), each 100 x 25.
void AddOkCancelButtons(GuiWindow* dialog, int w, int h);

// "data/fonts/VeraMono.ttf" at 14 px, opened once and kept for the program's
// life; the toolkit's default face or font when the file cannot be opened
// (logged once, never retried).
FT_Face MonoFace();
TTF_Font* MonoFont();

// Builders: each adds the control to the dialog with the frame's colour and
// the given name (empty: none) and returns it. Labels are left aligned.
GuiLabel* AddDialogLabel(GuiWindow* dialog, int x, int y, int w, int h, const std::string& text,
                         const std::string& name = "", SDL_Color colour = DialogTextColour);
GuiButton* AddDialogButton(GuiWindow* dialog, int id, const std::string& name, int x, int y, int w, int h,
                           const std::string& label);
// A white text control; read-only ones are filled with setText, others with
// appendText (caret at the end, no undo step).
GuiTextCtrl* AddDialogTextCtrl(GuiWindow* dialog, const std::string& name, int x, int y, int w, int h, FT_Face face,
                               unsigned flags, const std::string& text = "");
GuiTreeListCtrl* AddDialogTreeList(GuiWindow* dialog, const std::string& name, int x, int y, int w, int h,
                                   TTF_Font* font = GuiDefaultFont);

// The opening recipe: a w x h window titled `title`, centred over the main
// window inside its display's usable bounds, with the dialog `make` builds
// as its root, modal for the main window. Null when there is no main window
// or SDL gives the window no id (the dialog is then deleted). The caller
// gives the initial focus and returns the dialog.
template <class Dialog, class Make>
Dialog* OpenAppDialog(const std::string& title, int w, int h, Make make) {
    GuiEngine* engine = MainAppWindow ? MainAppWindow->engine : nullptr;
    if (!engine) return nullptr;
    GuiDialog* dialog =
        engine->openDialogWindow(title, w, h, [&](AppWindow* window) -> GuiDialog* { return make(window); });
    return static_cast<Dialog*>(dialog);
}

// The key press a multi-line box gets when the host's Return reaches a
// dialog whose box has the focus: the box starts a new line and the dialog
// stays open.
void DeliverReturnKey(GuiObject* box);
