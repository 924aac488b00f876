// The form rows of a document page: one row per visible field of the
// document's form, its values shown as the text a user types (dates as
// DD.MM.YYYY, times in local time, identities by name) and read back into
// typed values when the document is saved. The rows themselves belong to
// the window's record; this component keeps no state of its own. GUI
// thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mainwindow/document_windows.h"

class GuiBoxSizer;
class GuiPanel;
class WindowHost;

class FormRows {
public:
    using OpenDocument = DocumentWindows::OpenDocument;

    explicit FormRows(WindowHost& host) : host_(host) {}

    // Replaces the window's rows; `changed` runs with the window's row id
    // when the user edits a text row (choice boxes report ComboBoxChangedCommand).
    void addFormRows(OpenDocument& doc, GuiPanel* page, GuiBoxSizer* pageSizer,
                     const std::function<void(int rowId)>& changed);
    // The saved document's values in the rows, without marking the window modified.
    void fillFormControls(OpenDocument& doc);
    void fillFormControl(OpenDocument& doc, OpenDocument::FormControl& control);
    // One row shows this text, as filling does (no change callback).
    void showValue(OpenDocument::FormControl& control, const std::string& text);
    // The editable rows into target; false with "label: reason" at the
    // first input that does not parse.
    bool takeFormValues(OpenDocument& doc, KbdDocument& target, std::string& error);
    // The text a user sees and types for one value.
    std::string fieldValueInput(const KbdField& field, const nlohmann::json& value);
    bool parseFieldInput(const std::string& type, const std::string& text, nlohmann::json& value, std::string& error);

private:
    WindowHost& host_;
};

// The tags of a tags text: tags separated by ";", levels by "/".
std::vector<std::vector<std::string>> ParseTagList(const std::string& text);
