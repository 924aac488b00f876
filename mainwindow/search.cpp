// The search bar above the document list: showing and hiding it, running a
// query through the full-text index (trashed documents by their titles), and
// the documents of "Doppelte Werte".
#include <SDL.h>

#include <unordered_set>

#include "controls/button.h"
#include "controls/label.h"
#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/layout.h"
#include "mainwindow/main_window.h"

std::string FoldCaseForSearch(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next == 0x84 || next == 0x96 || next == 0x9C) out[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return out;
}

void MainWindow::showSearch(bool show) {
    GuiObject* bar[] = {searchLabel, searchText, searchGo, searchClose};
    if (show) {
        if (!searchShown) {
            searchShown = true;
            for (GuiObject* widget : bar) widget->h = 26;
            attachSearchBar(true);
            listPane->layout();
            SDL_Log("Suche geöffnet");
        }
        MainAppWindow->root->setFocus(searchText);
        requestFrame();
        return;
    }
    if (searchShown) {
        searchShown = false;
        if (focusWithin(searchText)) MainAppWindow->root->setFocus(documentList);
        for (GuiObject* widget : bar) widget->h = 0;
        attachSearchBar(false);
        searchText->setValueText("");
        listPane->layout();
        SDL_Log("Suche geschlossen");
        if (!searchQuery.empty()) {
            searchQuery.clear();
            searchActive = true;
            refreshList();
            searchActive = false;
            syncPreview();
        }
        statusBar->setText("", 0);
    }
    requestFrame();
}

void MainWindow::runSearch() {
    std::string query;
    searchText->getValueText(query);
    searchQuery = TrimSpace(query);
    uint32_t started = SDL_GetTicks();
    searchActive = true;
    refreshList();
    searchActive = false;
    SDL_Log("Suche: %u ms", static_cast<unsigned>(SDL_GetTicks() - started));
    syncPreview();
    if (searchQuery.empty()) statusBar->setText("", 0);
    requestFrame();
}

std::vector<KbDocumentInfo> MainWindow::filterBySearch(const std::vector<KbDocumentInfo>& documents) {
    std::vector<const KbDocumentInfo*> given;
    given.reserve(documents.size());
    for (const KbDocumentInfo& d : documents) given.push_back(&d);
    std::vector<KbDocumentInfo> kept;
    for (const KbDocumentInfo* d : searchMatches(given)) kept.push_back(*d);
    return kept;
}

std::vector<const KbDocumentInfo*> MainWindow::searchMatches(const std::vector<const KbDocumentInfo*>& documents) {
    std::unordered_set<std::string> hits;
    for (const KbDocumentInfo& d : knowledgeBase->search(searchQuery)) hits.insert(d.uuid);
    std::vector<std::string> words;
    std::string word;
    for (char c : searchQuery + " ") {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            if (!word.empty()) words.push_back(FoldCaseForSearch(word));
            word.clear();
        } else {
            word += c;
        }
    }
    std::vector<const KbDocumentInfo*> kept;
    for (const KbDocumentInfo* d : documents) {
        bool keep = hits.count(d->uuid) != 0;
        if (!keep && d->deleted) {
            std::string title = FoldCaseForSearch(d->title);
            keep = true;
            for (const std::string& w : words)
                if (title.find(w) == std::string::npos) keep = false;
        }
        if (keep) kept.push_back(d);
    }
    statusBar->setText(std::to_string(kept.size()) + " Treffer für „" + searchQuery + "“", 0);
    SDL_Log("Suche \"%s\": %d Treffer", searchQuery.c_str(), static_cast<int>(kept.size()));
    return kept;
}

std::vector<KbDocumentInfo> MainWindow::documentsWithDuplicates() {
    std::vector<KbDocumentInfo> out;
    if (!knowledgeBase || duplicates.empty()) return out;
    // The live rows know whether they are marked.
    const std::vector<KbDocumentInfo>& live = liveDocuments();
    updateLiveRoles();
    for (size_t i = 0; i < live.size(); ++i)
        if (liveRoles[i] & kLiveDuplicate) out.push_back(live[i]);
    return out;
}
