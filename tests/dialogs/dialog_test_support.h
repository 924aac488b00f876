// Driving an application dialog in the test application as a user would:
// clicks on named controls, keys, typed text, values set as the screenplay
// player sets them, and screenshots of the dialog's window.
#pragma once

#include <functional>
#include <string>

#include "gui/window.h"
#include "tests/gui/test_app_support.h"

class GuiTreeListCtrl;

// The centre of a list item's row in window coordinates (the item must be
// visible).
SDL_Point RowCentre(const GuiTreeListCtrl* list, int index);

// The test application as a host of application dialogs: like the main
// window, it reads a dialog's accessors while it handles the dialog's answer
// (command 9999), before the dialog's window is destroyed.
class DialogTestApp : public GuiTestApp {
public:
    using GuiTestApp::GuiTestApp;
    // Run when the pending dialog answers; the dialog is still valid.
    std::function<void()> onAnswer;
    void onEvent(AppWindow* window, GuiEvent& event) override;
};

class DialogDriver {
public:
    // Takes the dialog as the application's pending question (and forgets
    // the answer handler of an earlier one).
    DialogDriver(DialogTestApp& app, GuiDialog* dialog);

    DialogTestApp& app;
    GuiDialog* dialog;
    unsigned int windowId;

    // The control carrying that name; fails the test when there is none.
    GuiObject* named(const std::string& name) const;
    // A left click (press and release) at the centre of the named control,
    // or at a point of the dialog window; `clicks` fills SDL's click count.
    void click(const std::string& name, Uint8 clicks = 1);
    void clickAt(int x, int y, Uint8 clicks = 1);
    void key(SDL_Keycode key, Uint16 mod = KMOD_NONE);
    void type(const std::string& text);
    // Sets the named control's value text as the screenplay player does.
    bool set(const std::string& name, const std::string& value);
    std::string value(const std::string& name) const;
    // Whether the dialog has ended with `result` (and only once).
    bool endedWith(int result) const;
    bool open() const;
    // Draws the dialog's window and writes build/screenshots/<name>.png.
    void screenshot(const std::string& name);

private:
    int answersAtStart;
    void push(SDL_Event event);
};
