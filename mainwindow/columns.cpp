// The document list's column sets (default, designs, a user view) and the
// widths a user gave them, remembered per database and set in "cache.kbc".
#include <SDL.h>

#include <algorithm>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "mainwindow/main_window.h"

namespace {

std::string JoinedWidths(const std::vector<int>& widths) {
    std::string out;
    for (int w : widths) {
        if (!out.empty()) out += ", ";
        out += std::to_string(w);
    }
    return out;
}

}  // namespace

void MainWindow::useListColumns(const KbView* view, bool designColumns) {
    std::vector<GuiTreeListCtrl::Column> columns;
    std::vector<std::string> names;
    std::string viewKey;
    if (view) {
        viewKey = view->designId;
        for (const KbViewColumn& c : view->columns) {
            columns.push_back({c.title, c.width});
            names.push_back(c.field);
        }
    } else if (designColumns) {
        viewKey = "design";
        columns = {{"Name", 250}, {"Art", 100}, {"Autor", 100}, {"Geändert", 160}};
    } else {
        viewKey = "standard";
        columns = {{"Titel", 250}, {"Tags", 120}, {"Autor", 100}, {"Geändert", 160}, {"Größe", 80}};
    }
    std::string design;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) design += ";";
        design += (view ? names[i] : columns[i].title) + "=" + std::to_string(columns[i].width);
    }
    std::string database = knowledgeBase ? knowledgeBase->databaseUuid : std::string();
    if (database == columnsDatabase && viewKey == columnsView && design == columnsDesign) return;
    columnsDatabase = database;
    columnsView = viewKey;
    columnsDesign = design;

    bool remembered = false;
    std::vector<int> widths;
    if (!database.empty() && viewCache.widths(database, viewKey, design, widths) && widths.size() == columns.size()) {
        for (size_t i = 0; i < columns.size(); ++i) columns[i].width = std::clamp(widths[i], 24, 2000);
        remembered = true;
    }
    documentList->setColumns(columns);
    userViewShown = view != nullptr;

    std::string text = view ? "" : designColumns ? "Design: " : "wie üblich: ";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ", ";
        text += columns[i].title + " " + std::to_string(columns[i].width);
    }
    SDL_Log("Spalten: %s%s", text.c_str(), remembered ? " (gemerkt)" : "");
    documentList->sortBy(-1, true);
}

void MainWindow::storeColumnWidths() {
    if (columnsDatabase.empty()) return;
    std::vector<int> widths;
    for (const GuiTreeListCtrl::Column& c : documentList->columns) widths.push_back(c.width);
    if (viewCache.setWidths(columnsDatabase, columnsView, columnsDesign, widths))
        SDL_Log("Spaltenbreiten gemerkt: %s", JoinedWidths(widths).c_str());
    else
        SDL_Log("cache.kbc nicht geschrieben: %s", viewCache.path.c_str());
}

void MainWindow::resetColumnWidths() {
    if (columnsDatabase.empty()) return;
    viewCache.forget(columnsDatabase, columnsView);
    columnsDesign.clear();
    SDL_Log("Spaltenbreiten zurückgesetzt");
    refreshList();
    statusBar->setText("Spaltenbreiten zurückgesetzt", 0);
    requestFrame();
}
