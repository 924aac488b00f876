// Creating and editing form and view designs in the window.
#include "mainwindow/design_editor.h"

#include <SDL.h>

#include "controls/input_box.h"
#include "dialogs/definition_dialog.h"
#include "kbd/fields.h"
#include "kbd/form.h"
#include "kbd/view.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "store/knowledge_base.h"

namespace {

const char* WordOf(bool isView) { return isView ? "Ansicht" : "Maske"; }
// These words go into "$Design" and are what the catalogue compares a design's kind with, so they
// must stay exactly "form" and "view"; the German words above are only for messages.
const char* KindOf(bool isView) { return isView ? "view" : "form"; }

// The name of a parsed definition and every name it takes (a form's aliases
// too); false with the parser's reason.
bool ParseDesign(bool isView, const std::string& text, std::string& name, std::vector<std::string>& names,
                 size_t& parts, std::string& error) {
    // The outputs are filled only after a successful parse. On failure they stay as the caller had
    // them and just the error counts. The number of columns or fields is used for the log line
    // after a save.
    if (isView) {
        KbView view;
        if (!KbViewParse(text, view, error)) return false;
        name = view.name;
        names = {view.name};
        parts = view.columns.size();
        return true;
    }
    KbForm form;
    if (!KbFormParse(text, form, error)) return false;
    name = form.name;
    names = KbFormNames(form);
    parts = form.fields.size();
    return true;
}

}  // namespace

DesignEditor::DesignEditor(WindowHost& host, DesignCatalogue& designs) : host_(host), designs_(designs) {}

void DesignEditor::askNewForm(bool isView) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) {
        host_.setStatus("Zuerst eine Datenbank anlegen oder öffnen");
        host_.requestFrame();
        return;
    }
    const std::string word = WordOf(isView);
    // Asked before the name, so that nobody types one for a database that cannot take it.
    // createForm does not ask again; there a refused write shows as the error of createDocument.
    if (!host_.canSign()) {
        host_.showError("Keine " + word + " angelegt", "Die Datenbank ist nur lesbar (ID nicht entsperrt).");
        return;
    }
    // A backslash in a view's name makes the levels the navigation lists it under.
    const std::string prompt = "Name der " + word + (isView ? " (Ebenen mit \\):" : ":");
    GuiWindow* box = GuiInputBox(prompt, "Neue " + word, "", 0);
    // The answer comes after this method has returned, so the kind is captured by value.
    host_.ask(WindowHost::NewDesign, box, [this, isView](GuiWindow* dialog, int value) {
        auto* input = dynamic_cast<GuiInputDialog*>(dialog);
        if (value == ModalResult::OK && input) createForm(isView, TrimSpace(input->getValue()));
    });
}

void DesignEditor::createForm(bool isView, const std::string& name) {
    KnowledgeBase* kb = host_.knowledgeBase();
    // The knowledge base is fetched anew, as it may have been closed while the question was open.
    if (!kb || name.empty()) return;
    const std::string word = WordOf(isView);
    // The empty id passes over no design. Names compare by their field key, and a form's aliases
    // count: with a form "Ticket" that has the alias "Fall", a new form "Fall" is refused, while a
    // view "Fall" is not.
    if (!designs_.designNameTaken(KindOf(isView), name, "").empty()) {
        host_.showError("Keine " + word + " angelegt", "Eine " + word + " \"" + name + "\" gibt es schon.");
        return;
    }
    KbdDocument document;
    document.title = name;
    KbdSetField(document, "$Design", "text", {KindOf(isView)});
    KbdSetField(document, "$Definition", "text", {isView ? KbViewTemplate(name) : KbFormTemplate(name)});
    std::string id, error;
    // The design is in the store before its editor opens, so cancelling the editor leaves the
    // template behind as a design.
    if (!kb->createDocument(document, id, error)) {
        host_.showError("Keine " + word + " angelegt", error);
        return;
    }
    SDL_Log("Neue %s: %s", word.c_str(), name.c_str());
    host_.refreshList();
    editForm(id, nullptr);
}

void DesignEditor::editForm(const std::string& id, const KbdDocument* version, const std::vector<std::string>& heads) {
    EditedDesign edited;
    edited.id = id;
    // A version must come with its heads: the base revision stays empty on this path, and saveForm
    // resolves a conflict only when there are heads.
    if (version) {
        edited.document = *version;
        edited.heads = heads;
    } else {
        KnowledgeBase* kb = host_.knowledgeBase();
        KbDocumentInfo info;
        std::string error;
        if (!kb || !kb->loadDocument(id, edited.document, info, error)) {
            host_.showError("Design nicht geladen", kb ? error : std::string());
            return;
        }
        edited.baseRevision = info.revision;
    }
    const KbdField* kind = KbdFindField(edited.document, "$Design");
    // Everything but the single value "view" is edited as a form, a missing "$Design" included.
    edited.isView = kind && kind->values.size() == 1 && kind->values[0] == "view";
    const KbdField* definition = KbdFindField(edited.document, "$Definition");
    std::string text;
    // A faulty definition still opens as it stands, so it can be repaired. Only when there is no
    // single text does the template for the title take its place, and OK then stores it even if
    // left untouched.
    if (definition && definition->values.size() == 1 && definition->values[0].is_string())
        text = definition->values[0].get<std::string>();
    else
        text = edited.isView ? KbViewTemplate(edited.document.title) : KbFormTemplate(edited.document.title);

    const std::string title =
        std::string(edited.isView ? "Ansicht" : "Maske") + " bearbeiten: " + edited.document.title;
    std::string heading = edited.isView ? "Definition der Ansicht (JSON, doc/fields.md Abschnitt 6):"
                                        : "Definition der Maske (JSON, doc/fields.md Abschnitt 4):";
    if (version) heading += " Speichern löst den Konflikt.";
    FormEditDialog* dialog = EditForm(title, heading, text);
    if (!dialog) return;
    // Takes its own copy of the design, and has to be set before the answer handler below, which
    // moves the original away.
    dialog->validator = [this, edited](FormEditDialog& d, std::string& message) {
        message = checkDefinition(edited, d.definition());
        return message.empty();
    };
    host_.ask(WindowHost::EditDesign, dialog, [this, edited = std::move(edited)](GuiWindow* closed, int value) {
        auto* editor = dynamic_cast<FormEditDialog*>(closed);
        if (value == ModalResult::OK && editor) saveForm(edited, editor->definition());
    });
}

std::string DesignEditor::checkDefinition(const EditedDesign& edited, const std::string& text) {
    std::string name, error;
    std::vector<std::string> names;
    size_t parts = 0;
    // The parse comes first because the names are known only from it. Then each is checked, so a
    // form with a free name but a taken alias is held back too.
    if (!ParseDesign(edited.isView, text, name, names, parts, error)) return error;
    // The design itself is passed over: keeping its own name is fine.
    for (const std::string& n : names)
        if (!designs_.designNameTaken(KindOf(edited.isView), n, edited.id).empty())
            return std::string(edited.isView ? "Eine Ansicht" : "Eine Maske") + " \"" + n + "\" gibt es schon";
    return "";
}

bool DesignEditor::saveForm(const EditedDesign& edited, const std::string& text) {
    const std::string word = WordOf(edited.isView);
    std::string name, error;
    std::vector<std::string> names;
    size_t parts = 0;
    // Parses again for the name and the count. Taken names are not checked here; the editor's
    // validator has done that through checkDefinition.
    const bool parsed = ParseDesign(edited.isView, text, name, names, parts, error);
    std::string oldName;
    auto& infos = designs_.designInfos();
    // Read before the save, since the catalogue knows only the new name afterwards. A design that
    // was faulty has merely its title there, so it gives no old name and no rename hint.
    if (auto info = infos.find(edited.id); info != infos.end() && info->second.ok) oldName = info->second.name;
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || !parsed) {
        host_.showError(word + " nicht gespeichert", kb ? error : std::string());
        return false;
    }

    // Starts from the whole document so that its other fields survive. The title follows the name
    // in the definition.
    KbdDocument document = edited.document;
    document.title = name;
    KbdSetField(document, "$Definition", "text", {text});
    if (!edited.heads.empty()) {
        // Stored even when the text is unchanged, because choosing this version is itself the
        // resolution.
        if (!kb->resolveConflict(edited.id, &document, edited.heads, error)) {
            host_.showError("Konflikt nicht gelöst", error);
            return false;
        }
        SDL_Log("Konflikt gelöst: %s, zusammengeführt%s", document.title.c_str(),
                kb->heads(edited.id).size() > 1 ? "; eine neuere Fassung bleibt im Konflikt" : "");
    } else if (KbdWrite(document) != KbdWrite(edited.document)) {
        // On the revision the editor started from: a change that came in
        // while it was open gets this one beside it, as a conflict, instead
        // of being replaced unseen. Nothing changed in the editor: nothing
        // to put beside it.
        std::string revision;
        if (!kb->saveDocument(edited.baseRevision, document, revision, error)) {
            host_.showError(word + " nicht gespeichert", error);
            return false;
        }
    }
    // After the rebuild, whose count of documents would cover it.
    host_.refreshList();
    if (edited.isView) {
        SDL_Log("Ansicht gespeichert: %s (%zu Spalten)", name.c_str(), parts);
        host_.setStatus("Ansicht gespeichert: " + name);
    } else {
        SDL_Log("Maske gespeichert: %s (%zu Felder)", name.c_str(), parts);
        // Open windows keep the form they were opened with.
        host_.setStatus("Maske gespeichert: " + name + " (gilt für neu geöffnete Fenster)");
    }
    // Last, because both hints read the stored designs and replace the status text set above. A
    // form renamed from "Ticket" to "Fall" that keeps "Ticket" as an alias gives no rename hint,
    // as the old name still finds it.
    if (!edited.isView) {
        designs_.defaultFormHint(edited.id);
        if (!oldName.empty()) designs_.formRenamedHint(oldName, name);
    }
    host_.requestFrame();
    // Also reached when nothing had changed and nothing was written.
    return true;
}
