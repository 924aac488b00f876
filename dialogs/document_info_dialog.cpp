// The document information dialog.
#include "dialogs/document_info_dialog.h"

#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "kbd/fields.h"

namespace {

// Builds the controls once in the constructor, then turns button clicks, Return and double clicks
// into modal results. Adding closes straight away, while editing and removing go through
// closeWithSelected, which checks the selected row and stores its name in selectedField before
// closing. A list row, its item id and its position in fields are tied together, so list and
// fields must keep the same order. Copying an id leaves the dialog open and reports in the status
// line.
constexpr int CopyDocumentButton = 257;
constexpr int CopyDatabaseButton = 258;
constexpr int AddFieldButton = 259;
constexpr int EditFieldButton = 260;
constexpr int RemoveFieldButton = 261;

// Puts "; " before each value but the first, so values a and b show as "a; b"; a field without
// values gives an empty cell.
std::string FieldValueCell(const KbdField& field) {
    std::string text;
    for (size_t i = 0; i < field.values.size(); ++i) {
        if (i) text += "; ";
        text += KbdFieldValueText(field.type, field.values[i]);
    }
    return text;
}

}  // namespace

DocumentInfoDialog::DocumentInfoDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                                       const std::string& title, const std::string& documentId_,
                                       const std::string& databaseId_, const std::string& folders,
                                       const std::string& signature, const std::vector<KbdField>& fields_,
                                       const std::vector<std::string>& valueTexts, bool editable_)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_),
      documentId(documentId_),
      databaseId(databaseId_),
      fields(fields_),
      editable(editable_) {
    // The rows below hold references, so the substitute text needs a string that lives until the
    // loop has read it.
    const std::string shownFolders = folders.empty() ? std::string("(keiner)") : folders;
    const struct {
        const char* caption;
        const char* name;
        const std::string& value;
        int width;
    } rows[] = {{"Titel", "info_title", title, 428},
                {"Ordner", "info_folders", shownFolders, 428},
                {"Dokument-Id", "info_document", this->documentId, 330},
                {"Datenbank-Id", "info_database", this->databaseId, 330},
                {"Signatur", "info_signature", signature, 428}};
    // Five rows start at 12 and step by 34: 12, 46, 80, 114, 148. The loop ends at 182, which is
    // the fixed position of the field heading, so a sixth row would run into it.
    int rowY = 12;
    for (const auto& row : rows) {
        AddDialogLabel(this, 12, rowY, 112, 26, row.caption);
        AddDialogTextCtrl(this, row.name, 124, rowY, row.width, 26, GuiDefaultFace, GuiTextCtrl::ReadOnly, row.value);
        rowY += 34;
    }
    // The copy buttons sit at 80 and 114, level with the two id rows. Those text fields are 330
    // wide and end at 454, 8 short of the buttons; the 428 wide ones end at 552, in line with the
    // buttons' right edge.
    AddDialogButton(this, CopyDocumentButton, "copy_document", 462, 80, 90, 25, "Kopieren");
    AddDialogButton(this, CopyDatabaseButton, "copy_database", 462, 114, 90, 25, "Kopieren");

    AddDialogLabel(this, 12, 182, w_ - 24, 26,
                   fields_.empty() ? std::string("Felder: keine") : "Felder (" + std::to_string(fields_.size()) + "):");
    fieldList = AddDialogTreeList(this, "info_fields", 12, 208, w_ - 24, 170);
    fieldList->addColumn("Feld", 150);
    fieldList->addColumn("Typ", 80);
    // The three columns add up to w_ - 44, 20 less than the width of the list itself.
    fieldList->addColumn("Wert", w_ - 274);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const KbdField& field = fields_[i];
        // The caller's text wins; valueTexts may be shorter than the fields, and the rest are then
        // formatted here.
        std::string value = i < valueTexts.size() ? valueTexts[i] : FieldValueCell(field);
        // Item ids start at 1, so the field at position 2 gets id 3; closeWithSelected takes the 1
        // off again.
        fieldList->addItem(-1, static_cast<int>(i) + 1, {field.name, field.type, value});
    }
    if (editable_) {
        AddDialogButton(this, AddFieldButton, "fields_add", 12, 386, 120, 25, "Hinzufügen ...");
        AddDialogButton(this, EditFieldButton, "fields_edit", 140, 386, 100, 25, "Ändern ...");
        AddDialogButton(this, RemoveFieldButton, "fields_remove", 248, 386, 100, 25, "Entfernen");
    }
    statusLabel = AddDialogLabel(this, 12, 419, w_ - 24, 20, "", "info_status");
    AddDialogButton(this, 1, "ok", w_ - 102, h_ - 37, 90, 25, "OK");
}

void DocumentInfoDialog::setStatus(const std::string& text) {
    statusLabel->text = text;
    statusLabel->invalidate();
}

// The search runs on after a hit, so with the names a, b, a position 2 wins. An unknown name
// leaves the selection as it was.
void DocumentInfoDialog::selectField(const std::string& name_) {
    int match = -1;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name_) match = static_cast<int>(i);
    if (match < 0) return;
    // Items were added in field order, so the field's position is its item index.
    fieldList->setSelectedIndex(match, false);
}

void DocumentInfoDialog::closeWithSelected(int code) {
    const GuiTreeListCtrl::Item* item = fieldList->getSelectedItem();
    // A missing selection becomes -1 and ends in the same message as a position outside fields,
    // before anything is indexed.
    const int position = item ? item->id - 1 : -1;
    if (position < 0 || position >= static_cast<int>(fields.size())) {
        setStatus("Erst ein Feld in der Liste wählen");
        return;
    }
    const std::string& name_ = fields[position].name;
    // Names starting with $ can be neither edited nor removed: the reason goes to the status line
    // and the dialog stays open.
    if (!name_.empty() && name_[0] == '$') {
        setStatus(name_ + " ist nur lesbar (Tavri setzt es selbst)");
        return;
    }
    // Stored before closing, so that the name is in place when the caller handles the result.
    selectedField = name_;
    close(code);
}

void DocumentInfoDialog::copy(const std::string& label, const std::string& value) {
    SDL_SetClipboardText(value.c_str());
    SDL_Log("Kopiert: %s %s", label.c_str(), value.c_str());
    setStatus(label + " in die Zwischenablage kopiert");
}

void DocumentInfoDialog::onCommand(GuiEvent& event) {
    if (event.command != ButtonCommand) return;
    switch (event.value) {
    case CopyDocumentButton:
        copy("Dokument-Id", documentId);
        break;
    case CopyDatabaseButton:
        copy("Datenbank-Id", databaseId);
        break;
    // Adding needs no selected field, so it skips closeWithSelected and leaves selectedField
    // untouched.
    case AddFieldButton:
        close(AddFieldResult);
        break;
    case EditFieldButton:
        closeWithSelected(EditFieldResult);
        break;
    case RemoveFieldButton:
        closeWithSelected(RemoveFieldResult);
        break;
    default:
        break;
    }
}

void DocumentInfoDialog::onAccept() {
    // With the focus on the list and a row selected, accepting means editing that field, and a $
    // field keeps the dialog open. In all other cases, and whenever the dialog is read-only, it
    // closes with OK.
    if (editable && focus == fieldList && fieldList->getSelectedItem()) {
        closeWithSelected(EditFieldResult);
        return;
    }
    close(ModalResult::OK);
}

void DocumentInfoDialog::handleEvent(GuiEvent& event) {
    const SDL_Event* e = event.sdl;
    // Only left button presses in an editable dialog matter for the double click; everything else
    // takes the normal route.
    if (!editable || !e || e->type != SDL_MOUSEBUTTONDOWN || e->button.button != SDL_BUTTON_LEFT) {
        GuiWindow::handleEvent(event);
        return;
    }
    // The row is looked up before the base class sees the press, since handling it may change the
    // list.
    const int item = fieldList->itemAt(e->button.x, e->button.y);
    // SDL counts clicks without knowing about rows, so the row of the previous press is compared
    // too; two quick clicks on neighbouring rows do not open the editor.
    if (e->button.clicks > 1 && item >= 0 && item == lastClickRow) {
        GuiWindow::handleEvent(event);
        if (fieldList->current == item) {
            // Forgetting the row keeps a third quick click from asking again, which matters when
            // closeWithSelected refuses and the dialog stays open.
            lastClickRow = -1;
            closeWithSelected(EditFieldResult);
        }
        return;
    }
    lastClickRow = item;
    GuiWindow::handleEvent(event);
}

DocumentInfoDialog* ShowDocumentInfo(const std::string& title, const std::string& documentId,
                                     const std::string& databaseId, const std::string& folders,
                                     const std::string& signature, const std::vector<KbdField>& fields,
                                     const std::vector<std::string>& valueTexts, bool editable) {
    const int w = DocumentInfoDialog::defaultWidth(), h = DocumentInfoDialog::defaultHeight();
    return OpenAppDialog<DocumentInfoDialog>("Informationen", w, h, [&](AppWindow* window) {
        return new DocumentInfoDialog(window, -1, 0, 0, w, h, DialogBackground, title, documentId, databaseId, folders,
                                      signature, fields, valueTexts, editable);
    });
}
