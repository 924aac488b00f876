// Opening knowledge bases and start-up: how the window comes to have a
// current knowledge base.
#include <SDL.h>

#include "controls/status_bar.h"
#include "mainwindow/main_window.h"

void MainWindow::loadIdentity(const std::string& path) {
    identityFilePath = path;
}

void MainWindow::startWith(const std::string&, bool) {
    if (!settingsWarning.empty()) statusBar->setText(settingsWarning, 0);
}

bool MainWindow::openKnowledgeBase(const std::string& path) {
    std::string reason;
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(path, identity, reason);
    if (!kb) {
        showError("Datenbank nicht geöffnet", reason);
        return false;
    }
    SDL_Log("Datenbank geöffnet: %s", path.c_str());
    useKnowledgeBase(std::move(kb));
    return true;
}

void MainWindow::useKnowledgeBase(std::unique_ptr<KnowledgeBase> kb) {
    knowledgeBase = std::move(kb);
    updateKbTitle();
    showEmpty();
    refreshFolders();
    refreshList();
}
