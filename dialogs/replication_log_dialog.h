// The replication log, newest line first, with a button that empties it.
// The owner reads the log and refills the dialog whenever the log's change
// counter moves; the dialog keeps no copy of the entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "replication/replication_log.h"

class GuiLabel;
class GuiTreeListCtrl;

class ReplicationLogDialog : public GuiDialog {
public:
    ReplicationLogDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background,
                         const std::string& header);
    ~ReplicationLogDialog() override;

    std::function<void()> onClear;
    int64_t seenLogChanges = 0;  // the log's change counter at the last fill; the owner's
    GuiTreeListCtrl* list = nullptr;
    GuiLabel* statusLabel = nullptr;

    // Entries oldest first, as the log gives them; shown newest first.
    void setEntries(const std::vector<ReplicationLogEntry>& entries);
    void setStatus(const std::string& text);

    const char* className() const override { return "ReplicationLogDialog"; }
    void onCommand(GuiEvent& event) override;
};

// Opens the dialog modal over the main window ("Replikationsprotokoll",
// 1100 x 520); null when the window cannot be made.
ReplicationLogDialog* ShowReplicationLog(const std::string& header);
