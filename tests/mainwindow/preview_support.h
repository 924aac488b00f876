// A small knowledge base for the catalogue and preview tests, built through
// the store: plain documents, designs, and the window's list rows for them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/knowledge_base.h"
#include "tests/mainwindow/main_window_support.h"

struct PreviewKb {
    // A new, unlocked identity and an empty knowledge base in a fresh folder.
    explicit PreviewKb(const std::string& folder);

    Identity identity;
    std::string path;
    std::unique_ptr<KnowledgeBase> kb;

    std::string create(const KbdDocument& document);
    std::string head(const std::string& documentUuid);
    std::string save(const std::string& baseRevision, const KbdDocument& document);
    std::string blob(const std::string& bytes);
    // A design document: title, "$Design" and "$Definition" as given.
    std::string design(const std::string& title, const std::string& kind, const std::string& definition);
    // A form design named `name`; further JSON members (`,"alias":[...]`) as
    // text, and whether the field "Nummer" must be unique.
    std::string form(const std::string& title, const std::string& name, const std::string& more = "",
                     bool uniqueNumber = false);
};

KbdDocument TitledDocument(const std::string& title, const std::string& text = "");
void SetTextField(KbdDocument& document, const std::string& field, const std::string& value);
void AddMedia(KbdDocument& document, KbdBlock::Kind kind, const std::string& blob, const std::string& file);

// Fills the window's list with rows for these documents, in this order
// (as the list would), and makes the row of `current` the selected one.
void ShowRows(MainWindow& window, const std::vector<std::string>& documentIds, const std::string& current);
// The text of a named widget of the main window, "" when there is none.
std::string WidgetText(const std::string& name);
