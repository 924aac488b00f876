// The knowledge-base chooser. List items carry the row number + 1 as their
// id, so a list sorted by a header still maps back to the caller's rows.
#include "dialogs/kb_list_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
constexpr int KbListAcceptButton = 401;
}

KbListDialog::KbListDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                           const std::string& header, const std::string& buttonCaption)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background) {
    addChild(new GuiLabel(nullptr, -1, 12, 12, w_ - 24, 20, DialogTextColour, header, GuiDefaultFont,
                          GuiLabel::LeftAligned));
    list = new GuiTreeListCtrl(nullptr, -1, 12, 40, w_ - 24, h_ - 113, DialogFieldColour, GuiDefaultFont);
    list->name = "kbs";
    list->sortOnHeaderClick = true;
    list->addColumn("Name", 300);
    list->addColumn("Mit anderen Rechnern", 190);
    list->addColumn("Datei", w_ - 534);
    addChild(list);
    statusLabel = new GuiLabel(nullptr, -1, 12, h_ - 65, w_ - 24, 20, DialogTextColour, "", GuiDefaultFont,
                               GuiLabel::LeftAligned);
    statusLabel->name = "kbs_status";
    addChild(statusLabel);
    auto* accept = new GuiButton(nullptr, KbListAcceptButton, w_ - 320, h_ - 37, 150, 25, DialogButtonColour,
                                 buttonCaption, GuiDefaultFont, 0);
    accept->name = "ok";
    addChild(accept);
    auto* cancel =
        new GuiButton(nullptr, 0, w_ - 162, h_ - 37, 150, 25, DialogButtonColour, "Abbrechen", GuiDefaultFont, 0);
    cancel->name = "cancel";
    addChild(cancel);
}

KbListDialog::~KbListDialog() = default;

void KbListDialog::setRows(const std::vector<Row>& newRows) {
    if (&newRows != &rows) rows = newRows;
    list->clear();
    int first = -1, marked = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const int index =
            list->addItem(-1, static_cast<int>(i) + 1, {row.name, row.netReplication ? "ja" : "", row.file});
        if (!row.current && first < 0) first = index;
        if (preferCurrent && row.current) marked = index;
    }
    const int chosen = preferCurrent && marked >= 0 ? marked : first;
    if (chosen >= 0) list->setSelectedIndex(chosen, false);
}

void KbListDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

int KbListDialog::selectedRow() const {
    if (!list->getSelectedItem()) return -1;
    const int id_ = list->getSelectedId();
    return id_ < 1 || id_ > static_cast<int>(rows.size()) ? -1 : id_ - 1;
}

void KbListDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand || event.value != KbListAcceptButton) return;
    if (selectedRow() >= 0)
        close(ModalResult::OK);
    else
        setStatus("Zuerst eine Datenbank wählen");
}

KbListDialog* ShowKbList(const std::string& title, const std::string& header, const std::string& buttonCaption) {
    return OpenAppDialog<KbListDialog>(title, 720, 420, [&](AppWindow* window) {
        return new KbListDialog(window, -1, 0, 0, 720, 420, DialogBackground, header, buttonCaption);
    });
}
