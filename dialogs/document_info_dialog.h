// The document information dialog: a document's title, folders, ids and
// signature, its fields, copying the ids, and asking to add, edit or remove
// a field (the caller does the change).
#pragma once

#include <string>
#include <vector>

#include "gui/window.h"
#include "kbd/kbd.h"

class GuiLabel;
class GuiTreeListCtrl;

// Results besides 1 and 2: add a field, edit or remove `selectedField`.
constexpr int AddFieldResult = 320;
constexpr int EditFieldResult = 321;
constexpr int RemoveFieldResult = 322;

class DocumentInfoDialog : public GuiDialog {
public:
    DocumentInfoDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& title,
                       const std::string& documentId, const std::string& databaseId, const std::string& folders,
                       const std::string& signature, const std::vector<KbdField>& fields,
                       const std::vector<std::string>& valueTexts, bool editable);
    ~DocumentInfoDialog() override = default;

    static int defaultWidth() { return 564; }
    static int defaultHeight() { return 484; }

    std::string documentId;
    std::string databaseId;
    std::vector<KbdField> fields;
    std::string selectedField;  // the field chosen for 321 or 322
    GuiTreeListCtrl* fieldList = nullptr;
    GuiLabel* statusLabel = nullptr;
    bool editable;
    int lastClickRow = -1;

    void setStatus(const std::string& text);
    // Selects the last field of that name (without notification).
    void selectField(const std::string& name);
    void closeWithSelected(int code);
    void copy(const std::string& label, const std::string& value);

    const char* className() const override { return "DocumentInfoDialog"; }
    void handleEvent(GuiEvent& event) override;
    void onAccept() override;
    void onCommand(GuiEvent& event) override;
};

DocumentInfoDialog* ShowDocumentInfo(const std::string& title, const std::string& documentId,
                                     const std::string& databaseId, const std::string& folders,
                                     const std::string& signature, const std::vector<KbdField>& fields,
                                     const std::vector<std::string>& valueTexts, bool editable);
