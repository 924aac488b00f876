// The password dialog.
#include "dialogs/password_dialog.h"

#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "dialogs/dialog_frame.h"

namespace {

// Asks for a password in one or two masked boxes and closes with OK only when the entries agree
// and the validator, if set, accepts. onAccept compares the boxes first, then runs the validator
// on the first one. AskPassword opens the dialog and hands it back, so the caller can set the
// validator on it.
GuiTextCtrl* AddPasswordBox(GuiWindow* dialog, const std::string& name, int y, int w) {
    GuiTextCtrl* box = AddDialogTextCtrl(dialog, name, 152, y, w - 164, 26, GuiDefaultFace, GuiTextCtrl::Masked);
    box->secretValue = true;
    return box;
}

}  // namespace

PasswordDialog::PasswordDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                               const std::string& prompt, bool repeat_)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_), repeat(repeat_) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, prompt);
    AddDialogLabel(this, 12, 40, 140, 26, repeat_ ? "Neues Passwort" : "Passwort");
    passwordCtrl = AddPasswordBox(this, "password", 40, w_);
    if (repeat_) {
        AddDialogLabel(this, 12, 74, 140, 26, "Wiederholen");
        repeatCtrl = AddPasswordBox(this, "password_repeat", 74, w_);
    }
    // The second box takes a row of 34 pixels, which moves the message from 74 to 108;
    // defaultHeight grows by the same 34.
    messageLabel =
        AddDialogLabel(this, 12, repeat_ ? 108 : 74, w_ - 24, 20, "", "password_message", DialogMessageColour);
    AddOkCancelButtons(this, w_, h_);
}

std::string PasswordDialog::password() const { return passwordCtrl->text; }

void PasswordDialog::setMessage(const std::string& text) {
    messageLabel->text = text;
    messageLabel->invalidate();
}

void PasswordDialog::focusPassword() { setFocus(passwordCtrl); }

void PasswordDialog::onAccept() {
    // No copy of the secret: the validator reads the box's own text.
    const std::string& entered = passwordCtrl->text;
    // The flag is tested first because repeatCtrl is null without it. Differing entries stay in
    // the boxes, while a refusal by the validator empties them.
    if (repeat && repeatCtrl->text != entered) {
        setMessage("Die beiden Passwörter sind verschieden");
        return;
    }
    std::string message;
    if (!validator || validator(entered, message)) {
        close(ModalResult::OK);
        return;
    }
    setMessage(message);
    // `entered` refers to this box's text, so it no longer holds the password after this line.
    passwordCtrl->setText("");
    if (repeatCtrl) repeatCtrl->setText("");
    focusPassword();
}

PasswordDialog* AskPassword(const std::string& title, const std::string& prompt, bool repeat) {
    const int w = PasswordDialog::defaultWidth(), h = PasswordDialog::defaultHeight(repeat);
    PasswordDialog* dialog = OpenAppDialog<PasswordDialog>(title, w, h, [&](AppWindow* window) {
        return new PasswordDialog(window, -1, 0, 0, w, h, DialogBackground, prompt, repeat);
    });
    if (dialog) dialog->focusPassword();
    return dialog;
}
