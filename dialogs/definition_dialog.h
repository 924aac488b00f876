// The definition editor (the JSON text of a form or view design, checked by
// the caller's validator) and the form choice for a new document.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/window.h"

class GuiLabel;
class GuiTextCtrl;
class GuiTreeListCtrl;

class FormEditDialog : public GuiDialog {
public:
    FormEditDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& prompt,
                   const std::string& definition);
    ~FormEditDialog() override = default;

    static int defaultWidth() { return 760; }
    static int defaultHeight() { return 560; }

    std::function<bool(FormEditDialog&, std::string& message)> validator;
    GuiTextCtrl* definitionCtrl = nullptr;
    GuiLabel* messageLabel = nullptr;
    bool inHandleEvent = false;

    // The definition box's text exactly as it stands.
    std::string definition() const;
    void focusText();

    const char* className() const override { return "FormEditDialog"; }
    void handleEvent(GuiEvent& event) override;
    void onAccept() override;
};

class ChooseFormDialog : public GuiDialog {
public:
    ChooseFormDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg,
                     const std::vector<std::string>& formNames);
    ~ChooseFormDialog() override = default;

    static int defaultWidth() { return 360; }
    static int defaultHeight() { return 300; }

    GuiTreeListCtrl* formList = nullptr;

    // The chosen form's position in the names given, -1 for "Ohne Maske" or
    // no selection.
    int chosen() const;
    void focusList();

    const char* className() const override { return "ChooseFormDialog"; }
};

FormEditDialog* EditForm(const std::string& title, const std::string& prompt, const std::string& definition);
ChooseFormDialog* ChooseForm(const std::vector<std::string>& formNames);
