// The chooser dialogs' shared frame.
#include "dialogs/list_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "dialogs/dialog_frame.h"
#include "gui/events.h"

// Lays out the header, list and status line, and decides whether a button may close the dialog. A
// derived constructor adds its buttons, and fillRows gives each item its row number + 1 as id. On
// a press, onCommand looks the button up in closingButtons and, if it has a refusal text, asks
// selectedRow whether a row is chosen.
ListDialog::ListDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                       const std::string& header, const std::string& listName,
                       std::initializer_list<std::pair<const char*, int>> columns, const std::string& statusName)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, header);
    list = AddDialogTreeList(this, listName, 12, 40, w_ - 24, h_ - 113);
    list->sortOnHeaderClick = true;
    for (const auto& column : columns) list->addColumn(column.first, column.second);
    statusLabel = AddDialogLabel(this, 12, h_ - 65, w_ - 24, 20, "", statusName);
}

GuiButton* ListDialog::addButton(int buttonId, const std::string& buttonName, int buttonX, const std::string& caption) {
    return AddDialogButton(this, buttonId, buttonName, buttonX, h - 37, 150, 25, caption);
}

void ListDialog::addClosingButton(int buttonId, const std::string& buttonName, int buttonX, const std::string& caption,
                                  int result, const std::string& refusal) {
    addButton(buttonId, buttonName, buttonX, caption);
    closingButtons.push_back({buttonId, result, refusal});
}

void ListDialog::setStatus(const std::string& text) {
    statusLabel->setValueText(text);
    statusLabel->invalidate();
}

int ListDialog::selectedRow() const {
    if (!list->getSelectedItem()) return -1;
    const int itemId = list->getSelectedId();
    // After a fill with five rows, ids 1 to 5 give rows 0 to 4, and other ids give -1.
    return itemId < 1 || itemId > static_cast<int>(filledRows) ? -1 : itemId - 1;
}

void ListDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand) return;
    for (const ClosingButton& button : closingButtons) {
        if (button.id != event.value) continue;
        // A button without a refusal text closes the dialog whether or not a row is selected.
        if (button.refusal.empty() || selectedRow() >= 0)
            close(button.result);
        else
            setStatus(button.refusal);
        return;
    }
}
