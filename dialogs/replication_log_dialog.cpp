// The replication log dialog.
#include "dialogs/replication_log_dialog.h"

#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
// Shows the replication log in a monospaced list and passes the clear button on to the owner.
// setEntries replaces the whole list and walks the entries from the back, so the last one comes
// out on top. A press on the button does not touch the list here: it changes when the owner calls
// setEntries again.
constexpr int ReplicationLogClearButton = 369;
}

ReplicationLogDialog::ReplicationLogDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_,
                                           SDL_Color background, const std::string& header)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, header);
    list = AddDialogTreeList(this, "repl_log", 12, 40, w_ - 24, h_ - 113, MonoFont());
    list->sortOnHeaderClick = true;
    list->addColumn("Zeit", 195);
    list->addColumn("Was", 110);
    list->addColumn("Meldung", w_ - 349);
    statusLabel = AddDialogLabel(this, 12, h_ - 65, w_ - 24, 20, "", "repl_log_status");
    AddDialogButton(this, ReplicationLogClearButton, "repl_log_clear", 12, h_ - 37, 150, 25, "Leeren");
    AddDialogButton(this, 1, "close", w_ - 162, h_ - 37, 150, 25, "Schließen");
}

ReplicationLogDialog::~ReplicationLogDialog() = default;

void ReplicationLogDialog::setEntries(const std::vector<ReplicationLogEntry>& entries) {
    list->clear();
    // The ids number the rows as shown, not the entries as given: with three entries, id 1 belongs
    // to entries[2].
    int id_ = 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        list->addItem(-1, ++id_, {it->time, it->kind, it->text});
}

void ReplicationLogDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

void ReplicationLogDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand || event.value != ReplicationLogClearButton) return;
    // The copy keeps the function alive while it runs, even if the callback replaces onClear.
    if (auto call = onClear) call();
}

ReplicationLogDialog* ShowReplicationLog(const std::string& header) {
    return OpenAppDialog<ReplicationLogDialog>("Replikationsprotokoll", 1100, 520, [&](AppWindow* window) {
        return new ReplicationLogDialog(window, -1, 0, 0, 1100, 520, DialogBackground, header);
    });
}
