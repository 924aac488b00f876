// The knowledge-base chooser.
#include "dialogs/kb_list_dialog.h"

#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
// Gives the ListDialog frame three columns for knowledge-base files and picks the row to start on.
// The owner sets preferCurrent first and then calls setRows, which keeps the rows and hands
// fillRows a function that builds each row's cells from them. The accept button is added with a
// refusal text, so it ends the dialog only while a row is selected.
constexpr int KbListAcceptButton = 401;
}

KbListDialog::KbListDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                           const std::string& header, const std::string& buttonCaption)
    : ListDialog(window_, id_, x_, y_, w_, h_, background, header, "kbs",
                 {{"Name", 300}, {"Mit anderen Rechnern", 190}, {"Datei", w_ - 534}}, "kbs_status") {
    addClosingButton(KbListAcceptButton, "ok", w_ - 320, buttonCaption, ModalResult::OK,
                     "Zuerst eine Datenbank wählen");
    addButton(0, "cancel", w_ - 162, "Abbrechen");
}

void KbListDialog::setRows(const std::vector<Row>& newRows) {
    if (&newRows != &rows) rows = newRows;
    // The open file when the owner prefers it (the last one, should several be
    // marked), else the first file that is not open.
    int start = -1;
    for (size_t i = 0; preferCurrent && i < rows.size(); ++i)
        if (rows[i].current) start = static_cast<int>(i);
    // Runs only while start is still -1. When the rows are all open files and preferCurrent is
    // off, it stays -1 and no row is selected.
    for (size_t i = 0; start < 0 && i < rows.size(); ++i)
        if (!rows[i].current) start = static_cast<int>(i);
    fillRows(
        rows.size(),
        [this](size_t i) -> std::vector<std::string> {
            return {rows[i].name, rows[i].netReplication ? "ja" : "", rows[i].file};
        },
        start);
}

KbListDialog* ShowKbList(const std::string& title, const std::string& header, const std::string& buttonCaption) {
    return OpenAppDialog<KbListDialog>(title, 720, 420, [&](AppWindow* window) {
        return new KbListDialog(window, -1, 0, 0, 720, 420, DialogBackground, header, buttonCaption);
    });
}
