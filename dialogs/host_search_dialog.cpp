// The host search dialog.
#include "dialogs/host_search_dialog.h"

#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
// Lists computers and ends with a result telling the caller which step comes next. The three
// action buttons close the dialog with their own result, and the dialog does no searching or
// fetching itself. The caller fills it through setRows and can look up the chosen computer in rows
// by the selected row.
constexpr int HostOtherButton = 385;
constexpr int HostListButton = 386;
constexpr int HostAgainButton = 387;
}  // namespace

HostSearchDialog::HostSearchDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                                   const std::string& header)
    : ListDialog(window_, id_, x_, y_, w_, h_, background, header, "found_hosts",
                 {{"Adresse", 170}, {"Rechnername", 150}, {"ID", 480}, {"Woher", w_ - 844}}, "found_status") {
    // Only this button comes with a message for a missing selection, since the other two do not
    // depend on a chosen computer.
    addClosingButton(HostListButton, "found_fetch", 12, "Datenbanken ...", ListKbsResult,
                     "Zuerst einen Rechner wählen");
    addClosingButton(HostOtherButton, "found_other", 170, "Anderer Rechner ...", OtherHostResult);
    addClosingButton(HostAgainButton, "found_again", 328, "Neu suchen", SearchAgainResult);
    addButton(1, "close", w_ - 162, "Schließen");
}

void HostSearchDialog::setRows(const std::vector<Row>& newRows) {
    // Skips the copy when the caller passes the dialog's own rows.
    if (&newRows != &rows) rows = newRows;
    fillRows(
        rows.size(),
        [this](size_t i) -> std::vector<std::string> {
            return {rows[i].address, rows[i].computerName, rows[i].id, rows[i].origin};
        },
        0);
}

HostSearchDialog* ShowHostSearch(const std::string& header) {
    return OpenAppDialog<HostSearchDialog>("Neue Replik", 1000, 340, [&](AppWindow* window) {
        return new HostSearchDialog(window, -1, 0, 0, 1000, 340, DialogBackground, header);
    });
}
