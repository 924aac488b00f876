// The identity dialog.
#include "dialogs/identity_dialog.h"

#include "controls/text_ctrl.h"
#include "dialogs/dialog_frame.h"

// Shows an identity's details in read-only fields and offers actions that the caller carries out.
// Each action button uses its modal result as its button number, so onCommand can pass the number
// straight to close. The table pairs three of the five rows with a button, and the remaining
// actions stand at the bottom. The contents are set once here, so a changed identity needs a newly
// opened dialog.
IdentityDialog::IdentityDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                               const Info& info, const std::string& status)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_) {
    const struct {
        const char* caption;
        const char* name;
        const std::string& value;
        int button;  // 0: none
        const char* buttonName;
        const char* buttonLabel;
    } rows[] = {{"Name", "id_name", info.name, RenameIdentityResult, "id_rename", "Name ändern ..."},
                {"Fingerabdruck", "id_fingerprint", info.fingerprint, 0, "", ""},
                {"ID", "id_uuid", info.uuid, 0, "", ""},
                {"Datei", "id_file", info.file, ExportIdentityResult, "id_export", "Exportieren ..."},
                {"Schutz", "id_protection", info.protection, IdentityPasswordResult, "id_password", "Passwort ..."}};
    // Five rows of 34 starting at 12 end at 182, where the status label is placed.
    int rowY = 12;
    for (const auto& row : rows) {
        AddDialogLabel(this, 12, rowY, 120, 26, row.caption);
        AddDialogTextCtrl(this, row.name, 132, rowY, 420, 26, GuiDefaultFace, GuiTextCtrl::ReadOnly, row.value);
        // The fingerprint and ID rows carry 0 and get no button.
        if (row.button) AddDialogButton(this, row.button, row.buttonName, 560, rowY, 130, 25, row.buttonLabel);
        rowY += 34;
    }
    AddDialogLabel(this, 12, 182, w_ - 24, 20, status, "id_status");
    AddDialogButton(this, NewIdentityResult, "id_new", 12, h_ - 37, 130, 25, "Neue ID ...");
    AddDialogButton(this, ImportIdentityResult, "id_import", 150, h_ - 37, 130, 25, "Importieren ...");
    AddDialogButton(this, 1, "ok", w_ - 142, h_ - 37, 130, 25, "Schließen");
}

void IdentityDialog::onCommand(GuiEvent& event) {
    // The range test stands in for a list of cases: a new action closes the dialog only if its
    // result lies between these two, and changing either end changes which buttons work.
    if (event.command == ButtonCommand && event.value >= RenameIdentityResult && event.value <= ExportIdentityResult)
        close(event.value);
}

IdentityDialog* ShowIdentity(const IdentityDialog::Info& info, const std::string& status) {
    const int w = IdentityDialog::defaultWidth(), h = IdentityDialog::defaultHeight();
    return OpenAppDialog<IdentityDialog>("ID", w, h, [&](AppWindow* window) {
        return new IdentityDialog(window, -1, 0, 0, w, h, DialogBackground, info, status);
    });
}
