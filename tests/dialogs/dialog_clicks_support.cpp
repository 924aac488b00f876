/*
 * Turns user gestures on a dialog into SDL events carrying the id of the dialog's window, and
 * drains the application after each one, so a helper returns once its event has been handled. The
 * click helpers work out a point from the control, row or header cell and end in one shared press
 * and release. DialogHostApp passes the answer of the expected dialog to a callback, so `expect`
 * has to name the dialog before it answers.
 */
#include "tests/dialogs/dialog_clicks_support.h"

#include "gui/engine.h"

namespace {

void DialogPush(GuiTestApp& app, SDL_Event event) {
    SDL_PushEvent(&event);
    app.drain();
}

}  // namespace

void DialogHostApp::expect(GuiDialog* dialog) {
    // Resetting the result to -1 keeps the answer of an earlier dialog from being taken for this
    // one's.
    pendingDialog = dialog;
    dialogResult = -1;
}

void DialogHostApp::onEvent(AppWindow* window, GuiEvent& event) {
    // The callback runs before the base class sees the event, while the dialog can still be read.
    // Answers from a dialog other than the pending one skip it.
    if (event.kind == GuiEventKind::Command && event.command == DialogClosedCommand && event.source &&
        event.source == pendingDialog && onAnswer)
        onAnswer(static_cast<GuiDialog*>(event.source), event.value);
    GuiTestApp::onEvent(window, event);
}

void DialogClickAt(GuiTestApp& app, GuiDialog* dialog, int x, int y, Uint8 clicks) {
    const unsigned int id = dialog->owner->windowId;
    // The pointer moves to the spot first, as a real mouse would, so hover handling comes before
    // the press.
    DialogPush(app, MouseMotion(id, x, y));
    SDL_Event down = MouseButton(id, SDL_MOUSEBUTTONDOWN, x, y);
    down.button.clicks = clicks;
    DialogPush(app, down);
    SDL_Event up = MouseButton(id, SDL_MOUSEBUTTONUP, x, y);
    up.button.clicks = clicks;
    DialogPush(app, up);
}

bool DialogClick(GuiTestApp& app, GuiDialog* dialog, const std::string& name) {
    GuiObject* object = dialog->findByName(name);
    if (!object) return false;
    DialogClickAt(app, dialog, object->x + object->w / 2, object->y + object->h / 2);
    return true;
}

void DialogClickItem(GuiTestApp& app, GuiDialog* dialog, GuiTreeListCtrl* list, int index) {
    const int row = list->rowOfItem(index);
    // Rows start below the header and shift up by the scroll offset. With a header of 20, rows of
    // 18 and no scrolling, row 2 is hit at 20 + 36 + 9 = 65 below the list's top. Nothing scrolls
    // here, so the row must be in view.
    const int y = list->y + list->headerHeight() + row * list->rowHeight - list->scrollY + list->rowHeight / 2;
    DialogClickAt(app, dialog, list->x + 30, y);
}

void DialogClickHeader(GuiTestApp& app, GuiDialog* dialog, GuiTreeListCtrl* list, int column) {
    SDL_Rect cell{};
    list->partRect("header." + std::to_string(column), cell);
    DialogClickAt(app, dialog, cell.x + cell.w / 2, cell.y + cell.h / 2);
}

void DialogKey(GuiTestApp& app, GuiDialog* dialog, SDL_Keycode key) {
    DialogPush(app, KeyDown(dialog->owner->windowId, key));
}

int DialogTopItem(const GuiTreeListCtrl* list) { return list->getItemIndexAtRow(0); }

int DialogItemWithId(const GuiTreeListCtrl* list, int id) {
    // Ids and item indices are separate numbers; the first item with a matching id wins.
    for (int i = 0; i < list->itemCount(); ++i)
        if (list->getItem(i)->id == id) return i;
    return -1;
}

bool DialogScreenshot(GuiDialog* dialog, const std::string& name) {
    SDL_Renderer* renderer = dialog->owner->renderer;
    SDL_SetRenderDrawColor(renderer, 212, 208, 200, 255);
    SDL_RenderClear(renderer);
    dialog->render(renderer);
    return SaveScreenshot(renderer, dialog->w, dialog->h, name);
}
