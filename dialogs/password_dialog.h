// The password dialog: a password, optionally entered twice, checked by the
// caller's validator before the dialog ends.
#pragma once

#include <functional>
#include <string>

#include "gui/window.h"

class GuiLabel;
class GuiTextCtrl;

class PasswordDialog : public GuiDialog {
public:
    PasswordDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& prompt,
                   bool repeat);
    ~PasswordDialog() override = default;

    static int defaultWidth() { return 440; }
    static int defaultHeight(bool repeat) { return repeat ? 139 + 34 : 139; }

    // Run on OK after the two entries compared equal; false keeps the dialog
    // open with the message and both boxes emptied. Empty: accept.
    std::function<bool(const std::string& password, std::string& message)> validator;
    bool repeat;
    GuiTextCtrl* passwordCtrl = nullptr;
    GuiTextCtrl* repeatCtrl = nullptr;  // null without repeat
    GuiLabel* messageLabel = nullptr;

    std::string password() const;
    void setMessage(const std::string& text);
    void focusPassword();

    const char* className() const override { return "PasswordDialog"; }
    void onAccept() override;
};

PasswordDialog* AskPassword(const std::string& title, const std::string& prompt, bool repeat);
