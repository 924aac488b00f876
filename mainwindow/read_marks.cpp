// Read marks: setting and clearing the personal unread state of documents by
// hand, for the selection or every unread row of the list.
#include <SDL.h>

#include "mainwindow/main_window.h"

void MainWindow::markRead(const std::vector<std::string>& ids, bool read) {
    if (!knowledgeBase || ids.empty()) return;
    std::string reason;
    if (knowledgeBase->markRead(ids, read, reason))
        refreshList();
    else
        showError("Lesemarke nicht gesetzt", reason);
}

void MainWindow::markSelected(bool read) {
    std::vector<std::string> ids;
    for (Document* row : selectedDocuments()) {
        SDL_Log("%s: %s", read ? "Gelesen" : "Ungelesen", row->info.title.c_str());
        // A mark by hand wins over the preview's pending one, either way.
        if (row->info.uuid == markReadId) markReadId.clear();
        ids.push_back(row->info.uuid);
    }
    markRead(ids, read);
}

void MainWindow::markAllRead() {
    std::vector<std::string> ids;
    for (const Document& row : rows)
        if (row.info.unread) ids.push_back(row.info.uuid);
    SDL_Log("Alle als gelesen markiert: %zu", ids.size());
    markReadId.clear();
    markRead(ids, true);
}
