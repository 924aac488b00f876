// Filing documents: into a folder chosen in the folder dialog or dragged
// onto, moved from the folder the list shows, and taken out of it.
#include <SDL.h>

#include <algorithm>
#include <map>

#include "dialogs/folder_choice_dialog.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/organiser.h"
#include "mainwindow/window_host.h"

namespace {

const char kNoDesigns[] = "Masken und Ansichten kommen nicht in Ordner";

}  // namespace

std::vector<Organiser::Row> Organiser::selectedRows() {
    std::vector<Row> rows;
    for (DocumentListPane::Document* row : list_.selectedDocuments())
        rows.push_back({row->info.uuid, row->info.title, row->info.deleted});
    return rows;
}

bool Organiser::isDesign(const std::string& id) { return designs_.designInfos().count(id) != 0; }

void Organiser::askFileInFolder() {
    std::vector<std::string> ids;
    std::string title;
    for (const Row& row : selectedRows())
        if (!row.deleted && !isDesign(row.id)) {
            ids.push_back(row.id);
            title = row.title;
        }
    DocumentListPane::Document* current = list_.selectedDocument();
    if (!host_.knowledgeBase() || !current) return;
    if (ids.empty()) {
        if (isDesign(current->info.uuid)) {
            SDL_Log("Nicht abgelegt: Gestaltungselement %s", current->info.title.c_str());
            host_.setStatus(kNoDesigns);
            host_.requestFrame();
        }
        return;
    }
    if (navigation_.folders().empty()) {
        host_.setStatus("Zuerst einen Ordner anlegen (Rechtsklick auf \"Ordner\" in der Navigation)");
        host_.requestFrame();
        return;
    }
    const std::string what = ids.size() == 1 ? "\"" + title + "\"" : std::to_string(ids.size()) + " Dokumente";
    FolderDialog* dialog = ChooseFolder("In Ordner ablegen", "Ordner für " + what + ":", navigation_.folders());
    host_.ask(WindowHost::FileInFolder, dialog, [this, ids](GuiWindow* closed, int value) {
        auto* chooser = dynamic_cast<FolderDialog*>(closed);
        const std::string folder = chooser ? chooser->selectedFolder() : std::string();
        if (value == ModalResult::OK && !folder.empty()) fileDocuments(ids, folder, false);
    });
}

void Organiser::fileDocument(const std::string& id, const std::string& folder, bool move) {
    fileDocuments({id}, folder, move);
}

size_t Organiser::fileDocuments(const std::vector<std::string>& ids, const std::string& folder, bool move,
                                size_t* leftInShown) {
    KnowledgeBase* kb = host_.knowledgeBase();
    const std::string shown = navigation_.shownFolder();
    // Into the folder shown is no move: nothing to take it out of.
    const bool moving = move && !shown.empty() && shown != folder;
    const std::string path = navigation_.folderPath(folder);
    std::string status;
    size_t filed = 0, notTakenOut = 0;
    // Each document is tried: one refused (purged meanwhile) keeps no other
    // out. The reasons are said once each, in one box after the last.
    std::vector<std::string> notFiled, notRemoved;
    auto remember = [](std::vector<std::string>& reasons, const std::string& reason) {
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
    };
    // Asked once: every filing changes the file, which would make the
    // catalogue ask the store again for each document.
    const std::map<std::string, DesignCatalogue::DesignInfo>& designs = designs_.designInfos();
    for (const std::string& id : ids) {
        if (designs.count(id)) {
            SDL_Log("Nicht abgelegt: Gestaltungselement %s", id.c_str());
            status = kNoDesigns;
            continue;
        }
        std::string reason = "Keine Datenbank geöffnet";
        if (!kb || !kb->addToFolder(folder, id, reason)) {
            remember(notFiled, reason);
            continue;
        }
        // A document that stays in the shown folder as well is filed, not moved.
        bool moved = moving;
        if (moving && !kb->removeFromFolder(shown, id, reason)) {
            remember(notRemoved, reason);
            moved = false;
            ++notTakenOut;
        }
        const DocumentListPane::Document* row = list_.rowOf(id);
        const std::string title = row ? row->info.title : id;
        SDL_Log("%s in Ordner %s: %s", moved ? "Verschoben" : "Abgelegt", path.c_str(), title.c_str());
        status = "\"" + title + "\" " + (moved ? "verschoben nach " : "abgelegt in ") + "\"" + path + "\"";
        ++filed;
    }
    if (leftInShown) *leftInShown = notTakenOut;
    // One rebuild for every document of a drop, however many.
    if (filed > 0) host_.refreshList();
    if (!status.empty()) host_.setStatus(status);
    if (filed > 0) host_.updateAllInfos();
    auto lines = [](const std::vector<std::string>& reasons) {
        std::string text;
        for (const std::string& reason : reasons) text += (text.empty() ? "" : "\n") + reason;
        return text;
    };
    if (!notFiled.empty())
        host_.showError(
            "Nicht im Ordner abgelegt",
            lines(notFiled) + (notRemoved.empty() ? "" : "\n\nNicht aus dem Ordner genommen: " + lines(notRemoved)));
    else if (!notRemoved.empty())
        host_.showError("Nicht aus dem Ordner genommen", lines(notRemoved));
    host_.requestFrame();
    return filed;
}

void Organiser::unfileDocument() {
    KnowledgeBase* kb = host_.knowledgeBase();
    const std::string shown = navigation_.shownFolder();
    if (!kb) return;
    // The main menu offers the item while a view is shown too: it says why
    // nothing is taken out instead of doing nothing.
    if (shown.empty()) {
        host_.setStatus("Zuerst einen Ordner in der Navigation wählen");
        host_.requestFrame();
        return;
    }
    const std::vector<Row> rows = selectedRows();
    if (rows.empty()) return;
    const std::string path = navigation_.folderPath(shown);
    for (const Row& row : rows) {
        std::string reason;
        if (!kb->removeFromFolder(shown, row.id, reason)) {
            host_.showError("Nicht aus dem Ordner genommen", reason);
            return;
        }
        SDL_Log("Aus Ordner %s genommen: %s", path.c_str(), row.title.c_str());
    }
    host_.refreshList();
    host_.setStatus((rows.size() == 1 ? "\"" + rows[0].title + "\"" : std::to_string(rows.size()) + " Dokumente") +
                    " aus \"" + path + "\" genommen");
    host_.updateAllInfos();
    host_.requestFrame();
}
