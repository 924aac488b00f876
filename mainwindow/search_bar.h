// The search bar above the document list: showing and hiding it, and the
// query that narrows the list through the full-text index (trashed documents
// by their titles). While hidden its widgets are out of the widget tree and
// belong to this object. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "store/knowledge_base.h"

class GuiButton;
class GuiLabel;
class GuiObject;
class GuiPanel;
class GuiTextCtrl;
class PreviewPane;
class WindowHost;

class SearchBar {
public:
    SearchBar(WindowHost& host, PreviewPane& preview) : host_(host), preview_(preview) {}
    SearchBar(const SearchBar&) = delete;
    SearchBar& operator=(const SearchBar&) = delete;

    // Builds the bar above `list` in the list pane, hidden.
    void create(GuiPanel* listPane, GuiObject* list);
    // Puts the bar's widgets into the pane's tree or takes them out.
    void attachSearchBar(bool attach);

    // Opens the bar with the focus in the field, or closes it (a running
    // query is dropped and the list rebuilt).
    void showSearch(bool show);
    // Takes the field's text as the query and rebuilds the list.
    void runSearch();
    // The documents among `documents` that the query finds, in their order;
    // the status line says how many. `readAt` is the file's change mark
    // when the rows were read (kNoChangeMark when not known).
    std::vector<const KbDocumentInfo*> searchMatches(const std::vector<const KbDocumentInfo*>& documents,
                                                     const std::array<int64_t, 3>& readAt);
    std::vector<KbDocumentInfo> filterBySearch(const std::vector<KbDocumentInfo>& documents);

    bool shown() const { return shown_; }
    const std::string& query() const { return query_; }
    // While a query runs the list rebuild narrows what the last one read,
    // instead of reading the navigation again.
    bool active() const { return active_; }
    // Another view drops the query (the field keeps its text).
    void clearQuery() { query_.clear(); }
    GuiTextCtrl* field() const { return text_; }
    // True when the button was one of the bar's and did its work.
    bool handleButton(const GuiObject* source);

private:
    friend class MainWindowTestAccess;
    // The list rebuilt for the current query.
    void rebuild();

    WindowHost& host_;
    PreviewPane& preview_;
    GuiPanel* listPane_ = nullptr;
    GuiObject* list_ = nullptr;
    GuiLabel* label_ = nullptr;
    GuiTextCtrl* text_ = nullptr;
    GuiButton* go_ = nullptr;
    GuiButton* close_ = nullptr;
    bool shown_ = false;
    std::string query_;
    bool active_ = false;
};
