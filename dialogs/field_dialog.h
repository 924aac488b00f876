// The field dialog: one document field's name, type and values (one per
// line). It checks nothing itself; the caller's validator decides.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/window.h"

class GuiComboBox;
class GuiLabel;
class GuiTextCtrl;

class FieldDialog : public GuiDialog {
public:
    FieldDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& name,
                const std::string& type, const std::vector<std::string>& values);
    ~FieldDialog() override = default;

    static int defaultWidth() { return 480; }
    static int defaultHeight() { return 303; }

    // Run on OK; false keeps the dialog open with the message. Empty: accept.
    std::function<bool(FieldDialog&, std::string& message)> validator;
    GuiTextCtrl* nameCtrl = nullptr;
    GuiComboBox* typeCombo = nullptr;
    GuiTextCtrl* valuesCtrl = nullptr;
    GuiLabel* messageLabel = nullptr;
    bool inHandleEvent = false;

    // The name without leading and trailing blanks and tabs.
    std::string name() const;
    std::string type() const;
    // One value per non-blank line, a trailing CR removed, otherwise as typed.
    std::vector<std::string> values() const;
    void focusName();

    const char* className() const override { return "FieldDialog"; }
    void handleEvent(GuiEvent& event) override;
    void onAccept() override;
};

FieldDialog* AskField(const std::string& title, const std::string& name, const std::string& type,
                      const std::vector<std::string>& values);
