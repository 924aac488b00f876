// The fetch-replica dialog. List items carry the row number + 1 as their id,
// so a list sorted by a header still maps back to the rows.
#include "dialogs/fetch_replica_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
constexpr int FetchButton = 369;
}

FetchReplicaDialog::FetchReplicaDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_,
                                       SDL_Color background, const std::string& header)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background) {
    addChild(new GuiLabel(nullptr, -1, 12, 12, w_ - 24, 20, DialogTextColour, header, GuiDefaultFont,
                          GuiLabel::LeftAligned));
    list = new GuiTreeListCtrl(nullptr, -1, 12, 40, w_ - 24, h_ - 113, DialogFieldColour, GuiDefaultFont);
    list->name = "remote_kbs";
    list->sortOnHeaderClick = true;
    list->addColumn("Name", 220);
    list->addColumn("Hier", w_ - 264);
    addChild(list);
    statusLabel = new GuiLabel(nullptr, -1, 12, h_ - 65, w_ - 24, 20, DialogTextColour, "", GuiDefaultFont,
                               GuiLabel::LeftAligned);
    statusLabel->name = "fetch_status";
    addChild(statusLabel);
    auto* fetch =
        new GuiButton(nullptr, FetchButton, w_ - 320, h_ - 37, 150, 25, DialogButtonColour, "Holen", GuiDefaultFont, 0);
    fetch->name = "ok";
    addChild(fetch);
    auto* cancel =
        new GuiButton(nullptr, 0, w_ - 162, h_ - 37, 150, 25, DialogButtonColour, "Abbrechen", GuiDefaultFont, 0);
    cancel->name = "cancel";
    addChild(cancel);
}

FetchReplicaDialog::~FetchReplicaDialog() = default;

void FetchReplicaDialog::setRows(const std::vector<Row>& newRows) {
    if (&newRows != &rows) rows = newRows;
    list->clear();
    bool chosen = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool here = !rows[i].localPath.empty();
        const int index = list->addItem(-1, static_cast<int>(i) + 1, {rows[i].name, here ? "schon hier" : "nur dort"});
        if (!here && !chosen) {
            list->setSelectedIndex(index, false);
            chosen = true;
        }
    }
}

void FetchReplicaDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

int FetchReplicaDialog::selectedRow() const {
    if (!list->getSelectedItem()) return -1;
    const int id_ = list->getSelectedId();
    return id_ < 1 || id_ > static_cast<int>(rows.size()) ? -1 : id_ - 1;
}

void FetchReplicaDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand || event.value != FetchButton) return;
    if (selectedRow() >= 0)
        close(ModalResult::OK);
    else
        setStatus("Zuerst eine Datenbank wählen");
}

FetchReplicaDialog* ShowFetchReplica(const std::string& header) {
    return OpenAppDialog<FetchReplicaDialog>("Datenbanken auf dem Rechner", 760, 340, [&](AppWindow* window) {
        return new FetchReplicaDialog(window, -1, 0, 0, 760, 340, DialogBackground, header);
    });
}
