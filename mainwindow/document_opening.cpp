// Filling document windows: a stored document (read-only where it cannot be
// saved, or merging a conflict), a new document with or without a form, a
// response; the form new documents get; and following links.
#include <SDL.h>

#include "controls/text_ctrl.h"
#include "core/text.h"
#include "dialogs/conflict_dialog.h"
#include "dialogs/definition_dialog.h"
#include "gui/engine.h"
#include "kbd/fields.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/design_editor.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"

namespace {

// Shown by newDocument, chooseNewDocumentForm and newResponse; openWindow and newDocumentFromMenu
// return without a word when no knowledge base is open.
const char* const kNoKnowledgeBase = "Zuerst eine Datenbank anlegen oder öffnen";
// newResponse gives this at two points: from the list row before anything is read, and from the
// loaded document, because a response started in a window has had no row checked.
const char* const kNoResponseInTrash = "Im Papierkorb wird nicht geantwortet (erst wiederherstellen)";

// rfind with position 0 compares at the start only, so a long text is not searched through. The
// comparison is case-sensitive.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Tries in order: raise the window the document already has, hand a savable design to the
// definition editor, and otherwise fill a record for showDocumentWindow. With version set, the
// window merges a conflict: its content comes from that version, and heads names the revisions the
// save will resolve. Null heads are replaced by those the knowledge base reports now.
void DocumentWindows::openWindow(const std::string& id, const KbConflictVersion* version,
                                 const std::vector<std::string>* heads) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return;
    const int rowId = list_.idOf(id);
    // There is one window per row id. The existing window is restored, should it be minimised, and
    // raised; its unsaved text is not replaced by the stored state.
    if (OpenDocument* open = openOf(rowId)) {
        SDL_RestoreWindow(open->window->window);
        SDL_RaiseWindow(open->window->window);
        return;
    }
    KbdDocument document;
    KbDocumentInfo info;
    std::string error;
    if (!kb->loadDocument(id, document, info, error)) {
        host_.showError("Dokument nicht geladen", error);
        return;
    }
    // A readable design opens in the definition editor while it can be saved.
    const KbdField* design = KbdFindField(document, "$Design");
    // Failing one of these tests sends a design on to an ordinary document window: a merge, the
    // trash, a conflict, a newer or locked document, no key to sign with, or a $Design that is not
    // exactly one value, "form" or "view".
    if (design && !version && !info.deleted && !info.conflict && document.version <= 1 && !document.locked &&
        host_.canSign() && design->values.size() == 1 && (design->values[0] == "form" || design->values[0] == "view")) {
        designEditor_.editForm(id, nullptr);
        return;
    }

    auto record = std::make_unique<OpenDocument>();
    record->rowId = rowId;
    record->documentId = id;
    // saveDocument passes this revision on, so a save states which revision its text started from.
    record->baseRevision = info.revision;
    record->inConflict = info.conflict;
    if (info.conflict) record->heads = kb->heads(id);
    // Versions up to 1 can be edited; from 2 on the document counts as newer and its window is
    // read-only.
    const bool newer = document.version > 1;
    record->readOnly = info.deleted || newer || document.locked;
    // The plain change note stands unless a case below applies. Recipients are appended to it, the
    // other cases replace it. Newer is tested last, yet it is not lost: a version 2 document with
    // recipients fails both !newer tests and reaches the last branch.
    std::string text = "Geändert " + IsoToLocalText(info.changed) + " von " + info.author;
    if (info.deleted)
        text = "Im Papierkorb – nur lesbar (Wiederherstellen im Kontextmenü der Liste)";
    else if (document.locked)
        text = preview_.recipientsText(document) + " – nur sie können es lesen";
    else if (!newer && info.conflict)
        text = preview_.conflictText(id, true);
    else if (!newer && !document.recipients.empty())
        text += " · " + preview_.recipientsText(document);
    else if (newer)
        text = "Aus einer neueren Tavri-Version – nur lesbar";
    record->infoText = text;
    // document is empty after this move, so the lines below read record->document.
    record->document = std::move(document);
    if (version) {
        // Merging a conflict: the chosen version is the content, saving
        // resolves the conflict with the heads the user saw.
        record->document = version->document;
        record->inConflict = true;
        record->heads = heads ? *heads : kb->heads(id);
        // Judged anew from the chosen version, because the flag set above belongs to the document
        // it replaced.
        record->readOnly = record->document.version > 1 || record->document.locked;
        std::vector<KbConflictVersion> versions;
        std::string reason;
        // The letter shown is the version's position among the conflict versions, found by its
        // revision. Without a match, or when the query fails, the index stays 0.
        int index = 0;
        if (kb->conflictVersions(id, versions, reason))
            for (size_t i = 0; i < versions.size(); ++i)
                if (versions[i].info.revision == version->info.revision) index = static_cast<int>(i);
        record->infoText = "Zusammenführen: Fassung " + ConflictDialog::Letter(index) + " von " + version->info.author +
                           "; Speichern löst den Konflikt (" + std::to_string(record->heads.size()) + " Fassungen)";
    }
    // Taken before the record is moved away; the log lines below still need it.
    const std::string title = record->document.title;
    showDocumentWindow(std::move(record));
    // openOf finds nothing when the window could not be created: a document that was not shown
    // stays unread.
    if (!info.unread || !openOf(rowId)) return;
    // Read marks are signed records: a locked identity only looks.
    if (host_.canSign()) {
        SDL_Log("Gelesen: %s", title.c_str());
        host_.markRead({id}, true);
    } else {
        SDL_Log("Nicht als gelesen markiert (ID gesperrt): %s", title.c_str());
    }
}

// Translates a list row into the document's uuid; a row id the list does not know opens nothing.
void DocumentWindows::openDocument(int rowId) {
    if (const DocumentListPane::Document* row = list_.findDocument(rowId)) openWindow(row->info.uuid, nullptr);
}

void DocumentWindows::newDocument() {
    if (!host_.knowledgeBase()) {
        host_.setStatus(kNoKnowledgeBase);
        host_.requestFrame();
        return;
    }
    // Kept in a member, because form points into this vector until newDocumentWith has used it.
    newDocumentForms_ = designs_.loadForms();
    std::string note;
    const KbForm* form = nullptr;
    // Without the key nothing can be saved: no form is offered either.
    if (host_.canSign()) {
        form = formForNewDocument(newDocumentForms_, note);
        if (!note.empty()) SDL_Log("%s", note.c_str());
    }
    newDocumentWith(form, "", "");
    // A note does not stop the new document: it opens with the default form, or with none, and the
    // status bar then says why the view's form was not used.
    if (!note.empty()) {
        host_.setStatus(note);
        host_.requestFrame();
    }
}

// The document is created in the answer handler, after the dialog. Without forms or without a key
// there is nothing to choose, and a document without a form opens at once.
void DocumentWindows::chooseNewDocumentForm() {
    if (!host_.knowledgeBase()) {
        host_.setStatus(kNoKnowledgeBase);
        host_.requestFrame();
        return;
    }
    newDocumentForms_ = designs_.loadForms();
    if (newDocumentForms_.empty() || !host_.canSign()) {
        newDocumentWith(nullptr, "", "");
        return;
    }
    // The names keep the order of newDocumentForms_, so the index the dialog returns addresses the
    // same form in that list.
    std::vector<std::string> names;
    for (const KbForm& form : newDocumentForms_) names.push_back(form.name);
    ChooseFormDialog* dialog = ChooseForm(names);
    host_.ask(WindowHost::ChooseForm, dialog, [this](GuiWindow* answered, int value) {
        auto* chooser = dynamic_cast<ChooseFormDialog*>(answered);
        if (value != ModalResult::OK || !chooser) return;
        // A copy: the forms may be loaded anew before the window is built.
        std::vector<KbForm> forms = newDocumentForms_;
        const int chosen = chooser->chosen();
        const KbForm* form =
            chosen >= 0 && static_cast<size_t>(chosen) < forms.size() ? &forms[static_cast<size_t>(chosen)] : nullptr;
        newDocumentWith(form, "", "");
    });
}

// index counts in the names the menu was built from, while the forms are loaded anew. The name
// connects the two, as a form's position may have changed.
void DocumentWindows::newDocumentFromMenu(size_t index) {
    newDocumentForms_ = designs_.loadForms();
    const std::vector<std::string>& names = designs_.formMenuNames();
    if (!host_.knowledgeBase() || index >= names.size()) return;
    // A form renamed or deleted since the menu was built opens nothing.
    for (const KbForm& form : newDocumentForms_)
        if (form.name == names[index]) {
            const KbForm chosen = form;
            newDocumentWith(&chosen, "", "");
            return;
        }
}

// The form named by the shown user view comes first, then the first one marked as default, then
// none. The result points into forms, which the caller must keep unchanged while using it. When
// the view names a missing form, note says so and the search goes on to the default.
const KbForm* DocumentWindows::formForNewDocument(const std::vector<KbForm>& forms, std::string& note) {
    note.clear();
    if (host_.knowledgeBase() && NavItem::IsUserView(navigation_.navigationItem()))
        if (const KbView* view = navigation_.shownUserView(); view && !view->form.empty()) {
            const std::string key = KbdFieldKey(view->form);
            for (const KbForm& form : forms)
                if (KbdFieldKey(form.name) == key) return &form;
            note = "Die Ansicht nennt die Maske \"" + view->form + "\", die es nicht gibt";
        }
    for (const KbForm& form : forms)
        if (form.isDefault) return &form;
    return nullptr;
}

// The numbers in use are read from the title fields of windows not yet saved, as typed and not as
// recorded. A proposed title the user has overwritten therefore no longer reserves its number
// here.
std::string DocumentWindows::untitledTitle() {
    std::set<uint64_t> taken;
    uint64_t number = 0;
    for (const std::unique_ptr<OpenDocument>& doc : windows_)
        if (doc->isNew && doc->titleText && LiveDocuments::untitledNumberOf(TrimSpace(doc->titleText->text), number))
            taken.insert(number);
    return "Unbenannt " + std::to_string(live_.nextUntitled(taken));
}

// A new document has no id yet, so a made-up key such as "neu:5" gets it a row id. Counting up
// keeps unsaved windows apart; the first save moves the row id to the real document id.
int DocumentWindows::newRowId() { return list_.idOf("neu:" + std::to_string(nextNewNumber_++)); }

// Every path to a new document ends here. Nothing is stored yet: the document lives in its window
// until the first save. An empty parentId means that it is not a response.
void DocumentWindows::newDocumentWith(const KbForm* form, const std::string& parentId, const std::string& parentTitle) {
    KbdDocument document;
    document.title = untitledTitle();
    // The defaults go in before the response's title and $Ref, so those two win over whatever the
    // form sets.
    if (form) KbFormApplyDefaults(*form, document);
    if (!parentId.empty()) {
        document.title = "Antwort: " + parentTitle;
        KbdSetField(document, "$Ref", "text", {parentId});
        SDL_Log("Neue Antwort auf %s", parentTitle.c_str());
    }
    SDL_Log("Neues Dokument %s%s", form ? "mit Maske " : "ohne Maske", form ? form->name.c_str() : "");
    auto record = std::make_unique<OpenDocument>();
    record->isNew = true;
    record->rowId = newRowId();
    record->document = std::move(document);
    record->infoText = parentId.empty() ? "Neu – erst Speichern (Strg+S) legt es in der Datenbank an"
                                        : "Antwort auf „" + parentTitle + "“ – erst Speichern (Strg+S) legt sie an";
    showDocumentWindow(std::move(record));
    // Typing replaces the proposed title.
    if (windows_.empty() || !windows_.back()->isNew) return;
    // showDocumentWindow appends its record, so the new one is last. That function put the focus
    // on the editor; it moves to the title here.
    OpenDocument& doc = *windows_.back();
    doc.window->root->setFocus(doc.titleText);
    doc.titleText->selectAll();
}

// The parent is the document of the given window or, when doc is null, the single one selected in
// the list. The checks that need no loading come first, and each one that fails ends with a status
// text.
void DocumentWindows::newResponse(OpenDocument* doc) {
    KnowledgeBase* kb = host_.knowledgeBase();
    auto status = [this](const std::string& text) {
        host_.setStatus(text);
        host_.requestFrame();
    };
    if (!kb) {
        status(kNoKnowledgeBase);
        return;
    }
    std::string id;
    if (doc) {
        // $Ref needs the parent's stored id, which a new document gets at its first save.
        if (doc->isNew) {
            status("Zuerst speichern: erst dann lässt sich darauf antworten");
            return;
        }
        id = doc->documentId;
    } else {
        std::vector<DocumentListPane::Document*> selected = list_.selectedDocuments();
        if (selected.size() != 1) {
            status("Zuerst ein Dokument wählen");
            return;
        }
        if (selected.front()->info.deleted) {
            status(kNoResponseInTrash);
            return;
        }
        id = selected.front()->info.uuid;
    }
    if (designs_.designInfos().count(id)) {
        status("Masken und Ansichten haben keine Antworten");
        return;
    }
    if (!host_.canSign()) {
        status("Nur lesbar: zum Antworten die ID entsperren (Extras → ID ...)");
        return;
    }
    KbdDocument parent;
    KbDocumentInfo info;
    std::string error;
    if (!kb->loadDocument(id, parent, info, error)) {
        host_.showError("Keine Antwort angelegt", error);
        return;
    }
    if (info.deleted) {
        status(kNoResponseInTrash);
        return;
    }
    // parentForm and responseForm point into this vector, so it must not be loaded again before
    // newDocumentWith returns.
    newDocumentForms_ = designs_.loadForms();
    const KbForm* parentForm = designs_.formOf(newDocumentForms_, parent);
    // Only the parent's form can name the response form; the default form is not a fallback here.
    // If the named form does not exist, the response is created without a form and a note tells
    // why.
    const KbForm* responseForm = nullptr;
    std::string note;
    if (parentForm && !parentForm->response_form.empty()) {
        for (const KbForm& form : newDocumentForms_)
            if (KbFormNamed(form, parentForm->response_form)) {
                responseForm = &form;
                break;
            }
        if (!responseForm)
            note = "Die Maske \"" + parentForm->name + "\" nennt die Antwortmaske \"" + parentForm->response_form +
                   "\", die es nicht gibt";
    }
    if (!note.empty()) SDL_Log("%s", note.c_str());
    newDocumentWith(responseForm, id, parent.title.empty() ? "(ohne Titel)" : parent.title);
    if (!note.empty()) status(note);
}

// The link is only noted here; followPendingLink opens it later. A second link activated before
// then replaces the first.
void DocumentWindows::activateLink(const RtStyle& link, bool select) {
    pendingLink_ = link;
    linkSelect_ = select;
    linkPending_ = true;
}

void DocumentWindows::followPendingLink() {
    if (!linkPending_) return;
    // The flag is cleared and the link copied before opening, so a link activated meanwhile waits
    // for the next call and does not alter the one being followed.
    linkPending_ = false;
    const RtStyle link = pendingLink_;
    openLink(link, linkSelect_);
}

// A link that names a document is followed as such, whatever its url holds. select chooses between
// selecting the target in the list and opening its window.
void DocumentWindows::openLink(const RtStyle& link, bool select) {
    auto status = [this](const std::string& text) {
        host_.setStatus(text);
        host_.requestFrame();
    };
    if (!link.linkDocument.empty()) {
        KnowledgeBase* kb = host_.knowledgeBase();
        if (!kb) return;
        // An empty linkDatabase means the knowledge base that is open now.
        if (!link.linkDatabase.empty() && link.linkDatabase != kb->databaseUuid) {
            status("Der Link zeigt in eine andere Datenbank");
            return;
        }
        if (!select) {
            openWindow(link.linkDocument, nullptr);
            return;
        }
        // The current view may not contain the target; showing all documents first gives selectRow
        // a row to find.
        if (!list_.rowOf(link.linkDocument)) navigation_.showAllView();
        list_.selectRow(list_.idOf(link.linkDocument));
        host_.syncPreview();
        host_.requestFrame();
        return;
    }
    // Only these three prefixes reach the desktop. Other addresses, an empty one included, end in
    // the status text below.
    if (StartsWith(link.url, "http://") || StartsWith(link.url, "https://") || StartsWith(link.url, "mailto:")) {
        SDL_Log("Link geöffnet: %s", link.url.c_str());
        host_.openOnDesktop(link.url, nullptr);
        host_.requestFrame();
        return;
    }
    status("Diese Adresse öffnet Tavri nicht: " + link.url);
}
