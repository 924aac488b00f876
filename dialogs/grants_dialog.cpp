// The grants dialog.
#include "dialogs/grants_dialog.h"

#include "controls/button.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
// Lists identities and hands the selected one to a callback for allowing, removing or blocking.
// The buttons do not close the dialog; onCommand picks the callback, and the caller can then show
// the new state by calling setRows again. The selection is a row number looked up in rows, so list
// and rows have to change together.
constexpr int GrantsAllowButton = 353;
constexpr int GrantsRemoveButton = 354;
constexpr int GrantsBlockButton = 355;
}  // namespace

GrantsDialog::GrantsDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                           const std::string& header)
    : ListDialog(window_, id_, x_, y_, w_, h_, background, header, "grants",
                 {{"Name", 140}, {"Fingerabdruck", 330}, {"Zustand", 110}, {"Anfrage", w_ - 624}}, "grants_status") {
    addButton(GrantsAllowButton, "grants_allow", 12, "Freigeben");
    addButton(GrantsBlockButton, "grants_block", 170, "Sperren")->tooltip =
        "Neue Einträge dieser ID nimmt dieser Rechner nicht mehr an (gilt nur hier)";
    addButton(GrantsRemoveButton, "grants_remove", 328, "Entfernen")->tooltip =
        "Freigabe bzw. Anfrage entfernen, eine Sperre aufheben";
    addButton(1, "close", w_ - 162, "Schließen");
}

void GrantsDialog::setRows(const std::vector<Row>& newRows) {
    // Must be read before rows is replaced, because the list's row number still refers to the old
    // rows.
    const std::string remembered = selectedIdentity();
    if (&newRows != &rows) rows = newRows;
    // Starts at the first row if nothing was selected, otherwise at none until the identity turns
    // up. With B selected and new rows A, C, B, start becomes 2.
    int start = remembered.empty() ? 0 : -1;
    for (size_t i = 0; i < rows.size() && !remembered.empty(); ++i)
        if (rows[i].id == remembered) start = static_cast<int>(i);
    fillRows(
        rows.size(),
        [this](size_t i) -> std::vector<std::string> {
            return {rows[i].name, rows[i].fingerprint, rows[i].state, rows[i].request};
        },
        start);
}

// A row whose id is empty looks the same as no selection to the callers.
std::string GrantsDialog::selectedIdentity() const {
    const int row = selectedRow();
    return row < 0 ? std::string() : rows[static_cast<size_t>(row)].id;
}

void GrantsDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand) return;
    // Points at the member so that the selection check below is shared by the three buttons; a
    // callback that was not set is skipped.
    std::function<void(const std::string&)>* action = nullptr;
    switch (event.value) {
    case GrantsAllowButton:
        action = &onAllow;
        break;
    case GrantsRemoveButton:
        action = &onRemove;
        break;
    case GrantsBlockButton:
        action = &onBlock;
        break;
    // Other buttons, such as the closing one with 1, must not ask for a selection.
    default:
        return;
    }
    const std::string identity = selectedIdentity();
    if (identity.empty()) {
        setStatus("Zuerst eine ID wählen");
        return;
    }
    // A copy: the callback may refill or even replace the callbacks.
    if (auto call = *action) call(identity);
}

GrantsDialog* ShowGrants(const std::string& header) {
    return OpenAppDialog<GrantsDialog>("Freigaben", 900, 340, [&](AppWindow* window) {
        return new GrantsDialog(window, -1, 0, 0, 900, 340, DialogBackground, header);
    });
}
