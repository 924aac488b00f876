// The document list's column sets (default, designs, a user view) and the
// widths a user gave them, remembered per database and set in "cache.kbc".
#include <SDL.h>

#include <algorithm>

#include "controls/tree_list.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/window_host.h"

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

// Built once and handed out by reference; useListColumns copies the set before it lays widths over
// it, so the defaults stay as written.
const std::vector<GuiTreeListCtrl::Column>& DocumentListPane::standardColumns() {
    static const std::vector<GuiTreeListCtrl::Column> columns{
        {"Titel", 250}, {"Tags", 120}, {"Autor", 100}, {"Geändert", 160}, {"Größe", 80}};
    return columns;
}

// A view takes precedence over designColumns; with neither, the standard set is used. The view's
// pointer is not kept, only copies of its texts and widths.
void DocumentListPane::useListColumns(const KbView* view, bool designColumns) {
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
        columns = standardColumns();
    }
    // Built from the widths the set comes with, before remembered ones are laid over it, so
    // dragging a column does not change this text. The standard set begins "Titel=250;Tags=120"; a
    // view puts its field names in place of the titles.
    std::string design;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) design += ";";
        design += (view ? names[i] : columns[i].title) + "=" + std::to_string(columns[i].width);
    }
    KnowledgeBase* kb = host_.knowledgeBase();
    std::string database = kb ? kb->databaseUuid : std::string();
    // An unchanged set stops here. Going on would call setColumns and sortBy at every refresh of
    // the list and undo the sorting the user chose.
    if (database == columnsDatabase_ && viewKey == columnsView_ && design == columnsDesign_) return;
    columnsDatabase_ = database;
    columnsView_ = viewKey;
    columnsDesign_ = design;

    bool remembered = false;
    std::vector<int> widths;
    // The sizes must agree because the loop indexes the stored widths by column. A stored 5
    // becomes 24, a stored 5000 becomes 2000.
    if (!database.empty() && viewCache_.widths(database, viewKey, design, widths) && widths.size() == columns.size()) {
        for (size_t i = 0; i < columns.size(); ++i) columns[i].width = std::clamp(widths[i], 24, 2000);
        remembered = true;
    }
    list_->setColumns(columns);
    userViewShown_ = view != nullptr;

    std::string text = view ? "" : designColumns ? "Design: " : "wie üblich: ";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ", ";
        text += columns[i].title + " " + std::to_string(columns[i].width);
    }
    SDL_Log("Spalten: %s%s", text.c_str(), remembered ? " (gemerkt)" : "");
    list_->sortBy(-1, true);
}

// Stores under the key that useListColumns set last, so the widths belong to the columns now
// shown. An empty database id means there is nothing to store under.
void DocumentListPane::storeColumnWidths() {
    if (columnsDatabase_.empty()) return;
    std::vector<int> widths;
    for (const GuiTreeListCtrl::Column& c : list_->columns) widths.push_back(c.width);
    if (viewCache_.setWidths(columnsDatabase_, columnsView_, columnsDesign_, widths))
        SDL_Log("Spaltenbreiten gemerkt: %s", JoinedWidths(widths).c_str());
    else
        SDL_Log("cache.kbc nicht geschrieben: %s", viewCache_.path.c_str());
}

bool DocumentListPane::resetColumnWidths() {
    if (columnsDatabase_.empty()) return false;
    viewCache_.forget(columnsDatabase_, columnsView_);
    // With the design text emptied, the next useListColumns no longer takes its early return and
    // sets the columns anew. The caller therefore has to refresh the list after a true result.
    columnsDesign_.clear();
    SDL_Log("Spaltenbreiten zurückgesetzt");
    return true;
}
