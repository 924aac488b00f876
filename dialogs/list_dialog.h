// The frame the chooser dialogs share: a header line, a list of the caller's
// rows that sorts by a click on a column's header, a status line under it and
// a row of buttons at the foot; the selected item is found again among the
// rows wherever sorting moved it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "controls/tree_list.h"
#include "gui/window.h"

class GuiButton;
class GuiLabel;

class ListDialog : public GuiDialog {
public:
    GuiTreeListCtrl* list = nullptr;
    GuiLabel* statusLabel = nullptr;

    void setStatus(const std::string& text);
    // The index into the rows last given; -1 for none.
    int selectedRow() const;

    void onCommand(GuiEvent& event) override;

protected:
    // The header across the top, the list (named listName, with these columns)
    // from 40 px down to the status line (named statusName) 65 px above the
    // foot.
    ListDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background, const std::string& header,
               const std::string& listName, std::initializer_list<std::pair<const char*, int>> columns,
               const std::string& statusName);

    // A 150 x 25 button in the row at the foot, its left edge at x.
    GuiButton* addButton(int id, const std::string& name, int x, const std::string& caption);
    // Such a button that closes the dialog with `result`; with a refusal,
    // only when a row is selected: otherwise the status line says the
    // refusal and the dialog stays open.
    void addClosingButton(int id, const std::string& name, int x, const std::string& caption, int result,
                          const std::string& refusal = "");
    // Refills the list with `count` rows, row i showing cellsOf(i), and starts
    // on row `start` (none when it names no row). A template so that a long
    // fill builds each row's cells in place, as a hand-written loop would.
    template <class CellsOf>
    void fillRows(size_t count, CellsOf cellsOf, int start) {
        list->clear();
        filledRows = count;
        int startItem = -1;
        for (size_t i = 0; i < count; ++i) {
            const int item = list->addItem(-1, static_cast<int>(i) + 1, cellsOf(i));
            if (static_cast<int>(i) == start) startItem = item;
        }
        if (startItem >= 0) list->setSelectedIndex(startItem, false);
    }

private:
    struct ClosingButton {
        int id;
        int result;
        std::string refusal;
    };
    std::vector<ClosingButton> closingButtons;
    // Items carry their row's number + 1 as their id; ids past the last
    // fill's rows name none.
    size_t filledRows = 0;
};
