// The input box: a prompt, one line (or, with flag 1, several lines) of text
// and OK/Cancel in a modal window of its own. GuiInputBox returns at once;
// the answer arrives as DialogClosedCommand, the text stays readable through
// getValue while the dialog exists.
#pragma once

#include <string>

#include "gui/window.h"

class GuiTextCtrl;

class GuiInputDialog : public GuiDialog {
public:
    static constexpr long MultiLine = 1;

    GuiInputDialog(AppWindow* owner, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& prompt,
                   const std::string& defaultText, long flags);

    long flags;
    bool inHandleEvent = false;
    GuiTextCtrl* input = nullptr;  // owned by the window; the owner may focus it
    GuiObject* okButton = nullptr;
    GuiObject* cancelButton = nullptr;

    static int defaultHeight(long flags) { return (flags & MultiLine) ? 213 : 117; }
    std::string getValue() const;

    const char* className() const override { return "GuiInputDialog"; }
    void handleEvent(GuiEvent& event) override;
    void onAccept() override;
    void onCancel() override;
};

// Opens the box 420 px wide centred over the main window, focused on the
// field; null when the window could not be completed.
GuiWindow* GuiInputBox(const std::string& prompt, const std::string& title, const std::string& defaultText, long flags);
