// Saving document windows: the window's content built on its saved state,
// the form's rules applied (sequence numbers, unique values), the document
// created, saved on the revision the window started from or its conflict
// resolved; and a new number for a document that shares a unique value.
#include <SDL.h>

#include "controls/text_ctrl.h"
#include "core/text.h"
#include "editor/rich_text_editor.h"
#include "kbd/fields.h"
#include "kbd/form_rules.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/form_rows.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "richtext/kbd_conversion.h"

namespace {

// The text of the field's first value; empty when it has none.
std::string FirstValueText(const KbdDocument& document, const std::string& name) {
    const KbdField* field = KbdFindField(document, name);
    return field && !field->values.empty() ? KbdFieldValueText(field->type, field->values.front()) : std::string();
}

}  // namespace

bool DocumentWindows::buildContent(OpenDocument& doc, KbdDocument& content, std::string& error) {
    // On the saved state: hidden fields, the form's name and whatever the
    // window does not show stay as they are.
    content = doc.document;
    const std::string title = TrimSpace(doc.titleText->text);
    content.title = title.empty() ? "Ohne Titel" : title;
    content.tags = ParseTagList(doc.tagsText->text);
    content.body = RtToKbd(doc.editor->doc);
    if (!formRows_.takeFormValues(doc, content, error)) return false;
    for (const KbdField& field : doc.assignedFields) KbdSetField(content, field.name, field.type, field.values);
    return true;
}

bool DocumentWindows::saveDocument(OpenDocument& doc) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || doc.readOnly) return false;
    KbdDocument content;
    std::string error;
    // The rules compare with the stored fields, not with those the
    // information dialog put into the window's document.
    KbdDocument storedFields;
    if (doc.storedFields) storedFields.fields = *doc.storedFields;
    const KbdDocument& saved = doc.storedFields ? storedFields : doc.document;
    // The box says why and the status bar keeps it; the window stays
    // modified, its text there to be saved again or copied out.
    auto refuse = [&](const std::string& what) {
        host_.showError(what, error);
        host_.setStatus(what + ": " + error);
        return false;
    };
    if (!buildContent(doc, content, error) ||
        (doc.hasForm && !applyRules(doc.form, doc.documentId, saved, content, error)))
        return refuse("Dokument nicht gespeichert");

    const bool wasNew = doc.isNew;
    bool plainSave = false;
    std::string revision;
    if (doc.isNew) {
        std::string id;
        if (!kb->createDocument(content, id, error)) return refuse("Dokument nicht angelegt");
        // The window keeps its row: the new document takes the row id of its temporary one.
        list_.adoptRowId(id, doc.rowId);
        doc.documentId = id;
        doc.isNew = false;
        SDL_Log("Dokument angelegt: %s", content.title.c_str());
        navigation_.showAllView();
    } else if (doc.inConflict) {
        if (!kb->resolveConflict(doc.documentId, &content, doc.heads, error))
            return refuse("Dokument nicht gespeichert");
    } else {
        if (!kb->saveDocument(doc.baseRevision, content, revision, error)) return refuse("Dokument nicht gespeichert");
        plainSave = revision != doc.baseRevision;
    }

    KbdDocument loaded;
    KbDocumentInfo info;
    if (kb->loadDocument(doc.documentId, loaded, info, error)) {
        doc.baseRevision = plainSave ? revision : info.revision;
        // A save on an outdated base leaves two heads: the next save resolves them.
        doc.inConflict = info.conflict;
        doc.heads = info.conflict ? kb->heads(doc.documentId) : std::vector<std::string>{};
        doc.infoText = info.conflict ? preview_.conflictText(doc.documentId, true)
                                     : "Gespeichert " + IsoToLocalText(info.changed) + " von " + info.author;
    }
    doc.document = content;
    doc.storedFields.reset();
    doc.assignedFields.clear();
    if (doc.hasForm) formRows_.fillFormControls(doc);
    doc.modified = false;
    doc.editor->modified = false;
    SDL_Log("Dokument gespeichert: %s", content.title.c_str());

    updateInfo(doc);
    setWindowTitle(doc);
    host_.refreshList();
    if (wasNew) {
        list_.selectRow(doc.rowId);
        host_.syncPreview();
    }
    host_.afterSave();
    host_.setStatus((wasNew ? "Angelegt: " : "Gespeichert: ") + content.title);
    host_.requestFrame();
    return true;
}

bool DocumentWindows::saveAll() {
    // Saving refreshes the list, which never closes a window: the records stay.
    for (size_t i = 0; i < windows_.size(); ++i)
        if (windows_[i]->modified && !saveDocument(*windows_[i])) return false;
    return true;
}

bool DocumentWindows::applyRules(const KbForm& form, const std::string& id, const KbdDocument& saved,
                                 KbdDocument& target, std::string& error) {
    const bool anyRule = std::any_of(form.fields.begin(), form.fields.end(),
                                     [](const KbFormField& f) { return f.sequence || f.unique; });
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!anyRule || !kb) return true;
    const std::vector<std::string> names = KbFormNames(form);
    // Each rule reads only the documents that can decide it; when the store
    // cannot tell, the rules are skipped as a failed read of the values is.
    KbDocumentValues values;
    for (const KbFormField& field : form.fields) {
        if (field.sequence) {
            const KbFieldValueTexts per = KbPerValues(target, field.sequence_per);
            const bool needed =
                std::all_of(per.begin(), per.end(), [](const auto& entry) { return !entry.second.empty(); });
            const bool groupChanged = !id.empty() && KbPerValues(saved, field.sequence_per) != per;
            if (needed && (FirstValueText(target, field.name).empty() || groupChanged)) {
                if (!kb->formGroupValues(names, field.name, per, nullptr, id, values)) return true;
                const int64_t next = KbNextSequence(field, values, per, id);
                KbdSetField(target, field.name, field.type, {nlohmann::json(next)});
                SDL_Log("Fortlaufend: %s = %lld", field.name.c_str(), static_cast<long long>(next));
            }
        }
        if (field.unique) {
            const std::string text = FirstValueText(target, field.name);
            if (text.empty()) continue;
            const KbFieldValueTexts per = KbPerValues(target, field.unique_per);
            // A new document has nothing stored: a value it took from the
            // form's defaults is as new as a typed one.
            if (!id.empty() && text == FirstValueText(saved, field.name) && KbPerValues(saved, field.unique_per) == per)
                continue;
            if (!kb->formGroupValues(names, field.name, per, &text, id, values)) return true;
            const std::string other = KbValueTakenBy(field, values, text, per, id);
            if (other.empty()) continue;
            error = field.label + " " + text + " gibt es schon";
            if (const DocumentListPane::Document* row = list_.rowOf(other))
                error += " (in \"" + row->info.title + "\")";
            return false;
        }
    }
    return true;
}

bool DocumentWindows::applyFormRules(const std::string& id, const KbdDocument& saved, KbdDocument& target,
                                     std::string& error) {
    std::vector<KbForm> forms = designs_.loadForms();
    const KbForm* form = designs_.formOf(forms, saved);
    return !form || applyRules(*form, id, saved, target, error);
}

void DocumentWindows::assignNewValue(int rowId, const std::string& documentId) {
    KnowledgeBase* kb = host_.knowledgeBase();
    const std::map<std::string, KbDuplicate>& duplicates = designs_.duplicates();
    auto found = duplicates.find(documentId);
    if (!kb || found == duplicates.end()) {
        host_.setStatus("Das Dokument hat keinen doppelten Wert");
        host_.requestFrame();
        return;
    }
    const KbDuplicate duplicate = found->second;
    OpenDocument* window = rowId ? openOf(rowId) : nullptr;
    KbdDocument document;
    KbDocumentInfo info;
    std::string error;
    if (window) {
        document = window->document;
    } else if (!kb->loadDocument(documentId, document, info, error)) {
        host_.showError("Kein neuer Wert", error);
        return;
    }
    std::vector<KbForm> forms = designs_.loadForms();
    const KbForm* form = designs_.formOf(forms, document);
    const KbFormField* field = nullptr;
    if (form)
        for (const KbFormField& candidate : form->fields)
            if (KbdFieldKey(candidate.name) == KbdFieldKey(duplicate.field)) field = &candidate;
    if (!field || !field->sequence) {
        host_.showError("Kein neuer Wert", duplicate.field + " ist nicht fortlaufend: bitte von Hand ändern.");
        return;
    }
    const KbFieldValueTexts per = KbPerValues(document, field->sequence_per);
    KbDocumentValues values;
    // Without the numbers given so far the next one could be one of them.
    if (!kb->formGroupValues(KbFormNames(*form), field->name, per, nullptr, documentId, values)) {
        host_.showError("Kein neuer Wert", "Die vergebenen Werte von " + field->label + " sind nicht lesbar.");
        return;
    }
    const int64_t next = KbNextSequence(*field, values, per, documentId);
    SDL_Log("Neuer Wert: %s %s -> %lld", duplicate.field.c_str(), duplicate.value.c_str(),
            static_cast<long long>(next));
    const std::string number = std::to_string(next);

    if (window) {
        // Only the field's row shows the number: what was typed into the
        // other rows stays, and the saved state the unique check compares
        // with stays as it was. A field without an editable row keeps the
        // number for the next save.
        KbdField assigned;
        assigned.name = field->name;
        assigned.type = field->type;
        assigned.values = {nlohmann::json(next)};
        bool edited = false;
        for (OpenDocument::FormControl& control : window->formControls) {
            if (KbdFieldKey(control.field.name) != KbdFieldKey(field->name)) continue;
            formRows_.showValue(control, formRows_.fieldValueInput(assigned, assigned.values.front()));
            edited = control.field.show == "edit" && !window->readOnly;
        }
        std::erase_if(window->assignedFields,
                      [&](const KbdField& f) { return KbdFieldKey(f.name) == KbdFieldKey(field->name); });
        if (!edited) window->assignedFields.push_back(assigned);
        markModified(*window);
        host_.setStatus(field->label + " " + number + " – Strg+S speichert");
        host_.requestFrame();
        return;
    }
    KbdSetField(document, field->name, field->type, {nlohmann::json(next)});
    std::string revision;
    if (!kb->saveDocument(info.revision, document, revision, error)) {
        host_.showError("Kein neuer Wert", error);
        return;
    }
    host_.refreshList();
    host_.setStatus(field->label + " " + number + " vergeben: " + document.title);
    host_.requestFrame();
}
