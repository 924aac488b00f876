// The recipients dialog.
#include "dialogs/recipients_dialog.h"

#include <set>

#include "controls/tree_list.h"
#include "core/identity.h"
#include "dialogs/dialog_frame.h"

namespace {

constexpr int DecryptButton = 256;

}  // namespace

EncryptDialog::EncryptDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg,
                             const std::string& text, const std::vector<KbEncryptionKey>& keys,
                             const std::vector<std::string>& preselected, bool /*encrypted*/,
                             const std::string& status)
    : GuiDialog(window, id, x, y, w, h, bg), keys(keys) {
    AddDialogLabel(this, 12, 12, w - 24, 20, text);
    AddDialogLabel(this, 12, 32, w - 24, 20, "Weitere Leser (Strg+Klick für mehrere):");
    recipientList = AddDialogTreeList(this, "recipients", 12, 60, w - 24, h - 141);
    recipientList->setMultiSelect(true);
    recipientList->addColumn("Name", 200);
    recipientList->addColumn("Fingerabdruck", w - 244);
    const std::set<std::string> wanted(preselected.begin(), preselected.end());
    std::vector<int> selection;
    for (size_t i = 0; i < keys.size(); ++i) {
        const KbEncryptionKey& key = keys[i];
        std::string fingerprint = Identity::fingerprint(key.publicKey);
        if (fingerprint.size() > 24) fingerprint.resize(24);
        const int index = recipientList->addItem(-1, static_cast<int>(i) + 1,
                                                 {key.name.empty() ? key.identity : key.name, fingerprint});
        if (wanted.count(key.identity)) selection.push_back(index);
    }
    if (!selection.empty()) recipientList->setSelection(selection, false);
    AddDialogLabel(this, 12, h - 73, w - 24, 20, status, "encrypt_status");
    AddDialogButton(this, 1, "ok", w - 328, h - 37, 100, 25, "Verschlüsseln");
    AddDialogButton(this, DecryptButton, "decrypt", w - 220, h - 37, 100, 25, "Aufheben");
    AddDialogButton(this, 0, "cancel", w - 112, h - 37, 100, 25, "Abbrechen");
}

std::vector<std::string> EncryptDialog::chosen() const {
    std::vector<std::string> out;
    for (int id : recipientList->getSelectedIds())
        if (id >= 1 && id <= static_cast<int>(keys.size())) out.push_back(keys[id - 1].identity);
    return out;
}

void EncryptDialog::focusList() { setFocus(recipientList); }

void EncryptDialog::onCommand(GuiEvent& event) {
    if (event.command == ButtonCommand && event.value == DecryptButton) close(DecryptResult);
}

EncryptDialog* ChooseRecipients(const std::string& text, const std::vector<KbEncryptionKey>& keys,
                                const std::vector<std::string>& preselected, bool encrypted,
                                const std::string& status) {
    const int w = EncryptDialog::defaultWidth(), h = EncryptDialog::defaultHeight();
    EncryptDialog* dialog = OpenAppDialog<EncryptDialog>("Verschlüsseln", w, h, [&](AppWindow* window) {
        return new EncryptDialog(window, -1, 0, 0, w, h, DialogBackground, text, keys, preselected, encrypted, status);
    });
    if (dialog) dialog->focusList();
    return dialog;
}
