// The field dialog.
#include "dialogs/field_dialog.h"

#include "controls/combo_box.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "dialogs/dialog_frame.h"
#include "kbd/fields.h"

// Fills the controls from the given name, type and values, and reads them back through name(),
// type() and values(). On accepting, the validator gets the dialog itself, so it can call these
// three and either let it close or supply the message to show. AskField installs no validator; the
// caller sets one on the returned dialog. The Return key in the values box is told apart from a
// real accept by inHandleEvent.
FieldDialog::FieldDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                         const std::string& name, const std::string& type, const std::vector<std::string>& values)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_) {
    AddDialogLabel(this, 12, 12, 110, 26, "Name");
    nameCtrl = AddDialogTextCtrl(this, "field_name", 122, 12, w_ - 134, 26, GuiDefaultFace, 0, name);
    AddDialogLabel(this, 12, 46, 110, 26, "Typ");
    typeCombo = new GuiComboBox(this, -1, 122, 46, 160, 26, DialogFieldColour, DialogTextColour, GuiDefaultFont, 150);
    typeCombo->name = "field_type";
    addChild(typeCombo);
    const std::vector<std::string>& types = KbdFieldTypes();
    // A type that is not in the list falls back to the first entry.
    int chosen = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        typeCombo->addItem(static_cast<int>(i), types[i]);
        if (types[i] == type) chosen = static_cast<int>(i);
    }
    typeCombo->setSelectedIndex(chosen, false);
    AddDialogLabel(this, 12, 80, w_ - 24, 20, "Werte, je Zeile einer (24.12.2026, 2026-12-24 18:30, ja/nein):");
    std::string text;
    for (const std::string& value : values) {
        // Testing the text instead of an index means that leading empty values leave no line,
        // which fits values(), where blank lines are dropped.
        if (!text.empty()) text += "\n";
        text += value;
    }
    valuesCtrl =
        AddDialogTextCtrl(this, "field_values", 12, 100, w_ - 24, 130, MonoFace(), GuiTextCtrl::MultiLine, text);
    messageLabel = AddDialogLabel(this, 12, 238, w_ - 24, 20, "", "field_message", DialogMessageColour);
    AddOkCancelButtons(this, w_, h_);
}

std::string FieldDialog::name() const {
    const std::string& text = nameCtrl->text;
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // For "  ab " the first character is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2.
    // The last one exists because the first was found.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string FieldDialog::type() const { return typeCombo->getSelectedLabel(); }

std::vector<std::string> FieldDialog::values() const {
    std::vector<std::string> out;
    const std::string& text = valuesCtrl->text;
    size_t start = 0;
    // Each pass moves start past the line break. For "a\nb" it goes 0, 2, 4, and 4 is beyond the
    // size 3, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Removed before the blank test, which knows only spaces and tabs and would otherwise keep
        // a line holding just a CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

void FieldDialog::focusName() { setFocus(nameCtrl); }

void FieldDialog::handleEvent(GuiEvent& event) {
    // Lets onAccept see whether it was reached from event handling here or called from elsewhere.
    inHandleEvent = true;
    GuiWindow::handleEvent(event);
    inHandleEvent = false;
}

void FieldDialog::onAccept() {
    // A call from outside handleEvent while the values box has the focus is taken as a line break
    // for that box, not as OK.
    if (!inHandleEvent && focus == valuesCtrl) {
        DeliverReturnKey(valuesCtrl);
        return;
    }
    if (!validator) {
        close(ModalResult::OK);
        return;
    }
    std::string message;
    if (validator(*this, message)) {
        close(ModalResult::OK);
        return;
    }
    messageLabel->text = message;
    messageLabel->invalidate();
}

FieldDialog* AskField(const std::string& title, const std::string& name, const std::string& type,
                      const std::vector<std::string>& values) {
    const int w = FieldDialog::defaultWidth(), h = FieldDialog::defaultHeight();
    FieldDialog* dialog = OpenAppDialog<FieldDialog>(title, w, h, [&](AppWindow* window) {
        return new FieldDialog(window, -1, 0, 0, w, h, DialogBackground, name, type, values);
    });
    // The dialog may be null, and the focus can only be set once it exists.
    if (dialog) dialog->focusName();
    return dialog;
}
