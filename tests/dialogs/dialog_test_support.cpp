// The dialog driver of the dialog tests.
#include "tests/dialogs/dialog_test_support.h"

#include <gtest/gtest.h>

#include "controls/tree_list.h"

// Goes through the row that currently shows the item, so it stays right after sorting. With a
// header of 20, rows of 18 and a scroll offset of 18, row 3 has its centre 20 + 54 - 18 + 9 = 65
// below the list's top.
SDL_Point RowCentre(const GuiTreeListCtrl* list, int index) {
    const int row = list->rowOfItem(index);
    return SDL_Point{list->x + 40,
                     list->y + list->headerHeight() + row * list->rowHeight - list->scrollY + list->rowHeight / 2};
}

void DialogTestApp::onEvent(AppWindow* window, GuiEvent& event) {
    // The handler runs before the base class processes the answer. The pending dialog is compared
    // as well, so another dialog's answer does not trigger it.
    if (event.kind == GuiEventKind::Command && event.command == DialogClosedCommand && event.source &&
        event.source == pendingDialog && onAnswer)
        onAnswer();
    GuiTestApp::onEvent(window, event);
}

// Remembers how many answers the application has counted so far, which lets one application serve
// several dialogs in turn. Handlers must be set after construction, and the drain settles events
// left from opening.
DialogDriver::DialogDriver(DialogTestApp& app_, GuiDialog* dialog_)
    : app(app_), dialog(dialog_), windowId(dialog_ ? dialog_->owner->windowId : 0), answersAtStart(app_.dialogAnswers) {
    app_.pendingDialog = dialog_;
    app_.onAnswer = nullptr;
    app_.drain();
}

GuiObject* DialogDriver::named(const std::string& name) const {
    // Looks the control up in the living dialog, so it must not be called after the end. The
    // expectation does not stop the test, hence the null checks in the callers.
    GuiObject* object = dialog->findByName(name);
    EXPECT_NE(object, nullptr) << "no control named " << name;
    return object;
}

void DialogDriver::push(SDL_Event event) {
    SDL_PushEvent(&event);
    app.drain();
}

void DialogDriver::clickAt(int x, int y, Uint8 clicks) {
    // Both events are built from the stored window id before either is sent, so the release needs
    // nothing from a dialog that the press may have closed.
    SDL_Event down = MouseButton(windowId, SDL_MOUSEBUTTONDOWN, x, y);
    down.button.clicks = clicks;
    SDL_Event up = MouseButton(windowId, SDL_MOUSEBUTTONUP, x, y);
    up.button.clicks = clicks;
    push(down);
    push(up);
}

void DialogDriver::click(const std::string& name, Uint8 clicks) {
    GuiObject* object = named(name);
    if (!object) return;
    clickAt(object->x + object->w / 2, object->y + object->h / 2, clicks);
}

void DialogDriver::key(SDL_Keycode key, Uint16 mod) { push(KeyDown(windowId, key, mod)); }

void DialogDriver::type(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = windowId;
    // The event holds a fixed buffer; longer text is cut to fit it with its terminator, so long
    // values are better given through `set`.
    SDL_strlcpy(e.text.text, text.c_str(), sizeof e.text.text);
    push(e);
}

bool DialogDriver::set(const std::string& name, const std::string& value) {
    GuiObject* object = named(name);
    return object && object->setValueText(value);
}

std::string DialogDriver::value(const std::string& name) const {
    std::string out;
    if (GuiObject* object = named(name)) object->getValueText(out);
    return out;
}

bool DialogDriver::endedWith(int result) const {
    // Exactly one more answer than at the start: zero means still open, and two would mean that
    // the dialog answered twice.
    return app.dialogAnswers == answersAtStart + 1 && app.dialogResult == result;
}

bool DialogDriver::open() const { return app.modal == dialog && app.dialogAnswers == answersAtStart; }

void DialogDriver::screenshot(const std::string& name) {
    AppWindow* window = dialog->owner;
    // Clears the target first, so that nothing from an earlier frame shows where the dialog does
    // not paint.
    SDL_SetRenderDrawColor(window->renderer, 20, 20, 20, 255);
    SDL_RenderClear(window->renderer);
    dialog->render(window->renderer);
    EXPECT_TRUE(SaveScreenshot(window->renderer, window->w, window->h, name)) << SDL_GetError();
}
