// Read marks: setting and clearing the personal unread state of documents by
// hand, for the selection or every unread row of the list.
#include <SDL.h>

#include "mainwindow/main_window.h"

void MainWindow::markRead(const std::vector<std::string>& ids, bool read) {
    if (!knowledgeBase_ || ids.empty()) return;
    std::string reason;
    if (knowledgeBase_->markRead(ids, read, reason))
        refreshList();
    else
        showError("Lesemarke nicht gesetzt", reason);
}

void MainWindow::markSelected(bool read) {
    std::vector<std::string> ids;
    for (DocumentListPane::Document* row : list_.selectedDocuments()) {
        SDL_Log("%s: %s", read ? "Gelesen" : "Ungelesen", row->info.title.c_str());
        // A mark by hand wins over the preview's pending one, either way.
        preview_.cancelReadMark(row->info.uuid);
        ids.push_back(row->info.uuid);
    }
    markRead(ids, read);
}

void MainWindow::markAllRead() {
    std::vector<std::string> ids;
    for (const DocumentListPane::Document& row : list_.rows())
        if (row.info.unread) ids.push_back(row.info.uuid);
    SDL_Log("Alle als gelesen markiert: %zu", ids.size());
    preview_.cancelReadMark("");
    // With nothing to mark the list stays as it is: the status line says so.
    if (ids.empty()) {
        setStatus("Alle Dokumente der Liste sind schon gelesen");
        requestFrame();
        return;
    }
    markRead(ids, true);
}
