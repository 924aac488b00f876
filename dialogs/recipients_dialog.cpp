// The recipients dialog.
#include "dialogs/recipients_dialog.h"

#include <set>

#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"

namespace {

// Lists the possible readers of a document for multiple selection and reports which were chosen,
// or that the encryption is to be removed. Each row carries its index in recipients + 1 as id, and
// chosen maps the selected ids back to identities through the dialog's own copy of that vector.
// The button for removal closes with DecryptResult in onCommand, which leaves the other two
// buttons alone.
constexpr int DecryptButton = 256;

}  // namespace

EncryptDialog::EncryptDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                             const std::string& text, const std::vector<EncryptRecipient>& recipients_,
                             const std::vector<std::string>& preselected, bool /*encrypted*/, const std::string& status)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_), recipients(recipients_) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, text);
    AddDialogLabel(this, 12, 32, w_ - 24, 20, "Weitere Leser (Strg+Klick für mehrere):");
    recipientList = AddDialogTreeList(this, "recipients", 12, 60, w_ - 24, h_ - 141);
    recipientList->setMultiSelect(true);
    recipientList->addColumn("Name", 200);
    // At the width of 580 this is 336, so both columns take 536 of the list's 556 pixels.
    recipientList->addColumn("Fingerabdruck", w_ - 244);
    const std::set<std::string> wanted(preselected.begin(), preselected.end());
    std::vector<int> selection;
    for (size_t i = 0; i < recipients_.size(); ++i) {
        const KbEncryptionKey& key = recipients_[i].key;
        const int index = recipientList->addItem(
            -1, static_cast<int>(i) + 1, {key.name.empty() ? key.identity : key.name, recipients_[i].fingerprint});
        // Rows are matched by identity, not by the name shown. The selection collects the indexes
        // addItem returned, not the ids. A preselected identity without a row here is dropped, so
        // chosen cannot return it.
        if (wanted.count(key.identity)) selection.push_back(index);
    }
    if (!selection.empty()) recipientList->setSelection(selection, false);
    AddDialogLabel(this, 12, h_ - 73, w_ - 24, 20, status, "encrypt_status");
    AddDialogButton(this, 1, "ok", w_ - 328, h_ - 37, 100, 25, "Verschlüsseln");
    AddDialogButton(this, DecryptButton, "decrypt", w_ - 220, h_ - 37, 100, 25, "Aufheben");
    AddDialogButton(this, 0, "cancel", w_ - 112, h_ - 37, 100, 25, "Abbrechen");
}

std::vector<std::string> EncryptDialog::chosen() const {
    std::vector<std::string> out;
    for (int id_ : recipientList->getSelectedIds())
        if (id_ >= 1 && id_ <= static_cast<int>(recipients.size())) out.push_back(recipients[id_ - 1].key.identity);
    return out;
}

void EncryptDialog::focusList() { setFocus(recipientList); }

void EncryptDialog::onCommand(GuiEvent& event) {
    if (event.command == ButtonCommand && event.value == DecryptButton) close(DecryptResult);
}

EncryptDialog* ChooseRecipients(const std::string& text, const std::vector<EncryptRecipient>& recipients,
                                const std::vector<std::string>& preselected, bool encrypted,
                                const std::string& status) {
    const int w = EncryptDialog::defaultWidth(), h = EncryptDialog::defaultHeight();
    EncryptDialog* dialog = OpenAppDialog<EncryptDialog>("Verschlüsseln", w, h, [&](AppWindow* window) {
        return new EncryptDialog(window, -1, 0, 0, w, h, DialogBackground, text, recipients, preselected, encrypted,
                                 status);
    });
    // The dialog is null when it could not be opened, and the caller gets that null back.
    if (dialog) dialog->focusList();
    return dialog;
}
