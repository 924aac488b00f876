// The host search dialog. List items carry the row number + 1 as their id,
// so a list sorted by a header still maps back to the rows.
#include "dialogs/host_search_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {

constexpr int HostOtherButton = 385;
constexpr int HostListButton = 386;
constexpr int HostAgainButton = 387;

// Lays buttons out left to right, 158 px apart.
struct HostButtonRow {
    int x;
    int y;
    GuiWindow* dialog;
    void add(int id, const char* caption, const char* name) {
        auto* b = new GuiButton(nullptr, id, x, y, 150, 25, DialogButtonColour, caption, GuiDefaultFont, 0);
        b->name = name;
        dialog->addChild(b);
        x += 158;
    }
};

}  // namespace

HostSearchDialog::HostSearchDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                                   const std::string& header)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background) {
    addChild(new GuiLabel(nullptr, -1, 12, 12, w_ - 24, 20, DialogTextColour, header, GuiDefaultFont,
                          GuiLabel::LeftAligned));
    list = new GuiTreeListCtrl(nullptr, -1, 12, 40, w_ - 24, h_ - 113, DialogFieldColour, GuiDefaultFont);
    list->name = "found_hosts";
    list->sortOnHeaderClick = true;
    list->addColumn("Adresse", 170);
    list->addColumn("Rechnername", 150);
    list->addColumn("ID", 480);
    list->addColumn("Woher", w_ - 844);
    addChild(list);
    statusLabel = new GuiLabel(nullptr, -1, 12, h_ - 65, w_ - 24, 20, DialogTextColour, "", GuiDefaultFont,
                               GuiLabel::LeftAligned);
    statusLabel->name = "found_status";
    addChild(statusLabel);
    HostButtonRow row{12, h_ - 37, this};
    row.add(HostListButton, "Datenbanken ...", "found_fetch");
    row.add(HostOtherButton, "Anderer Rechner ...", "found_other");
    row.add(HostAgainButton, "Neu suchen", "found_again");
    auto* closeButton =
        new GuiButton(nullptr, 1, w_ - 162, h_ - 37, 150, 25, DialogButtonColour, "Schließen", GuiDefaultFont, 0);
    closeButton->name = "close";
    addChild(closeButton);
}

HostSearchDialog::~HostSearchDialog() = default;

void HostSearchDialog::setRows(const std::vector<Row>& newRows) {
    if (&newRows != &rows) rows = newRows;
    list->clear();
    int first = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const int index =
            list->addItem(-1, static_cast<int>(i) + 1, {row.address, row.computerName, row.id, row.origin});
        if (first < 0) first = index;
    }
    if (first >= 0) list->setSelectedIndex(first, false);
}

void HostSearchDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

int HostSearchDialog::selectedRow() const {
    if (!list->getSelectedItem()) return -1;
    const int id_ = list->getSelectedId();
    return id_ < 1 || id_ > static_cast<int>(rows.size()) ? -1 : id_ - 1;
}

void HostSearchDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand) return;
    switch (event.value) {
    case HostAgainButton:
        close(SearchAgainResult);
        break;
    case HostOtherButton:
        close(OtherHostResult);
        break;
    case HostListButton:
        if (selectedRow() >= 0)
            close(ListKbsResult);
        else
            setStatus("Zuerst einen Rechner wählen");
        break;
    default:
        break;
    }
}

HostSearchDialog* ShowHostSearch(const std::string& header) {
    return OpenAppDialog<HostSearchDialog>("Neue Replik", 1000, 340, [&](AppWindow* window) {
        return new HostSearchDialog(window, -1, 0, 0, 1000, 340, DialogBackground, header);
    });
}
