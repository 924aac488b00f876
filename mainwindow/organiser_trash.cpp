// Renaming documents and designs, and the trash: documents with their
// responses into it and back, and deleting trashed documents for good.
#include <SDL.h>

#include <algorithm>
#include <map>
#include <set>

#include "controls/input_box.h"
#include "controls/text_ctrl.h"
#include "kbd/design_text.h"
#include "kbd/fields.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/organiser.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"

namespace {

// The singular is for exactly 1, so 0 gives "0 Dokumente". ResponsesPart follows the same rule,
// and the two are joined in the status texts about the trash.
std::string DocumentsPart(int count) { return count == 1 ? "1 Dokument" : std::to_string(count) + " Dokumente"; }

std::string ResponsesPart(int count) { return count == 1 ? "1 Antwort" : std::to_string(count) + " Antworten"; }

}  // namespace

// Asks for a new title for the selected row; a row in the trash cannot be renamed. The callback
// keeps the uuid and not the row pointer, since the list may be rebuilt before the answer comes.
void Organiser::askRename() {
    DocumentListPane::Document* row = list_.selectedDocument();
    if (!row || row->info.deleted) return;
    const std::string id = row->info.uuid;
    GuiWindow* box = GuiInputBox("Neuer Titel:", "Umbenennen", row->info.title, 0);
    host_.ask(WindowHost::RenameDocument, box, [this, id](GuiWindow* dialog, int value) {
        auto* input = dynamic_cast<GuiInputDialog*>(dialog);
        if (value == ModalResult::OK && input) renameDocument(id, input->getValue());
    });
}

// Takes one of three ways: a design goes to renameDesign, because its name also stands in its
// definition; an open document is changed through its window; any other one is loaded, given the
// title and saved.
void Organiser::renameDocument(const std::string& id, const std::string& title) {
    if (isDesign(id)) {
        renameDesign(id, title);
        return;
    }
    // Saving a separate copy beside an open window would leave that window based on an older
    // revision, so the title goes through the window.
    if (DocumentWindows::OpenDocument* doc = documents_.openOf(list_.idOf(id))) {
        if (doc->readOnly || !doc->titleText) return;
        // Has to be read before setText, which itself changes what the window holds.
        const bool hadChanges = doc->modified;
        doc->titleText->setText(title);
        // Unsaved changes wait for the user's own save; else the title alone is saved now.
        if (hadChanges)
            documents_.updateInfo(*doc);
        else
            documents_.saveDocument(*doc);
        return;
    }
    KnowledgeBase* kb = host_.knowledgeBase();
    KbdDocument document;
    KbDocumentInfo info;
    // Stays as the message if there is no knowledge base, because loadDocument is not called then.
    std::string reason = "Keine Datenbank geöffnet";
    if (!kb || !kb->loadDocument(id, document, info, reason)) {
        host_.showError("Dokument nicht geladen", reason);
        return;
    }
    // Checked before the title is touched, so a document that is locked or has a version above 1
    // is not written back.
    if (document.version > 1 || document.locked) {
        host_.showError("Dokument nicht umbenannt", "Es stammt aus einer neueren Tavri-Version und ist nur lesbar.");
        return;
    }
    document.title = title;
    std::string revision;
    // The revision that was loaded goes along as the one this save builds on; the new one comes
    // back in revision.
    if (!kb->saveDocument(info.revision, document, revision, reason)) {
        host_.showError("Dokument nicht gespeichert", reason);
        return;
    }
    host_.refreshList();
}

// Changes the name in the definition text and in the title, and for a form in the aliases too. It
// all happens on a loaded copy written by a single save, so a failure before that leaves the
// stored design as it was.
void Organiser::renameDesign(const std::string& id, const std::string& title) {
    // A copy, so the old name and aliases remain at hand whatever happens to the catalogue.
    const DesignCatalogue::DesignInfo design = designs_.designInfos()[id];
    const std::string name = TrimSpace(title);
    const std::string kindWord = design.kind == "view" ? "Ansicht" : "Maske";
    const std::string failed = kindWord + " nicht umbenannt";
    if (!design.ok) {
        host_.showError(failed, "Die Definition ist fehlerhaft: " + design.error);
        return;
    }
    // Compared after trimming: a blank name, or the old one with spaces around it, ends the call
    // without a message and without a new revision.
    if (name.empty() || name == design.name) return;
    if (!designs_.designNameTaken(design.kind, name, id).empty()) {
        host_.showError(failed, "Eine " + kindWord + " \"" + name + "\" gibt es schon.");
        return;
    }
    KnowledgeBase* kb = host_.knowledgeBase();
    KbdDocument document;
    KbDocumentInfo info;
    std::string reason = "Keine Datenbank geöffnet";
    const bool loaded = kb && kb->loadDocument(id, document, info, reason);
    const KbdField* field = loaded ? KbdFindField(document, "$Definition") : nullptr;
    std::string definition;
    // The order of the tests matters, as each protects the next: the field must exist, hold
    // exactly one value, and that value must be a string before get reads it. KbDesignSetName then
    // puts the renamed text into definition.
    if (!field || field->values.size() != 1 || !field->values[0].is_string() ||
        !KbDesignSetName(field->values[0].get<std::string>(), name, definition)) {
        host_.showError(failed, loaded ? "Definition nicht lesbar" : reason);
        return;
    }
    std::string note;
    if (design.kind == "form") {
        // The old name stays an alias, so documents and views naming it still find the form.
        std::vector<std::string> aliases;
        // A form "Brief" with the aliases "Post" and "Schreiben", renamed to "Post", loses the
        // alias "Post", keeps "Schreiben" and gains "Brief". The note then reads " (Alias
        // Schreiben, Brief)".
        bool oldKept = false;
        for (const std::string& alias : design.aliases) {
            // Names are compared by their KbdFieldKey, so two spellings with the same key count as
            // one name.
            if (KbdFieldKey(alias) == KbdFieldKey(name)) continue;
            if (KbdFieldKey(alias) == KbdFieldKey(design.name)) oldKept = true;
            aliases.push_back(alias);
        }
        // If the old name was among the aliases already, adding it again would list it twice.
        if (!oldKept) aliases.push_back(design.name);
        std::string withAliases;
        // Starts from the definition that already carries the new name, so both changes end up in
        // one text.
        if (!KbFormSetAliases(definition, aliases, withAliases)) {
            host_.showError(failed, "Definition nicht lesbar");
            return;
        }
        definition = withAliases;
        std::string joined;
        for (const std::string& alias : aliases) joined += (joined.empty() ? "" : ", ") + alias;
        note = " (Alias " + joined + ")";
    }
    document.title = name;
    KbdSetField(document, "$Definition", "text", {definition});
    std::string revision;
    if (!kb->saveDocument(info.revision, document, revision, reason)) {
        host_.showError(failed, reason);
        return;
    }
    SDL_Log("%s umbenannt: %s -> %s%s", kindWord.c_str(), design.name.c_str(), name.c_str(), note.c_str());
    host_.refreshList();
    // After the rebuild, whose own summary would stand in its place.
    host_.setStatus(kindWord + " umbenannt: " + name + note);
    host_.requestFrame();
}

// Works in two passes: first a plan of the selected documents and their live responses, then the
// trashing in that order. The first failure stops the second pass; what went before it stays in
// the trash and is still reported.
void Organiser::deleteDocument() {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return;
    // Holds pointers into the live list, so it serves just while the plan is built. The plan has
    // copies, because the saving and closing later on may change the lists.
    std::map<std::string, const KbDocumentInfo*> liveById;
    for (const KbDocumentInfo& d : live_.documents()) liveById.emplace(d.uuid, &d);
    struct Entry {
        std::string id, title, revision;
    };
    std::vector<Entry> plan;
    std::set<std::string> planned;
    int responses = 0;
    for (DocumentListPane::Document* row : list_.selectedDocuments()) {
        // planned keeps a document from being trashed twice. If P and its response R1 are both
        // selected and P comes first, R1 enters the plan as a response and its own row is skipped
        // here.
        if (row->info.deleted || !planned.insert(row->info.uuid).second) continue;
        plan.push_back({row->info.uuid, row->info.title, row->info.revision});
        for (const std::string& response : kb->responsesOf(row->info.uuid)) {
            auto live = liveById.find(response);
            // A response that is not among the live documents is left out, as there is no current
            // revision to trash.
            if (live == liveById.end() || !planned.insert(response).second) continue;
            plan.push_back({response, live->second->title, live->second->revision});
            ++responses;
        }
    }
    if (plan.empty()) return;
    int trashed = 0;
    for (const Entry& entry : plan) {
        // The revision known when the plan was made; it holds unless an open window supplies a
        // better one below.
        std::string revision = entry.revision;
        DocumentWindows::OpenDocument* doc = documents_.openOf(list_.idOf(entry.id));
        if (doc) {
            // What the window holds goes into the trash, not a version before
            // it. A window without changes that still shows an older version
            // holds nothing of its own: trashing its version would leave the
            // head beside it, so the head goes.
            if (doc->modified && !documents_.saveDocument(*doc)) break;
            // Asked after the save above, which can give the document a new head. If a conflict
            // leaves heads r3a and r3b and the window shows r3b, then r3b goes into the trash.
            const std::vector<std::string> heads = kb->heads(entry.id);
            if (std::find(heads.begin(), heads.end(), doc->baseRevision) != heads.end()) revision = doc->baseRevision;
        }
        std::string reason;
        if (!kb->deleteDocument(revision, reason)) {
            host_.showError("Dokument nicht in den Papierkorb gelegt", "\"" + entry.title + "\": " + reason);
            break;
        }
        // Closed after the deletion succeeded, so a failure leaves the window open. It is looked
        // up anew instead of relying on the pointer from before the save.
        if ((doc = documents_.openOf(list_.idOf(entry.id)))) documents_.closeWindow(*doc, false);
        ++trashed;
    }
    if (trashed == 0) return;
    SDL_Log("In den Papierkorb: %d Dokument(e)", trashed);
    if (responses == 0) {
        host_.refreshList();
        // One document: the list's own summary stays.
        if (trashed != 1) host_.setStatus(std::to_string(trashed) + " Dokumente in den Papierkorb gelegt");
    } else {
        SDL_Log("Mit in den Papierkorb: %d Antwort(en)", responses);
        host_.refreshList();
        host_.setStatus(DocumentsPart(std::max(0, trashed - responses)) + " mit " + ResponsesPart(responses) +
                        " in den Papierkorb gelegt");
    }
    host_.requestFrame();
}

// Restores the selected trashed documents and the responses that belong to them. A document that
// fails stops the run with an error box, while a failing response is merely logged and skipped.
void Organiser::restoreDocument() {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return;
    struct Entry {
        std::string id;
        // Decides how a failure is treated and which of the two counts in the status text the
        // entry belongs to.
        bool response = false;
    };
    std::vector<Entry> plan;
    std::set<std::string> planned;
    for (DocumentListPane::Document* row : list_.selectedDocuments()) {
        if (!row->info.deleted || !planned.insert(row->info.uuid).second) continue;
        // Planned ahead of its responses, so the document is back before them.
        plan.push_back({row->info.uuid, false});
        // Responses trashed on their own before it stay in the trash.
        for (const std::string& response : kb->trashedResponsesOf(row->info.uuid, true))
            if (planned.insert(response).second) plan.push_back({response, true});
    }
    if (plan.empty()) return;
    int restored = 0, responses = 0;
    for (const Entry& entry : plan) {
        // Closed before the restore, so no window goes on showing the trashed state.
        if (DocumentWindows::OpenDocument* doc = documents_.openOf(list_.idOf(entry.id)))
            documents_.closeWindow(*doc, false);
        std::string reason;
        if (!kb->restoreDocument(entry.id, reason)) {
            if (!entry.response) {
                host_.showError("Dokument nicht wiederhergestellt", reason);
                break;
            }
            SDL_Log("Antwort nicht wiederhergestellt: %s", reason.c_str());
            continue;
        }
        // Counts documents and responses together. One document with two responses gives restored
        // 3 and responses 2, which the status shows as "1 Dokument mit 2 Antworten
        // wiederhergestellt".
        ++restored;
        if (entry.response) ++responses;
    }
    if (restored == 0) return;
    if (responses > 0) {
        SDL_Log("Mit wiederhergestellt: %d Antwort(en)", responses);
        host_.refreshList();
        host_.setStatus(DocumentsPart(std::max(0, restored - responses)) + " mit " + ResponsesPart(responses) +
                        " wiederhergestellt");
    } else {
        host_.refreshList();
        if (restored != 1) host_.setStatus(std::to_string(restored) + " Dokumente wiederhergestellt");
    }
    host_.requestFrame();
}

// Gathers the ids, either the whole trash or the selected trashed rows with their trashed
// responses, and hands them to purgeNow once the user says Yes.
void Organiser::askPurge(bool wholeTrash) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return;
    std::vector<std::string> ids;
    std::string empty;
    if (wholeTrash) {
        for (const KbDocumentInfo& d : kb->documents(KnowledgeBase::View::Trash)) ids.push_back(d.uuid);
        empty = "Der Papierkorb ist leer";
    } else {
        std::set<std::string> collected;
        for (const Row& row : selectedRows()) {
            if (!row.deleted || !collected.insert(row.id).second) continue;
            ids.push_back(row.id);
            // Passes false where restoreDocument passes true, so responses trashed on their own
            // earlier are taken along as well.
            for (const std::string& response : kb->trashedResponsesOf(row.id, false))
                if (collected.insert(response).second) ids.push_back(response);
        }
        empty = "Endgültig löschen lassen sich nur Dokumente im Papierkorb";
    }
    if (ids.empty()) host_.setStatus(empty);
    // Unsaved changes in any open document block the purge, even in one that is not in the trash.
    // This test comes second, so its message replaces the one about an empty choice.
    if (documents_.anyModified()) {
        host_.setStatus("Zuerst die offenen Dokumente speichern oder schließen");
        ids.clear();
    }
    // Stands before the return, so that a status text set above gets drawn.
    host_.requestFrame();
    if (ids.empty()) return;
    const int count = static_cast<int>(ids.size());
    GuiWindow* box = MainMessageBox(
        DocumentsPart(count) +
            " endgültig löschen?\n\nSie werden auch auf allen anderen Rechnern gelöscht, mit denen diese Datenbank "
            "repliziert, mit allen Fassungen, Bildern und Anhängen. Das lässt sich nicht rückgängig machen.",
        wholeTrash ? "Papierkorb leeren" : "Endgültig löschen", MainBox::YesNo);
    // The callback owns a copy of the ids, so what is purged is the set that was counted in the
    // question, not what the trash holds when the answer comes.
    host_.ask(WindowHost::Purge, box, [this, ids](GuiWindow*, int value) {
        if (value == ModalResult::Yes) purgeNow(ids);
    });
}

// Closes the windows of the documents first and then deletes for good, so no window is left on a
// document that no longer exists.
void Organiser::purgeNow(const std::vector<std::string>& ids) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || ids.empty()) return;
    const std::set<std::string> going(ids.begin(), ids.end());
    // Closing a window may change the collection being looped over, so the row ids are gathered
    // first and each window is looked up again before it is closed.
    std::vector<int> closing;
    for (const auto& doc : documents_.windows())
        if (going.count(doc->documentId)) closing.push_back(doc->rowId);
    for (int rowId : closing)
        if (DocumentWindows::OpenDocument* doc = documents_.openOf(rowId)) documents_.closeWindow(*doc, false);
    int purged = 0;
    std::string reason;
    if (!kb->purgeDocuments(ids, purged, reason)) {
        host_.showError("Nicht endgültig gelöscht", reason);
        return;
    }
    SDL_Log("Endgültig gelöscht: %d Dokument(e)", purged);
    host_.refreshList();
    // Reports the number the knowledge base returned, not the number asked for, and follows
    // refreshList so that the list's own summary does not replace it.
    host_.setStatus(DocumentsPart(purged) + " endgültig gelöscht");
    host_.requestFrame();
}
