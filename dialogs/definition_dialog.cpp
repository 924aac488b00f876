// The definition editor and the form choice.
#include "dialogs/definition_dialog.h"

#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"

// Stacks the prompt, the definition box, an empty message line and the button row with 8 px
// between the last three: at a height of 560 the box ends at 487, the message spans 495 to 515 and
// the buttons start at 523. onAccept fills the message line when the validator refuses the text.
FormEditDialog::FormEditDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                               const std::string& prompt, const std::string& definition)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, prompt);
    definitionCtrl = AddDialogTextCtrl(this, "form_definition", 12, 40, w_ - 24, h_ - 113, MonoFace(),
                                       GuiTextCtrl::MultiLine, definition);
    messageLabel = AddDialogLabel(this, 12, h_ - 65, w_ - 24, 20, "", "form_message", DialogMessageColour);
    AddOkCancelButtons(this, w_, h_);
}

std::string FormEditDialog::definition() const {
    std::string text;
    definitionCtrl->getValueText(text);
    return text;
}

void FormEditDialog::focusText() { setFocus(definitionCtrl); }

void FormEditDialog::handleEvent(GuiEvent& event) {
    // Lets onAccept tell a call made while the dialog handles an event of its own from one made by
    // the host directly.
    inHandleEvent = true;
    GuiWindow::handleEvent(event);
    inHandleEvent = false;
}

void FormEditDialog::onAccept() {
    // Return from the host while the user types in the box starts a new line.
    if (!inHandleEvent && focus == definitionCtrl) {
        // Goes straight to the box, not through this dialog's handleEvent, so inHandleEvent stays
        // false and the dialog stays open.
        DeliverReturnKey(definitionCtrl);
        return;
    }
    std::string message;
    // Without a validator any text is accepted. A refusal keeps the dialog open and shows the
    // message the validator wrote.
    if (!validator || validator(*this, message)) {
        close(ModalResult::OK);
        return;
    }
    messageLabel->text = message;
    messageLabel->invalidate();
}

ChooseFormDialog::ChooseFormDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                                   const std::vector<std::string>& formNames)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, "Mit welcher Maske?");
    formList = AddDialogTreeList(this, "forms", 12, 40, w_ - 24, h_ - 85);
    formList->addColumn("Maske", w_ - 44);
    // Id 1 stands for no form and name i gets id i + 2, which chosen() reverses: the third name
    // has i = 2 and id 4, and chosen() returns 2.
    formList->addItem(-1, 1, {"Ohne Maske"});
    for (size_t i = 0; i < formNames.size(); ++i) formList->addItem(-1, static_cast<int>(i) + 2, {formNames[i]});
    // "Ohne Maske" is preselected, so accepting at once makes chosen() return -1.
    formList->setSelectedIndex(0, false);
    AddOkCancelButtons(this, w_, h_);
}

int ChooseFormDialog::chosen() const {
    const int id_ = formList->getSelectedId();
    return id_ >= 2 ? id_ - 2 : -1;
}

void ChooseFormDialog::focusList() { setFocus(formList); }

// No validator is set here; the caller assigns one on the returned dialog, after checking it for
// null.
FormEditDialog* EditForm(const std::string& title, const std::string& prompt, const std::string& definition) {
    const int w = FormEditDialog::defaultWidth(), h = FormEditDialog::defaultHeight();
    FormEditDialog* dialog = OpenAppDialog<FormEditDialog>(title, w, h, [&](AppWindow* window) {
        return new FormEditDialog(window, -1, 0, 0, w, h, DialogBackground, prompt, definition);
    });
    if (dialog) dialog->focusText();
    return dialog;
}

ChooseFormDialog* ChooseForm(const std::vector<std::string>& formNames) {
    const int w = ChooseFormDialog::defaultWidth(), h = ChooseFormDialog::defaultHeight();
    ChooseFormDialog* dialog = OpenAppDialog<ChooseFormDialog>("Neues Dokument", w, h, [&](AppWindow* window) {
        return new ChooseFormDialog(window, -1, 0, 0, w, h, DialogBackground, formNames);
    });
    if (dialog) dialog->focusList();
    return dialog;
}
