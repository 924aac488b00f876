// The form rows of a document page: building them from the form, showing
// the saved values as input texts, and reading the inputs back into typed
// field values; and the tags text.
#include "mainwindow/form_rows.h"

#include <algorithm>
#include <set>

#include "controls/combo_box.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "core/identity.h"
#include "core/text.h"
#include "gui/engine.h"
#include "gui/layout.h"
#include "kbd/fields.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "store/knowledge_base.h"

namespace {

// White marks inputs the user can change; the grey below marks rows that are only shown.
constexpr SDL_Color kFormInputWhite{255, 255, 255, 255};
constexpr SDL_Color kReadOnlyInput{236, 236, 236, 255};

// A multi-valued field's pieces, each trimmed; a single-valued text keeps
// its blanks, any other value is trimmed.
std::vector<std::string> InputPieces(const KbFormField& field, const std::string& text) {
    std::vector<std::string> pieces;
    // A single value is never split, so a ";" typed into it stays part of the value.
    if (!field.multi) {
        pieces.push_back(field.type == "text" ? text : TrimSpace(text));
        return pieces;
    }
    // Cuts at each ";" and keeps empty pieces: "a; b;" gives "a", "b" and "". takeFormValues skips
    // the blank ones.
    size_t from = 0;
    for (;;) {
        size_t at = text.find(';', from);
        pieces.push_back(TrimSpace(text.substr(from, at == std::string::npos ? std::string::npos : at - from)));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return pieces;
}

}  // namespace

// Two nested scans, ";" outside and "/" inside, with blanks trimmed per level. "Projekt / Alpha;
// ;Beta" gives {Projekt, Alpha} and {Beta}.
std::vector<std::vector<std::string>> ParseTagList(const std::string& text) {
    std::vector<std::vector<std::string>> tags;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(';', from);
        std::string part = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        std::vector<std::string> levels;
        size_t start = 0;
        for (;;) {
            size_t slash = part.find('/', start);
            std::string level =
                TrimSpace(part.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            // Empty levels are dropped, so "a//b" gives the same two levels as "a/b".
            if (!level.empty()) levels.push_back(level);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // A part made only of blanks and slashes yields no tag, which also makes an empty text an
        // empty list.
        if (!levels.empty()) tags.push_back(std::move(levels));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return tags;
}

// Builds label and input per field, records them in doc.formControls, fills them, and connects the
// callbacks last. The page gets the widgets as children; the record only lets the other methods
// reach them.
void FormRows::addFormRows(OpenDocument& doc, GuiPanel* page, GuiBoxSizer* pageSizer,
                           const std::function<void(int rowId)>& changed) {
    // Cleared before the form check, so that a document without a form has no rows left for
    // takeFormValues to read.
    doc.formControls.clear();
    if (!doc.hasForm) return;
    for (const KbFormField& field : doc.form.fields) {
        // A field with another show value gets no row, so takeFormValues leaves its saved values
        // alone.
        if (field.show != "read" && field.show != "edit") continue;
        const bool editable = field.show == "edit" && !doc.readOnly;
        auto* label =
            new GuiLabel(nullptr, -1, 0, 0, 90, 26, kPaneGrey, field.label, GuiDefaultFont, GuiLabel::LeftAligned);
        page->addChild(label);
        OpenDocument::FormControl control;
        control.field = field;
        GuiObject* input = nullptr;
        // A choice box holds one value, so multi-valued fields get a text row even if they have
        // choices. Rows that cannot be edited are text rows too, since those have a read-only
        // style.
        if (editable && !field.multi && (!field.choices.empty() || !field.from_field.empty())) {
            control.choice = new GuiComboBox(nullptr, -1, 0, 0, 300, 26, kFormInputWhite, SDL_Color{0, 0, 0, 255},
                                             GuiDefaultFont, 200);
            input = control.choice;
        } else {
            auto* text = new GuiTextCtrl(nullptr, -1, 0, 0, 300, 26, editable ? kFormInputWhite : kReadOnlyInput,
                                         UiTextFace(), editable ? 0u : GuiTextCtrl::ReadOnly);
            text->background = editable ? kFormInputWhite : kReadOnlyInput;
            text->selectionColour = SDL_Color{0, 120, 215, 255};
            text->selectedTextColour = SDL_Color{255, 255, 255, 255};
            if (field.multi) text->tooltip = "Mehrere Werte mit \";\" trennen";
            control.text = text;
            input = text;
        }
        input->name = "form_" + field.name;
        page->addChild(input);
        auto* row = new GuiBoxSizer(GuiSizerOrientation::Horizontal, 0);
        row->add(label, 0, GuiSizerFlag::Right, 6);
        row->add(input, 1, GuiSizerFlag::ExpandAcross, 0);
        pageSizer->add(row, 0,
                       GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::ExpandAcross, 6);
        doc.formControls.push_back(std::move(control));
    }
    fillFormControls(doc);
    // The row id is copied into the callbacks, so they do not depend on where the OpenDocument
    // lives later.
    const int rowId = doc.rowId;
    for (OpenDocument::FormControl& control : doc.formControls)
        if (control.text) control.text->onChange = [changed, rowId] { changed(rowId); };
}

void FormRows::fillFormControls(OpenDocument& doc) {
    for (OpenDocument::FormControl& control : doc.formControls) fillFormControl(doc, control);
}

// Joins the field's values with "; ", the separator InputPieces splits at: the dates 2024-03-05
// and 2024-04-01 show as "05.03.2024; 01.04.2024". A choice box gets its list rebuilt first, then
// the text is selected.
void FormRows::fillFormControl(OpenDocument& doc, OpenDocument::FormControl& control) {
    KbdField field;
    if (const KbdField* found = KbdFindField(doc.document, control.field.name)) {
        field = *found;
    } else {
        // The document does not have this field yet: the form supplies name and type, and without
        // values the row shows an empty text.
        field.name = control.field.name;
        field.type = control.field.type;
    }
    std::string text;
    for (const nlohmann::json& value : field.values) {
        if (!text.empty()) text += "; ";
        text += fieldValueInput(field, value);
    }
    if (control.choice) {
        GuiComboBox* box = control.choice;
        box->clear();
        std::set<std::string> listed;
        // The id advances only when a label is new, so ids match list positions. Choices A, B and
        // field values B, C give "", A, B, C with ids 0 to 3.
        int id = 0;
        auto offer = [&](const std::string& label) {
            if (listed.insert(label).second) box->addItem(id++, label);
        };
        // The blank entry comes first and lets the user empty the field; takeFormValues then
        // removes it from the document.
        offer("");
        // Choices are formatted with the form's type, because the field found in the document may
        // carry a different one.
        KbdField typed;
        typed.name = control.field.name;
        typed.type = control.field.type;
        for (const nlohmann::json& choice : control.field.choices) offer(fieldValueInput(typed, choice));
        KnowledgeBase* kb = host_.knowledgeBase();
        if (!control.field.from_field.empty() && kb)
            for (const std::string& value : kb->fieldValueTexts(control.field.from_field)) offer(value);
    }
    showValue(control, text);
}

void FormRows::showValue(OpenDocument::FormControl& control, const std::string& text) {
    if (control.text) {
        // Filling is no edit: the change callback is out while the text is set.
        std::function<void()> onChange = std::move(control.text->onChange);
        control.text->onChange = nullptr;
        control.text->setText(text);
        control.text->onChange = std::move(onChange);
    } else if (GuiComboBox* box = control.choice) {
        bool listed = false;
        // A saved value that is no longer offered is appended, so it stays visible and is not lost
        // at the next save. Its id continues the numbering from fillFormControl.
        for (const GuiComboBox::Item& item : box->items) listed = listed || item.label == text;
        if (!listed) box->addItem(static_cast<int>(box->items.size()), text);
        // Selected without the change command (ComboBoxChangedCommand would mark
        // the window modified).
        for (size_t i = 0; i < box->items.size(); ++i)
            if (box->items[i].label == text) box->setSelectedIndex(static_cast<int>(i), false);
    }
    host_.requestFrame();
}

// Writes into target row by row. On false, the rows before the failing one are already in target,
// so a caller should pass a copy it can throw away.
bool FormRows::takeFormValues(OpenDocument& doc, KbdDocument& target, std::string& error) {
    for (const OpenDocument::FormControl& control : doc.formControls) {
        const KbFormField& field = control.field;
        if (field.show != "edit") continue;
        std::string text;
        if (control.text)
            control.text->getValueText(text);
        else if (control.choice)
            control.choice->getValueText(text);
        std::vector<nlohmann::json> values;
        for (const std::string& piece : InputPieces(field, text)) {
            // Blank pieces are no values: "a;;b" stores two. A text field holding only blanks
            // counts as empty, although InputPieces kept its blanks.
            if (TrimSpace(piece).empty()) continue;
            nlohmann::json value;
            std::string reason;
            if (!parseFieldInput(field.type, piece, value, reason)) {
                error = field.label + ": " + reason;
                return false;
            }
            values.push_back(std::move(value));
        }
        if (!values.empty()) {
            KbdSetField(target, field.name, field.type, values);
        } else {
            // An emptied row removes the field instead of storing an empty list. Both names go
            // through KbdFieldKey, so they are matched by key and not by raw spelling.
            const std::string key = KbdFieldKey(field.name);
            std::erase_if(target.fields, [&](const KbdField& f) { return KbdFieldKey(f.name) == key; });
        }
    }
    return true;
}

// Counterpart of parseFieldInput. Each special case falls through to KbdFieldValueText when it
// finds nothing better to show.
std::string FormRows::fieldValueInput(const KbdField& field, const nlohmann::json& value) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (field.type == "names" && value.is_string() && kb) {
        const std::string& uuid = value.get_ref<const std::string&>();
        // The own identity is checked before the key list, so its current name wins over one
        // stored in the knowledge base.
        if (uuid == host_.identity().identity) return host_.identity().name;
        for (const KbEncryptionKey& key : kb->encryptionKeys())
            if (key.identity == uuid) {
                // A key without a name ends the search, and the general text below is shown
                // instead.
                if (!key.name.empty()) return key.name;
                break;
            }
    }
    if (field.type == "datetime" && value.is_string()) {
        // IsoToLocalText returns unreadable text unchanged, so only an empty value gets past this
        // branch.
        std::string local = IsoToLocalText(value.get<std::string>());
        if (!local.empty()) return local;
    }
    if (field.type == "date" && value.is_string()) {
        const std::string& date = value.get_ref<const std::string&>();
        // Only the length is checked. "2024-03-05" is cut into "05", "03" and "2024" and shown as
        // 05.03.2024.
        if (date.size() == 10) return date.substr(8, 2) + "." + date.substr(5, 2) + "." + date.substr(0, 4);
    }
    return KbdFieldValueText(field.type, value);
}

// For names, turns a typed name back into the UUID that is stored. A text matching no known name
// goes on to the general parser, which is also the way for a typed UUID.
bool FormRows::parseFieldInput(const std::string& type, const std::string& text, nlohmann::json& value,
                               std::string& error) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (type == "names" && kb) {
        const std::string name = TrimSpace(text);
        std::vector<std::string> candidates;
        auto add = [&](const std::string& uuid) {
            // Collected by UUID without duplicates: the own identity may also be among the
            // knowledge base's keys and must not count as two people.
            if (std::find(candidates.begin(), candidates.end(), uuid) == candidates.end()) candidates.push_back(uuid);
        };
        const Identity& own = host_.identity();
        if (!own.identity.empty() && own.name == name) add(own.identity);
        for (const KbEncryptionKey& key : kb->encryptionKeys())
            if (key.name == name) add(key.identity);
        // Different identities share this name. Choosing one silently could store the wrong
        // person, so the user has to type the UUID.
        if (candidates.size() > 1) {
            error = "Mehrere IDs heißen \"" + name + "\": bitte die UUID angeben";
            return false;
        }
        if (candidates.size() == 1) {
            value = candidates.front();
            return true;
        }
    }
    return KbdParseFieldValue(type, text, value, error);
}
