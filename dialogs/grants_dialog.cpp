// The grants dialog. List items carry the row number + 1 as their id, so a
// list sorted by a header still maps back to the rows.
#include "dialogs/grants_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

namespace {
constexpr int GrantsAllowButton = 353;
constexpr int GrantsRemoveButton = 354;
constexpr int GrantsBlockButton = 355;
}  // namespace

GrantsDialog::GrantsDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                           const std::string& header)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background) {
    addChild(new GuiLabel(nullptr, -1, 12, 12, w_ - 24, 20, DialogTextColour, header, GuiDefaultFont,
                          GuiLabel::LeftAligned));
    list = new GuiTreeListCtrl(nullptr, -1, 12, 40, w_ - 24, h_ - 113, DialogFieldColour, GuiDefaultFont);
    list->name = "grants";
    list->sortOnHeaderClick = true;
    list->addColumn("Name", 140);
    list->addColumn("Fingerabdruck", 330);
    list->addColumn("Zustand", 110);
    list->addColumn("Anfrage", w_ - 624);
    addChild(list);
    statusLabel = new GuiLabel(nullptr, -1, 12, h_ - 65, w_ - 24, 20, DialogTextColour, "", GuiDefaultFont,
                               GuiLabel::LeftAligned);
    statusLabel->name = "grants_status";
    addChild(statusLabel);
    auto button = [&](int buttonId, int bx, const char* caption, const char* name_, const char* tooltip_) {
        auto* b =
            new GuiButton(nullptr, buttonId, bx, h_ - 37, 150, 25, DialogButtonColour, caption, GuiDefaultFont, 0);
        b->name = name_;
        b->tooltip = tooltip_;
        addChild(b);
    };
    button(GrantsAllowButton, 12, "Freigeben", "grants_allow", "");
    button(GrantsBlockButton, 170, "Sperren", "grants_block",
           "Neue Einträge dieser ID nimmt dieser Rechner nicht mehr an (gilt nur hier)");
    button(GrantsRemoveButton, 328, "Entfernen", "grants_remove",
           "Freigabe bzw. Anfrage entfernen, eine Sperre aufheben");
    button(1, w_ - 162, "Schließen", "close", "");
}

GrantsDialog::~GrantsDialog() = default;

void GrantsDialog::setRows(const std::vector<Row>& newRows) {
    const std::string remembered = selectedIdentity();
    if (&newRows != &rows) rows = newRows;
    list->clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const int index =
            list->addItem(-1, static_cast<int>(i) + 1, {row.name, row.fingerprint, row.state, row.request});
        if (remembered.empty() ? i == 0 : row.id == remembered) list->setSelectedIndex(index, false);
    }
}

void GrantsDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

std::string GrantsDialog::selectedIdentity() const {
    if (!list->getSelectedItem()) return {};
    const int id_ = list->getSelectedId();
    if (id_ < 1 || id_ > static_cast<int>(rows.size())) return {};
    return rows[static_cast<size_t>(id_ - 1)].id;
}

void GrantsDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand) return;
    std::function<void(const std::string&)>* action = nullptr;
    switch (event.value) {
    case GrantsAllowButton:
        action = &onAllow;
        break;
    case GrantsRemoveButton:
        action = &onRemove;
        break;
    case GrantsBlockButton:
        action = &onBlock;
        break;
    default:
        return;
    }
    const std::string identity = selectedIdentity();
    if (identity.empty()) {
        setStatus("Zuerst eine ID wählen");
        return;
    }
    // A copy: the callback may refill or even replace the callbacks.
    if (auto call = *action) call(identity);
}

GrantsDialog* ShowGrants(const std::string& header) {
    return OpenAppDialog<GrantsDialog>("Freigaben", 900, 340, [&](AppWindow* window) {
        return new GrantsDialog(window, -1, 0, 0, 900, 340, DialogBackground, header);
    });
}
