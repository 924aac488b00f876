// The document information dialog and the field dialogs that follow it.
#include "mainwindow/document_information.h"

#include <SDL.h>

#include <algorithm>

#include "controls/text_ctrl.h"
#include "core/text.h"
#include "dialogs/document_info_dialog.h"
#include "dialogs/field_dialog.h"
#include "kbd/fields.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/form_rows.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "store/knowledge_base.h"

namespace {

// Upper bound on the values of one field, tested in the field dialog's validator before any value
// is parsed: 10000 values pass, 10001 are refused with one message.
constexpr size_t kMostValues = 10000;

// Builds a row that exists only for display. The caller picks the type, so dates and numbers go
// through here too; the values are taken over by move.
KbdField TextField(const std::string& name, const std::string& type, std::vector<nlohmann::json> values) {
    KbdField field;
    field.name = name;
    field.type = type;
    field.values = std::move(values);
    return field;
}

// Editing needs both an identity and its private key; a null knowledge base counts as locked.
bool Unlocked(const KnowledgeBase* kb) {
    return kb && !kb->identity.identity.empty() && !kb->identity.private_key.empty();
}

}  // namespace

DocumentInformation::DocumentInformation(WindowHost& host, NavigationPane& navigation, DocumentListPane& list,
                                         DocumentWindows& documents, PreviewPane& preview, FormRows& formRows)
    : host_(host),
      navigation_(navigation),
      list_(list),
      documents_(documents),
      preview_(preview),
      formRows_(formRows) {}

// Builds the rows in display order without touching the document: computed `$` rows first, then
// the `$` fields the document itself holds, then the rest. A computed row whose value is unknown
// is mostly left out rather than shown empty. Without a knowledge base only title, tags,
// recipients and the document's own fields remain.
std::vector<KbdField> DocumentInformation::infoFields(const std::string& id, const std::string& revision,
                                                      const std::string& title,
                                                      const std::vector<std::vector<std::string>>& tags,
                                                      const KbdDocument& document) {
    std::vector<KbdField> rows;
    rows.push_back(TextField("$Title", "text", {title}));
    std::vector<nlohmann::json> tagValues;
    for (const std::vector<std::string>& tag : tags) {
        std::string text;
        // Joins the levels of one tag into a path: {"a", "b"} gives "a", then "a/b". The slash
        // depends on text gathered so far, so an empty first level leaves no leading slash.
        for (const std::string& level : tag) text += (text.empty() ? "" : "/") + level;
        tagValues.push_back(text);
    }
    rows.push_back(TextField("$Tags", "text", std::move(tagValues)));
    KnowledgeBase* kb = host_.knowledgeBase();
    if (kb) {
        const DocumentListPane::Document* row = id.empty() ? nullptr : list_.rowOf(id);
        // The list row describes the revision the list last read. Its author, change time and size
        // may be used only when that is the revision asked for; a window can still be based on
        // another one.
        const bool sameRevision = row && !revision.empty() && row->info.revision == revision;
        KbdDocument stored;
        KbRevisionInfo revisionInfo;
        std::string error;
        // Loaded even when the list row matches, because the author id is taken only from here. A
        // failed load is not reported; the rows that depend on it are simply missing.
        const bool haveRevision = !revision.empty() && kb->loadRevision(revision, stored, revisionInfo, error);
        // The list row is preferred, then the stored revision; an empty result drops the row
        // below.
        std::string author = sameRevision ? row->info.author : haveRevision ? revisionInfo.author : "";
        std::string changed = sameRevision ? row->info.changed : haveRevision ? revisionInfo.createdAt : "";
        if (!author.empty()) rows.push_back(TextField("$Author", "text", {author}));
        if (haveRevision && !revisionInfo.authorId.empty())
            rows.push_back(TextField("$AuthorId", "text", {revisionInfo.authorId}));
        std::string created = id.empty() ? "" : kb->documentCreatedAt(id);
        if (!created.empty()) rows.push_back(TextField("$Created", "datetime", {created}));
        if (!changed.empty()) rows.push_back(TextField("$Changed", "datetime", {changed}));
        if (sameRevision) rows.push_back(TextField("$Size", "number", {row->info.size}));
        std::vector<std::string> paths;
        if (!id.empty())
            for (const std::string& folder : kb->foldersOf(id)) paths.push_back(navigation_.folderPath(folder));
        // Sorted so that the shown order does not depend on the order in which the folder ids
        // arrive. The row is added even when the document is in no folder.
        std::sort(paths.begin(), paths.end());
        rows.push_back(TextField("$Folders", "text", std::vector<nlohmann::json>(paths.begin(), paths.end())));
    }
    if (!document.recipients.empty()) {
        std::string text = preview_.recipientsText(document);
        // The recipients come as one display text. Whatever stands before the first ": " is cut
        // off, so "X: A, B" becomes "A, B"; a text without it is used whole.
        size_t colon = text.find(": ");
        text = colon == std::string::npos ? text : text.substr(colon + 2);
        std::vector<nlohmann::json> names;
        // Splits at ", ": for "A, B" the first pass adds "A" and sets start to 3, the second finds
        // no comma, adds "B" and ends. At least one value is always added.
        for (size_t start = 0;;) {
            size_t comma = text.find(", ", start);
            names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 2;
        }
        rows.push_back(TextField("$Encrypted", "text", std::move(names)));
    }
    // Two passes instead of a sort, so each group keeps the document's own order. The test for an
    // empty name comes before its first character is read; nameless fields go to the second group.
    for (const KbdField& field : document.fields)
        if (!field.name.empty() && field.name[0] == '$') rows.push_back(field);
    for (const KbdField& field : document.fields)
        if (field.name.empty() || field.name[0] != '$') rows.push_back(field);
    return rows;
}

// Collects the rows and their texts, records which document is shown, then opens the dialog and
// registers what its closing leads to: the field dialog, the removal question, or nothing for
// other results.
DocumentInfoDialog* DocumentInformation::showDocumentInfo(const std::string& id, const std::string& revision,
                                                          const std::string& title, bool editable, int rowId,
                                                          const std::vector<std::vector<std::string>>& tags,
                                                          const KbdDocument& document) {
    KnowledgeBase* kb = host_.knowledgeBase();
    std::string databaseId = kb ? kb->databaseUuid : "";
    std::string signature = kb ? kb->verifyRecord("rev", revision).text() : "";
    SDL_Log("Informationen: Dokument-Id %s, Datenbank-Id %s, %s", id.c_str(), databaseId.c_str(), signature.c_str());
    std::vector<KbdField> rows = infoFields(id, revision, title, tags, document);
    // Runs parallel to `rows`: entry i is the text of row i, with several values joined by "; ".
    // Both go to the dialog together, so neither may be filtered alone.
    std::vector<std::string> texts;
    for (const KbdField& field : rows) {
        std::string text;
        for (const nlohmann::json& value : field.values)
            text += (text.empty() ? "" : "; ") + formRows_.fieldValueInput(field, value);
        SDL_Log("Feld %s (%s): %s", field.name.c_str(), field.type.c_str(), text.c_str());
        texts.push_back(std::move(text));
    }
    // Set before the dialog opens, because the follow-up steps receive no document: reopening,
    // reading the current fields and applying a change all go by these two members.
    infoDocumentId_ = id;
    infoRowId_ = rowId;
    const std::string unsaved = "(noch nicht gespeichert)";
    // An empty id means a document that was never saved, so placeholders replace id, folders and
    // signature.
    DocumentInfoDialog* dialog = ShowDocumentInfo(title, id.empty() ? unsaved : id, databaseId,
                                                  id.empty() ? "(keiner)" : documents_.foldersText(id),
                                                  id.empty() ? unsaved : signature, rows, texts, editable);
    if (!dialog) return nullptr;
    // The field name is copied out of the closed dialog first, since the branches below open
    // further windows.
    host_.ask(WindowHost::DocumentInfoOpen, dialog, [this](GuiWindow* closed, int value) {
        const std::string selected = static_cast<DocumentInfoDialog*>(closed)->selectedField;
        if (value == AddFieldResult) {
            askField("");
        } else if (value == EditFieldResult) {
            askField(selected);
        } else if (value == RemoveFieldResult) {
            // Kept in a member because the answer handler gets only the message box and its
            // result.
            fieldInQuestion_ = selected;
            GuiWindow* box = MainMessageBox("Feld \"" + selected + "\" entfernen?", "Feld entfernen", MainBox::YesNo);
            host_.ask(WindowHost::RemoveField, box, [this](GuiWindow*, int answer) {
                const std::string name = fieldInQuestion_;
                if (answer != ModalResult::Yes) {
                    reopenDocumentInfo(name, "");
                    return;
                }
                std::string error;
                // A null field means removal only: the old name is erased and nothing is set in
                // its place.
                if (!applyFieldChange(name, nullptr, error)) {
                    host_.showError("Feld nicht entfernt", error);
                    return;
                }
                SDL_Log("Feld entfernt: %s", name.c_str());
                // With a window the change is still unsaved, so the status points to Ctrl+S; from
                // the list it is already stored.
                reopenDocumentInfo("", "Feld " + name + (infoRowId_ ? " entfernt – Strg+S speichert" : " entfernt"));
            });
        }
    });
    return dialog;
}

// Title and tags are read from the window's controls where these exist, so text typed but not yet
// saved is shown. The fields come from the window's document.
DocumentInfoDialog* DocumentInformation::showDocumentInfo(const DocumentWindows::OpenDocument& window) {
    const bool editable = Unlocked(host_.knowledgeBase()) && !window.readOnly;
    const std::string title = window.titleText ? TrimSpace(window.titleText->text) : window.document.title;
    const auto tags = window.tagsText ? ParseTagList(window.tagsText->text) : window.document.tags;
    return showDocumentInfo(window.documentId, window.baseRevision, title, editable, window.rowId, tags,
                            window.document);
}

// Refuses deleted documents, locked ones and those with a format version above 1. A document
// without a row in the list is not taken for deleted.
bool DocumentInformation::listEditable(const std::string& id, const KbdDocument& document) {
    const DocumentListPane::Document* row = list_.rowOf(id);
    return Unlocked(host_.knowledgeBase()) && !(row && row->info.deleted) && document.version <= 1 && !document.locked;
}

void DocumentInformation::showSelectedDocumentInfo() {
    KnowledgeBase* kb = host_.knowledgeBase();
    DocumentListPane::Document* row = list_.selectedDocument();
    if (!kb || !row) return;
    // A copy, because later row lookups can rebuild the list's rows and release the entries they
    // pointed at.
    const KbDocumentInfo listed = row->info;
    KbdDocument document;
    KbDocumentInfo info;
    std::string error;
    if (!kb->loadDocument(listed.uuid, document, info, error)) {
        host_.showError("Informationen", error);
        return;
    }
    // An open window takes precedence over the stored document: its unsaved state is shown, and
    // field changes then go into that window instead of being saved at once.
    if (const DocumentWindows::OpenDocument* open = documents_.openOf(list_.idOf(listed.uuid))) {
        showDocumentInfo(*open);
        return;
    }
    showDocumentInfo(listed.uuid, info.revision, listed.title, listEditable(listed.uuid, document), 0, document.tags,
                     document);
}

// Fetches everything afresh instead of reusing the last rows, since the step before may have
// changed the window or saved a new revision. If the window, the list row or the document is gone,
// no dialog appears.
void DocumentInformation::reopenDocumentInfo(const std::string& fieldName, const std::string& status) {
    DocumentInfoDialog* dialog = nullptr;
    if (infoRowId_) {
        const DocumentWindows::OpenDocument* open = documents_.openOf(infoRowId_);
        if (!open) return;
        dialog = showDocumentInfo(*open);
    } else {
        KnowledgeBase* kb = host_.knowledgeBase();
        const DocumentListPane::Document* row = list_.rowOf(infoDocumentId_);
        if (!kb || !row) return;
        // Copied before the calls below, because listEditable looks up the row again and that can
        // replace the list's rows.
        const std::string title = row->info.title;
        KbdDocument document;
        KbDocumentInfo info;
        std::string error;
        if (!kb->loadDocument(infoDocumentId_, document, info, error)) return;
        dialog = showDocumentInfo(infoDocumentId_, info.revision, title, listEditable(infoDocumentId_, document), 0,
                                  document.tags, document);
    }
    if (!dialog) return;
    if (!fieldName.empty()) dialog->selectField(fieldName);
    dialog->setStatus(status);
}

// Fills in a copy, so callers cannot change the window's document through it. A window's version
// includes changes not yet saved. The load error is dropped; callers learn only that there is no
// document.
bool DocumentInformation::currentDocument(KbdDocument& document) {
    if (infoRowId_) {
        const DocumentWindows::OpenDocument* open = documents_.openOf(infoRowId_);
        if (!open) return false;
        document = open->document;
        return true;
    }
    KnowledgeBase* kb = host_.knowledgeBase();
    KbDocumentInfo info;
    std::string error;
    return kb && kb->loadDocument(infoDocumentId_, document, info, error);
}

void DocumentInformation::askField(const std::string& name) {
    // Read again by the validator and the closing handler. Empty for a new field, which later
    // tells applyFieldChange that there is no old field to erase.
    fieldInQuestion_ = name;
    std::string type = "text";
    std::vector<std::string> texts;
    if (!name.empty()) {
        KbdDocument document;
        if (!currentDocument(document)) return;
        const KbdField* field = KbdFindField(document, name);
        if (!field) return;
        const std::vector<std::string>& known = KbdFieldTypes();
        // A field of a type this program does not know can be viewed but not edited; the user
        // returns to the information dialog with the reason as status.
        if (std::find(known.begin(), known.end(), field->type) == known.end()) {
            reopenDocumentInfo(name, "Typ " + field->type + " ist unbekannt (neuere Tavri-Version): nur lesbar");
            return;
        }
        type = field->type;
        for (const nlohmann::json& value : field->values) texts.push_back(formRows_.fieldValueInput(*field, value));
    }
    FieldDialog* dialog = AskField(name.empty() ? "Feld hinzufügen" : "Feld ändern", name, type, texts);
    if (!dialog) return;
    dialog->validator = [this](FieldDialog& asked, std::string& message) {
        const std::string newName = asked.name();
        if (!KbdValidFieldName(newName, message)) return false;
        // Names are compared by key, so keeping the name, or changing it without changing its key,
        // does not make the field collide with itself. Only a new key is looked up among the
        // existing fields.
        if (KbdFieldKey(newName) != KbdFieldKey(fieldInQuestion_)) {
            KbdDocument document;
            if (currentDocument(document) && KbdFindField(document, newName)) {
                message = "Ein Feld \"" + newName + "\" gibt es schon";
                return false;
            }
        }
        const std::vector<std::string> values = asked.values();
        if (values.size() > kMostValues) {
            message = "Höchstens " + std::to_string(kMostValues) + " Werte";
            return false;
        }
        // Only checks that each text parses for the chosen type; the values are discarded here and
        // parsed again once the dialog is accepted.
        for (const std::string& text : values) {
            nlohmann::json value;
            if (!formRows_.parseFieldInput(asked.type(), text, value, message)) return false;
        }
        return true;
    };
    host_.ask(WindowHost::Field, dialog, [this](GuiWindow* closed, int value) {
        const std::string asked = fieldInQuestion_;
        if (value != ModalResult::OK) {
            reopenDocumentInfo(asked, "");
            return;
        }
        auto* fieldDialog = static_cast<FieldDialog*>(closed);
        KbdField field;
        field.name = fieldDialog->name();
        field.type = fieldDialog->type();
        std::string error;
        // All values are parsed before anything is applied, so one bad value leaves the document
        // as it was.
        for (const std::string& text : fieldDialog->values()) {
            nlohmann::json parsed;
            if (!formRows_.parseFieldInput(field.type, text, parsed, error)) {
                host_.showError("Feld nicht gespeichert", error);
                return;
            }
            field.values.push_back(std::move(parsed));
        }
        // Passing the old name along turns a new name into a rename: from "A" to "B", "A" is
        // erased and "B" is set in one change.
        if (!applyFieldChange(asked, &field, error)) {
            host_.showError("Feld nicht gespeichert", error);
            return;
        }
        std::string shown;
        for (const nlohmann::json& v : field.values)
            shown += (shown.empty() ? "" : "; ") + KbdFieldValueText(field.type, v);
        SDL_Log("Feld gesetzt: %s (%s): %s", field.name.c_str(), field.type.c_str(), shown.c_str());
        reopenDocumentInfo(field.name,
                           "Feld " + field.name + (infoRowId_ ? " geändert – Strg+S speichert" : " gespeichert"));
    });
}

// Two targets: with a row id the change stays in the open window until that is saved; without one
// the stored document is loaded, changed, checked and saved as a new revision.
bool DocumentInformation::applyFieldChange(const std::string& oldName, const KbdField* field, std::string& error) {
    auto change = [&](KbdDocument& document) {
        if (!oldName.empty()) {
            const std::string key = KbdFieldKey(oldName);
            // Erases every field with the same key, not just the first match.
            std::erase_if(document.fields, [&](const KbdField& f) { return KbdFieldKey(f.name) == key; });
        }
        if (field) KbdSetField(document, field->name, field->type, field->values);
    };
    if (infoRowId_) {
        DocumentWindows::OpenDocument* open = documents_.openOf(infoRowId_);
        if (!open || open->readOnly) {
            error = "Das Dokument ist nicht mehr offen";
            return false;
        }
        // The save that stores the change checks it against what is stored.
        if (!open->storedFields) open->storedFields = open->document.fields;
        // Must follow the line above: storedFields has to hold the fields from before the first
        // change. Later changes find it filled and leave it, so the comparison still starts from
        // that state.
        change(open->document);
        // Only the rows of the changed field: what the user typed into the
        // others stays until the window is saved.
        const std::string oldKey = KbdFieldKey(oldName);
        const std::string newKey = field ? KbdFieldKey(field->name) : std::string();
        // A rename touches two fields, so controls of both the old and the new key are refilled.
        // The extra conditions keep an empty key from matching when a field is only added or only
        // removed.
        for (DocumentWindows::OpenDocument::FormControl& control : open->formControls) {
            const std::string key = KbdFieldKey(control.field.name);
            if ((!oldName.empty() && key == oldKey) || (field && key == newKey))
                formRows_.fillFormControl(*open, control);
        }
        documents_.markModified(*open);
        return true;
    }
    KnowledgeBase* kb = host_.knowledgeBase();
    KbdDocument document;
    KbDocumentInfo info;
    if (!kb) return false;
    if (!kb->loadDocument(infoDocumentId_, document, info, error)) return false;
    // The rules read only fields: the body is not copied.
    KbdDocument stored;
    // Taken before the change runs, so the form rules can compare the fields before and after.
    stored.fields = document.fields;
    change(document);
    // Everything so far happened on a local copy; if the rules refuse, the stored document is
    // untouched.
    if (!documents_.applyFormRules(infoDocumentId_, stored, document, error)) return false;
    std::string revision;
    // Passes the revision loaded above as the one this change builds on.
    if (!kb->saveDocument(info.revision, document, revision, error)) return false;
    // The reopened dialog takes title, author and size from the list row, so the list has to catch
    // up with the new revision first.
    host_.refreshList();
    return true;
}
