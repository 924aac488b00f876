// Driving an open application dialog of the test application the way a user
// does: clicks on named buttons, list rows and header cells, keys, and a
// screenshot of the dialog's window.
#pragma once

#include <functional>
#include <string>

#include <SDL.h>

#include "controls/tree_list.h"
#include "gui/window.h"
#include "tests/gui/test_app_support.h"

// The test application as the main window would host a dialog: `onAnswer`
// runs while command 9999 of the pending dialog is handled, the only time
// the dialog's accessors may be read (its window goes right after).
// The test environment comes before the engine (fonts are found relative to it).
struct DialogTestEnvironment {
    DialogTestEnvironment() { GuiTestEnvironment(); }
};

class DialogHostApp : private DialogTestEnvironment, public GuiTestApp {
public:
    DialogHostApp() : GuiTestApp(900, 700) {}
    std::function<void(GuiDialog*, int)> onAnswer;
    // Waits for the answer of this dialog from now on.
    void expect(GuiDialog* dialog);
    void onEvent(AppWindow* window, GuiEvent& event) override;
};

// A left click (press and release) at window coordinates of the dialog.
void DialogClickAt(GuiTestApp& app, GuiDialog* dialog, int x, int y, Uint8 clicks = 1);
// A click in the middle of the control with that name; false when there is none.
bool DialogClick(GuiTestApp& app, GuiDialog* dialog, const std::string& name);
// A click on the row that shows the list's item `index`.
void DialogClickItem(GuiTestApp& app, GuiDialog* dialog, GuiTreeListCtrl* list, int index);
// A click on the header cell of a column (sorts when the list allows it).
void DialogClickHeader(GuiTestApp& app, GuiDialog* dialog, GuiTreeListCtrl* list, int column);
void DialogKey(GuiTestApp& app, GuiDialog* dialog, SDL_Keycode key);
// The list's item at the top row.
int DialogTopItem(const GuiTreeListCtrl* list);
// The item whose id is `id`; -1 when there is none.
int DialogItemWithId(const GuiTreeListCtrl* list, int id);
// Draws the dialog's window and writes build/screenshots/<name>.png.
bool DialogScreenshot(GuiDialog* dialog, const std::string& name);
