// The replication log's dialog: opened, kept in step with the log (also with
// lines the network server's threads add) and cleared.
#include <SDL.h>

#include "core/kb_now.h"
#include "dialogs/replication_log_dialog.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/window_helpers.h"
#include "replication/replication_log.h"

// Builds the dialog, registers how closing and clearing reach this object, and then fills the
// list. If no dialog could be made, nothing is registered and logDialog_ keeps its value.
void ReplicationControl::showReplicationLog() {
    std::string place = log_.path();
    if (place.empty()) place = "nur für diese Sitzung nicht gespeichert (ohne Einstellungen)";
    ReplicationLogDialog* dialog = ShowReplicationLog("Replikationen, Server, Freigaben und Partner (" + place + "):");
    if (!dialog) return;
    logDialog_ = dialog;
    host_.ask(WindowHost::LogOpen, dialog, [this](GuiWindow*, int) { logDialog_ = nullptr; });
    dialog->onClear = [this] {
        std::string error;
        if (log_.clear(error))
            SDL_Log("Replikationsprotokoll geleert");
        else if (logDialog_)
            logDialog_->setStatus("Nicht geleert: " + error);
    };
    // Forced, so the first fill does not depend on the value seenLogChanges starts with.
    fillReplicationLog(true);
}

void ReplicationControl::fillReplicationLog(bool always) {
    if (!logDialog_) return;
    // The count is taken before the entries are read. A line another thread adds in between moves
    // the count again and causes one more refill; in the reverse order it could be counted as seen
    // without ever being shown.
    int64_t count = log_.changeCount();
    if (!always && logDialog_->seenLogChanges == count) return;
    logDialog_->seenLogChanges = count;
    std::vector<ReplicationLogEntry> entries = log_.read(2000);
    for (ReplicationLogEntry& entry : entries) entry.time = IsoToLocalText(entry.time);
    logDialog_->setEntries(entries);
    logDialog_->setStatus(entries.empty()       ? "Keine Einträge"
                          : entries.size() == 1 ? "1 Eintrag"
                                                : std::to_string(entries.size()) + " Einträge");
    host_.requestFrame();
}

// The pointer is only compared, not read through.
void ReplicationControl::dialogClosed(const GuiWindow* dialog) {
    if (dialog && dialog == static_cast<const GuiWindow*>(logDialog_)) logDialog_ = nullptr;
}
