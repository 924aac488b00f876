// The document list: the rows of the shown view, folder or search, with
// responses under their parents, state markers and unread rows in bold; the
// selection kept across rebuilds; the row ids other parts name rows by; the
// column sets and the widths users gave them. After a change the rows of
// documents that did not change are kept as the last fill made them. GUI
// thread only.
//
// What stays true between rebuilds:
// - rows_ is in the order of the list's items: rows_[i] is item i, and
//   rowStamps_[i] its marker byte (what the row shows besides its
//   document's own fields); in a user view, whose category rows have no
//   document and whose document may stand under several categories,
//   rows_ holds each shown document once instead, in the order first shown;
// - rowPositions_ maps a row id to its index in rows_ for every row of the
//   last fill (an entry of a row that went away is dropped by the fill);
// - a row id names one document (or temporary id) for the program's run,
//   counting from 1 and never reused, while the live documents' row ids
//   are not forgotten;
// - a row's document is an entry of the live documents or of the list's
//   own copies (owned_, kept_), never a copy per row: a row of the
//   standard columns makes its cells when the tree list reads them.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "controls/tree_list.h"
#include "kbd/view.h"
#include "kbd/view_cache.h"
#include "mainwindow/local_times.h"
#include "mainwindow/row_ids_internal.h"
#include "mainwindow/user_view_texts.h"
#include "store/knowledge_base.h"

class DesignCatalogue;
class LiveDocuments;
class UserViews;
class WindowHost;

class DocumentListPane {
public:
    // One row of the list. Its document is held where the fill found it:
    // in the live documents, or in the list's own copies of the lists
    // that are not parts of them (the trash, the designs). Valid until the
    // next fill; a read of the live documents before it moves the rows to
    // the entries that took their documents' places.
    struct Document {
        int id = 0;
        const KbDocumentInfo& info;
    };

    // What the list shows: the navigation's choice and the search.
    struct Choice {
        int item = 1;        // the navigation item shown (NavItem)
        std::string folder;  // its folder; empty for a view
        bool hasView = false;
        KnowledgeBase::View view = KnowledgeBase::View::All;  // the store's view of a built-in item
        const KbView* userView = nullptr;
        std::string query;           // the search; empty for none
        std::set<int> modifiedRows;  // rows whose document window has unsaved changes
        // Narrows the documents to the search's hits, in their order.
        std::function<std::vector<const KbDocumentInfo*>(const std::vector<const KbDocumentInfo*>&)> narrow;
    };

    DocumentListPane(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, UserViews& userViews);

    // The columns of every list but the designs and user views, as they start.
    static const std::vector<GuiTreeListCtrl::Column>& standardColumns();

    // The list, made once; the window places it in its pane.
    GuiTreeListCtrl* createList();
    GuiTreeListCtrl* list() const { return list_; }

    // Fills the list for the choice (the live documents read already),
    // keeping the selection, the collapsed rows and, for the same list, the
    // unchanged rows.
    void refreshList(const Choice& choice);

    // The row id of a document id (or temporary "neu:" id), made on first
    // ask: the live documents hand them out.
    int idOf(std::string_view documentId);
    // The title of the document's row, else the id itself.
    std::string titleOf(const std::string& documentId);
    Document* findDocument(int rowId);
    // The row of a document id, without making a row id for it; null when none.
    Document* rowOf(const std::string& documentId);
    Document* selectedDocument();
    std::vector<Document*> selectedDocuments();
    const std::vector<Document>& rows() {
        followReads();
        return rows_;
    }
    void selectRow(int rowId);
    // False when nothing was selected.
    bool clearSelection();
    // The click rule, asked with every left press in the main window before
    // the widgets see it: Open when the second press of a double click hits
    // the row of the first (rowId: that row's id); Beside for a press into
    // the rows area beside every row.
    enum class Click { None, Open, Beside };
    Click pressAt(int x, int y, int clicks, int& rowId);
    // Whether a point is on the rows, not on the header or a scroll bar.
    bool inDocumentListRows(int x, int y) const;
    // The order of the rows for a sort column; installed on the list.
    int compareListRows(const GuiTreeListCtrl::Item& a, const GuiTreeListCtrl::Item& b, int column);
    // Another knowledge base: no row, no id and no selection of the old one stays.
    void forgetRows();
    // Whether the last fill kept the unchanged rows.
    bool filledInPlace() const { return filledInPlace_; }

    // The column set of a user view, of the designs or the standard one,
    // with the widths remembered for it.
    void useListColumns(const KbView* view, bool designColumns);
    void storeColumnWidths();
    // False when no list has columns to forget.
    bool resetColumnWidths();
    // The remembered widths ("cache.kbc" beside the settings).
    ViewCache& viewCache() { return viewCache_; }

    // [Documents] UnreadBold.
    void setUnreadBold(bool bold) { unreadBold_ = bold; }

private:
    friend class MainWindowTestAccess;

    // One rebuild's work, step by step.
    struct Fill;
    void choose(const Choice& choice, Fill& fill);
    void order(Fill& fill);
    void plan(Fill& fill);
    void fillRows(Fill& fill);
    void reselect(const Fill& fill);
    // A user view's rows (user_view_list.cpp): its documents under bold
    // category rows, ordered by its sort column and title, responses below
    // the documents they answer when it says so.
    // The item of the focused row comes back in focusedIndex (-1 on entry),
    // the items of the other rows selected before in toSelect.
    void fillUserView(const KbView& view, const std::vector<const KbDocumentInfo*>& documents, int focusedId,
                      const std::vector<int>& selectedIds, const std::set<int>& modifiedRows,
                      std::vector<int>& toSelect, int& focusedIndex);
    // The text of one cell of a row of the standard columns: the tree
    // list's cell source.
    void writeCell(int index, int column, std::string& text);
    // After a read of the live documents that moved their entries: each row
    // goes to the entry that took its document's place, or keeps a copy of
    // what it showed when its document was read again or went.
    void followReads();
    // The invariants above, where checks are on.
    void checkRows() const;

    WindowHost& host_;
    LiveDocuments& live_;
    DesignCatalogue& designs_;
    UserViews& userViews_;
    size_t changesFollowed_;

    GuiTreeListCtrl* list_ = nullptr;
    std::vector<Document> rows_;
    // The documents of a list that is no part of the live documents, and
    // the copies followReads keeps; both for the rows of the last fill.
    std::vector<KbDocumentInfo> owned_;
    std::deque<KbDocumentInfo> kept_;
    uint64_t rowsGeneration_ = 0;  // the live documents' generation the rows point into
    // The offset from UTC of each quarter hour the cells' times fell in,
    // found once per fill.
    LocalTimes localTimes_;
    // 1: a duplicate, 2: the parent is missing, 4: its window has unsaved changes
    std::vector<unsigned char> rowStamps_;
    RowPositions rowPositions_;
    std::string listKey_;          // item|folder|query of the last fill
    std::set<int> collapsedRows_;  // by row id, across rebuilds
    // The list the rows were filled for; empty when it cannot be refilled in place.
    std::string listFillKey_;
    bool filledInPlace_ = false;
    bool unreadBold_ = true;
    int lastClickRow_ = -1;  // the item of the last press, for the click rule

    // The user view's values per row id, for sorting by its columns.
    UserViewRowTexts viewRowValues_;
    bool userViewShown_ = false;
    bool userViewFilled_ = false;  // the last fill was a user view's
    int categoryRowCount_ = 0;     // category rows of the last fill
    // The column set shown: knowledge base, list and layout of its widths.
    std::string columnsDatabase_;
    std::string columnsView_;
    std::string columnsDesign_;
    ViewCache viewCache_;
};
