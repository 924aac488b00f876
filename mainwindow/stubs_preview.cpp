// Stand-ins for the document list's lookups until the list itself lands;
// they behave as the list will, on whatever rows a caller put there.
#include "controls/tree_list.h"
#include "mainwindow/main_window.h"

// emplace leaves an existing entry alone, so a document keeps its number. With nextRowId at 5, "a"
// gets 5, "b" gets 6, and "a" again gets 5.
int MainWindow::idOf(const std::string& documentId) {
    auto [it, added] = rowIds.emplace(documentId, nextRowId);
    if (added) ++nextRowId;
    return it->second;
}

std::string MainWindow::titleOf(const std::string& documentId) {
    for (const Document& row : rows)
        if (row.info.uuid == documentId) return row.info.title;
    // With no matching row the id itself serves as the title.
    return documentId;
}

// The result points into rows, so it must not be kept across changes to them.
MainWindow::Document* MainWindow::findDocument(int rowId) {
    for (Document& row : rows)
        if (row.id == rowId) return &row;
    return nullptr;
}

// Also null when the selected item's id belongs to no document row.
MainWindow::Document* MainWindow::selectedDocument() {
    if (!documentList || documentList->getSelectionCount() == 0) return nullptr;
    const GuiTreeListCtrl::Item* item = documentList->getSelectedItem();
    return item ? findDocument(item->id) : nullptr;
}

// Follows the list's order; ids without a document row are skipped.
std::vector<MainWindow::Document*> MainWindow::selectedDocuments() {
    std::vector<Document*> out;
    if (!documentList) return out;
    for (int id : documentList->getSelectedIds())
        if (Document* row = findDocument(id)) out.push_back(row);
    return out;
}

std::string MainWindow::responseText(const std::string&, const KbdDocument&) { return {}; }

// Levels are joined by "/", tags by "; ". {{"a","b"},{},{"c"}} gives "a/b; c": an empty tag adds
// no separator.
std::string TagListText(const std::vector<std::vector<std::string>>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        std::string text;
        for (const std::string& level : tag) text += (text.empty() ? "" : "/") + level;
        if (!out.empty() && !text.empty()) out += "; ";
        out += text;
    }
    return out;
}
