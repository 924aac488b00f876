// The browsing panes in step: a rebuild reads the live documents once for
// the navigation and the list, the list follows the navigation's choice and
// the search, and the preview and the status line follow the list.
#include <SDL.h>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "mainwindow/main_window.h"

void MainWindow::refreshList() {
    // A search run narrows the list that the last rebuild read; every change
    // of the documents rebuilds first, so that list is still the current one.
    if (!search_.active()) navigation_.refreshFolders();

    DocumentListPane::Choice choice;
    choice.item = navigation_.navigationItem();
    choice.folder = navigation_.shownFolder();
    if (choice.folder.empty()) {
        choice.hasView = navigation_.currentView(choice.view);
        choice.userView = navigation_.shownUserView();
    }
    choice.query = search_.query();
    choice.modifiedRows = documents_.modifiedRows();
    choice.narrow = [this](const std::vector<const KbDocumentInfo*>& documents) {
        return search_.searchMatches(documents, live_.mark());
    };
    list_.refreshList(choice);
    // A read that failed leaves a list that is empty or short: said once per
    // file, so that it is not taken for all there is.
    if (knowledgeBase_ && !damageShown_ && !knowledgeBase_->damage().empty()) {
        damageShown_ = true;
        const std::string damage = knowledgeBase_->damage();
        SDL_Log("Datenbank beschädigt: %s", damage.c_str());
        MainMessageBox("Datenbank beschädigt\n\n" + damage + "\n\nDie Liste zeigt nur, was sich lesen lässt.", "Tavri",
                       MainBox::Note);
    }
    listToShow_ = true;
    // So does a list read in full (the first after opening a file): the
    // working lists of 100k rows were freed, and a later save reads only the
    // rows it changed.
    freeAfterShown_ = freeAfterShown_ || search_.active() || live_.takeReadInFull();

    preview_.syncPreview();
    if (!knowledgeBase_ || search_.query().empty()) showStatus();
    requestFrame();
}

void MainWindow::purgedOldVersions(int64_t logged, bool showsInLists) {
    // A list of 100k rows read again would hold the window for a second for
    // nothing: the purge keeps every head and what it shows.
    if (showsInLists || !live_.passOver(logged)) refreshList();
    requestFrame();
}

void MainWindow::syncView() {
    if (!navigation_.takeSelection()) return;
    if (!search_.query().empty()) {
        search_.clearQuery();
        setStatus("");
        SDL_Log("Suche zurückgesetzt: andere Ansicht");
    }
    refreshList();
    if (navigation_.navigationItem() == NavItem::ByDate) list_.list()->sortBy(3, false);
}

void MainWindow::showStatus() {
    if (knowledgeBase_) {
        size_t count = live_.documents().size();
        setStatus(knowledgeBase_->name + ": " + std::to_string(count) + (count == 1 ? " Dokument" : " Dokumente") +
                  (damageShown_ ? " lesbar, die Datei ist beschädigt" : ""));
    } else {
        setStatus("Keine Datenbank geöffnet");
    }
    requestFrame();
}

void MainWindow::clearDocumentSelection() {
    if (!list_.clearSelection()) return;
    preview_.syncPreview();
    requestFrame();
}
