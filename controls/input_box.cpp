// Input box: layout that follows the bottom edge, and Return that starts a
// new line in a multi-line field instead of accepting.
#include "controls/input_box.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "gui/translation.h"

// Builds a prompt, a text field and two buttons, and decides what Return means for them.
// GuiInputBox opens the window around the dialog and then focuses the field. Events pass through
// handleEvent, which raises a flag while the base class dispatches them. onAccept reads that flag
// to tell an accept raised by an event inside the dialog from one called directly by the
// application, and only the latter can turn into a new line.
GuiInputDialog::GuiInputDialog(AppWindow* owner_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                               const std::string& prompt, const std::string& defaultText, long flags_)
    : GuiDialog(owner_, id_, x_, y_, w_, h_, bg_), flags(flags_) {
    const bool multi = (flags & MultiLine) != 0;
    addChild(new GuiLabel(this, -1, 12, 12, w - 24, 20, SDL_Color{0, 0, 0, 255}, prompt, GuiDefaultFont, 0));
    // The field heights match defaultHeight: it ends at 64 or 160, and the buttons start at 117 -
    // 37 = 80 or 213 - 37 = 176, so 16 px stay free either way.
    input = new GuiTextCtrl(this, -1, 12, 40, w - 24, multi ? 120 : 24, SDL_Color{255, 255, 255, 255}, GuiDefaultFace,
                            multi ? GuiTextCtrl::MultiLine : 0);
    addChild(input);
    input->name = "input";
    okButton = addChild(new GuiButton(this, 1, w - 220, h - 37, 100, 25, SDL_Color{192, 192, 192, 255}, GuiTr("OK"),
                                      GuiDefaultFont, 0));
    okButton->name = "ok";
    cancelButton = addChild(new GuiButton(this, 0, w - 112, h - 37, 100, 25, SDL_Color{192, 192, 192, 255},
                                          GuiTr("Cancel"), GuiDefaultFont, 0));
    cancelButton->name = "cancel";
    input->appendText(defaultText);
}

std::string GuiInputDialog::getValue() const {
    std::string value;
    input->getValueText(value);
    return value;
}

void GuiInputDialog::handleEvent(GuiEvent& event) {
    inHandleEvent = true;
    GuiWindow::handleEvent(event);
    inHandleEvent = false;
}

void GuiInputDialog::onAccept() {
    // The application turns every Return into onAccept; in a multi-line field
    // it must start a new line, so it is handed back to the field as a key.
    if (!inHandleEvent && (flags & MultiLine) && input->focused) {
        // The key event lives on the stack and is only pointed to, so it is valid just for this
        // call. The early return keeps the dialog open.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_RETURN;
        GuiEvent event;
        event.kind = GuiEventKind::Sdl;
        event.sdl = &key;
        input->handleEvent(event);
        return;
    }
    GuiDialog::onAccept();
}

void GuiInputDialog::onCancel() { GuiDialog::onCancel(); }

GuiWindow* GuiInputBox(const std::string& prompt, const std::string& title, const std::string& defaultText,
                       long flags) {
    const int h = GuiInputDialog::defaultHeight(flags);
    GuiDialog* dialog = MainAppWindow->engine->openDialogWindow(title, 420, h, [&](AppWindow* window) {
        return new GuiInputDialog(window, -1, 0, 0, 420, h, SDL_Color{200, 200, 200, 255}, prompt, defaultText, flags);
    });
    if (!dialog) return nullptr;
    // The cast holds because the factory above creates nothing but a GuiInputDialog.
    auto* box = static_cast<GuiInputDialog*>(dialog);
    box->setFocus(box->input);
    return box;
}
