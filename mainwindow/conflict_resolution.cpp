// The conflict dialog and what its answer does.
#include "mainwindow/conflict_resolution.h"

#include <SDL.h>

#include "dialogs/conflict_dialog.h"
#include "gui/engine.h"
#include "kbd/form.h"
#include "mainwindow/design_editor.h"
#include "mainwindow/document_copies.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/media.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"

ConflictResolution::ConflictResolution(WindowHost& host, DocumentListPane& list, DocumentWindows& documents,
                                       DocumentCopies& copies, MediaControl& media, DesignEditor& designEditor)
    : host_(host), list_(list), documents_(documents), copies_(copies), media_(media), designEditor_(designEditor) {}

// The checks come before any member is set, so a refused request leaves the state of an earlier
// question untouched.
void ConflictResolution::askResolveConflict(const std::string& id) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return;
    // Checked before the dialog opens, so that the user does not compare versions only to find
    // that the choice cannot be written.
    if (kb->identity.identity.empty() || kb->identity.private_key.empty()) {
        host_.setStatus("Nur lesbar: zum Lösen die ID entsperren (Extras → ID ...)");
        host_.requestFrame();
        return;
    }
    std::vector<KbConflictVersion> versions;
    std::string error;
    if (!kb->conflictVersions(id, versions, error)) {
        host_.showError("Konflikt", error);
        return;
    }
    // One version, or none, leaves nothing to choose between.
    if (versions.size() < 2) {
        host_.setStatus("Dieses Dokument hat keinen Konflikt");
        host_.requestFrame();
        return;
    }
    // takeAnswer closes the document's window without asking, which would lose these edits. The
    // window is brought to the front instead, so that the user can save or discard them first.
    if (DocumentWindows::OpenDocument* open = documents_.openOf(list_.idOf(id)); open && open->modified) {
        SDL_RestoreWindow(open->window->window);
        SDL_RaiseWindow(open->window->window);
        host_.setStatus("Erst speichern (das löst den Konflikt) oder die Änderungen verwerfen");
        host_.requestFrame();
        return;
    }
    conflictId_ = id;
    conflictVersions_ = versions;
    // Filled in the same order as conflictVersions_, one revision for each version. These are the
    // heads that takeAnswer hands on, whatever has arrived by then.
    conflictHeads_.clear();
    std::vector<ConflictDialog::Version> shown;
    for (const KbConflictVersion& version : versions) {
        conflictHeads_.push_back(version.info.revision);
        ConflictDialog::Version entry;
        // Assigns only the base part of the entry; the two texts the dialog adds are set
        // separately below.
        static_cast<KbConflictVersion&>(entry) = version;
        entry.replicaText = copies_.replicaName(version.info.replica);
        entry.timeText = IsoToLocalText(version.info.createdAt);
        shown.push_back(std::move(entry));
    }
    std::string title = versions.front().document.title;
    if (title.empty()) title = "Ohne Titel";
    SDL_Log("Konflikt: %s, %zu Fassungen", title.c_str(), versions.size());
    std::string text = "\"" + title + "\" hat " + std::to_string(versions.size()) +
                       " Fassungen. Links die gewählte, rechts die davor gewählte:";
    ConflictDialog* dialog =
        ShowConflict(text, shown, [this](RichTextEditor* editor) { media_.setUpObjects(editor, nullptr); });
    if (!dialog) return;
    host_.ask(WindowHost::ResolveConflict, dialog, [this](GuiWindow* closed, int value) {
        auto* conflict = static_cast<ConflictDialog*>(closed);
        // The index is copied out first, so takeAnswer needs nothing from the closed dialog.
        int index = conflict->leftIndex;
        host_.forgetWidgets(closed, closed);
        takeAnswer(value, index);
    });
}

void ConflictResolution::takeAnswer(int result, int index) {
    // Closing the dialog in any other way changes nothing, and the conflict stays.
    if (result != ConflictDialog::KeepResult && result != ConflictDialog::MergeResult) return;
    KnowledgeBase* kb = host_.knowledgeBase();
    // The database is asked for again because it may have gone while the dialog was open. With
    // three versions, 0 to 2 are valid indexes.
    if (!kb || index < 0 || static_cast<size_t>(index) >= conflictVersions_.size()) return;
    const KbConflictVersion version = conflictVersions_[static_cast<size_t>(index)];
    const std::string title = version.document.title;
    const std::string letter = ConflictDialog::Letter(index);
    // Asking made sure the window had no unsaved changes.
    if (DocumentWindows::OpenDocument* open = documents_.openOf(list_.idOf(conflictId_)))
        documents_.closeWindow(*open, false);
    if (result == ConflictDialog::MergeResult) {
        SDL_Log("Konflikt zusammenführen: %s, Fassung %s", title.c_str(), letter.c_str());
        // A design goes to its own editor, unless the chosen version is a deleted one; that opens
        // in a document window like any other document. Both get the heads the user saw, for use
        // when saving.
        if (KbIsDesign(version.document) && !version.info.deleted)
            designEditor_.editForm(conflictId_, &version.document, conflictHeads_);
        else
            documents_.openWindow(conflictId_, &version, &conflictHeads_);
        return;
    }
    std::string error;
    // A null document stands for a deletion: keeping a deleted version puts the document in the
    // trash.
    if (!kb->resolveConflict(conflictId_, version.info.deleted ? nullptr : &version.document, conflictHeads_, error)) {
        host_.showError("Konflikt nicht gelöst", error);
        return;
    }
    // Shown were A and B, and C arrived meanwhile: resolving replaces A and B by one head, C
    // remains, and the count of 2 means that the conflict goes on.
    const bool more = kb->heads(conflictId_).size() > 1;
    SDL_Log("Konflikt gelöst: %s, Fassung %s behalten%s%s", title.c_str(), letter.c_str(),
            version.info.deleted ? " (Papierkorb)" : "", more ? "; eine neuere Fassung bleibt im Konflikt" : "");
    std::string status = "Konflikt gelöst: " + title;
    if (version.info.deleted) status += " liegt im Papierkorb";
    if (more) status += " (eine inzwischen angekommene Fassung bleibt im Konflikt)";
    // The list is refreshed before the status is set, because a refresh can write its own status
    // text over this one.
    host_.refreshList();
    host_.setStatus(status);
    host_.requestFrame();
}
