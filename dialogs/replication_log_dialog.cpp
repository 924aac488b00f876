// The replication log dialog.
#include "dialogs/replication_log_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
constexpr int ReplicationLogClearButton = 369;
}

ReplicationLogDialog::ReplicationLogDialog(AppWindow* window, int id, int x, int y, int w, int h,
                                           SDL_Color background, const std::string& header)
    : GuiDialog(window, id, x, y, w, h, background) {
    addChild(new GuiLabel(nullptr, -1, 12, 12, w - 24, 20, DialogTextColour, header, GuiDefaultFont,
                          GuiLabel::LeftAligned));
    list = new GuiTreeListCtrl(nullptr, -1, 12, 40, w - 24, h - 113, DialogFieldColour, MonoFont());
    list->name = "repl_log";
    list->sortOnHeaderClick = true;
    list->addColumn("Zeit", 195);
    list->addColumn("Was", 110);
    list->addColumn("Meldung", w - 349);
    addChild(list);
    statusLabel = new GuiLabel(nullptr, -1, 12, h - 65, w - 24, 20, DialogTextColour, "", GuiDefaultFont,
                               GuiLabel::LeftAligned);
    statusLabel->name = "repl_log_status";
    addChild(statusLabel);
    auto* clear = new GuiButton(nullptr, ReplicationLogClearButton, 12, h - 37, 150, 25, DialogButtonColour, "Leeren",
                                GuiDefaultFont, 0);
    clear->name = "repl_log_clear";
    addChild(clear);
    auto* closeButton = new GuiButton(nullptr, 1, w - 162, h - 37, 150, 25, DialogButtonColour, "Schließen",
                                      GuiDefaultFont, 0);
    closeButton->name = "close";
    addChild(closeButton);
}

ReplicationLogDialog::~ReplicationLogDialog() = default;

void ReplicationLogDialog::setEntries(const std::vector<ReplicationLogEntry>& entries) {
    list->clear();
    int id = 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        list->addItem(-1, ++id, {it->time, it->kind, it->text});
}

void ReplicationLogDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

void ReplicationLogDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand || event.value != ReplicationLogClearButton) return;
    if (auto call = onClear) call();
}

ReplicationLogDialog* ShowReplicationLog(const std::string& header) {
    return OpenAppDialog<ReplicationLogDialog>("Replikationsprotokoll", 1100, 520, [&](AppWindow* window) {
        return new ReplicationLogDialog(window, -1, 0, 0, 1100, 520, DialogBackground, header);
    });
}
