// The fetch-replica dialog.
#include "dialogs/fetch_replica_dialog.h"

#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
// Shows the offered databases in a ListDialog and preselects one that has no local file. The
// constructor sets up columns and buttons; the list stays without rows until the caller passes
// them to setRows. The user's choice is a row number, so rows has to match what the list shows.
constexpr int FetchButton = 369;
}

FetchReplicaDialog::FetchReplicaDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_,
                                       SDL_Color background, const std::string& header)
    : ListDialog(window_, id_, x_, y_, w_, h_, background, header, "remote_kbs", {{"Name", 220}, {"Hier", w_ - 264}},
                 "fetch_status") {
    addClosingButton(FetchButton, "ok", w_ - 320, "Holen", ModalResult::OK, "Zuerst eine Datenbank wählen");
    addButton(0, "cancel", w_ - 162, "Abbrechen");
}

void FetchReplicaDialog::setRows(const std::vector<Row>& newRows) {
    // A caller may change rows in place and pass it back, in which case there is nothing to copy.
    if (&newRows != &rows) rows = newRows;
    // Stays -1 when the list is empty or each entry has a local path; with the paths "x", "", ""
    // it becomes 1.
    int firstMissing = -1;
    for (size_t i = 0; i < rows.size() && firstMissing < 0; ++i)
        if (rows[i].localPath.empty()) firstMissing = static_cast<int>(i);
    fillRows(
        rows.size(),
        [this](size_t i) -> std::vector<std::string> {
            return {rows[i].name, rows[i].localPath.empty() ? "nur dort" : "schon hier"};
        },
        firstMissing);
}

FetchReplicaDialog* ShowFetchReplica(const std::string& header) {
    return OpenAppDialog<FetchReplicaDialog>("Datenbanken auf dem Rechner", 760, 340, [&](AppWindow* window) {
        return new FetchReplicaDialog(window, -1, 0, 0, 760, 340, DialogBackground, header);
    });
}
