// The multi-column tree list: items under parents with expanders, styled
// cells (held by the item, or made by a cell source when read), natural-order
// sorting, single or multiple selection, header sorting, column resizing, row
// dragging and the drop-target highlight.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "controls/scroll_area.h"
#include "gui/widget.h"

class GuiTreeListCtrl : public GuiObject, public GuiScrollArea {
public:
    struct Column {
        std::string title;
        int width = 0;
    };
    struct TextRun {
        std::string text;
        SDL_Color colour{0, 0, 0, 0};
        bool bold = false;
    };
    // The fields are ordered so that an item of a long list takes 80 bytes.
    struct Item {
        int id = 0;
        int parent = -1;
        int depth = 0;
        // When the item was added or placed: items with equal sort keys keep
        // this order (an item placed again by a refill may keep an index
        // that no longer says it).
        int placed = 0;
        std::vector<std::string> cells;
        std::vector<int> children;  // in sort order whenever read through the control
        // The styled runs of each cell, made when a cell first gets some:
        // most items of a long list have none.
        std::unique_ptr<std::vector<std::vector<TextRun>>> runs;
        bool expanded = true;
        // Cells without runs of their own read as one bold run of their
        // text; the runs are made when a cell is first read (a long list of
        // unread rows draws only the few rows on screen).
        bool boldCells = false;
        // How many cells the cell source makes for the item; 0 when it holds
        // its own. Such an item's cells are made when getItem reads it;
        // drawing, sorting and paths ask the source without keeping them.
        unsigned char sourcedCells = 0;
    };
    using Compare = std::function<int(const Item&, const Item&, int)>;
    // Writes the text of one cell of an item added without cells; asked only
    // for items the list holds, between fills.
    using CellSource = std::function<void(int index, int column, std::string& text)>;

    GuiTreeListCtrl(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, TTF_Font* font);

    std::vector<Column> columns;
    SDL_Color backgroundColour;
    SDL_Color textColour{0, 0, 0, 255};
    SDL_Color selectionColour{0, 120, 215, 255};
    SDL_Color selectedTextColour{255, 255, 255, 255};
    SDL_Color dropTargetColour{204, 228, 255, 255};
    SDL_Color dropTargetFrameColour{0, 120, 215, 255};
    int dropTarget = -1;
    SDL_Color headerColour{225, 225, 225, 255};
    SDL_Color headerTextColour{0, 0, 0, 255};
    SDL_Color gridColour{210, 210, 210, 255};
    SDL_Color expanderColour{112, 112, 112, 255};
    TTF_Font* font;
    int rowHeight = 20;
    int current = -1;
    bool multiSelect = false;
    std::vector<char> selected;
    int anchor = -1;
    bool sortOnHeaderClick = false;
    int sortColumn = -1;
    bool sortAscending = true;
    Compare sortCompare;
    int resizeColumn = -1, resizeStartX = 0, resizeStartWidth = 0;
    bool resizeCursorShown = false;
    bool dragEnabled = false;
    int pressItem = -1, pendingClick = -1, pressX = 0, pressY = 0;

    // Columns
    int addColumn(const std::string& title, int width);
    void setColumns(const std::vector<Column>& newColumns);
    const Column* getColumn(int index) const;
    int totalColumnsWidth() const;

    // Items and cells
    int addItem(int parentIndex, int id, std::vector<std::string> cells);
    // As addItem, but the cells are copied into the strings the rows before
    // the last clear left: a refill of much the same rows allocates little.
    int addItemCopying(int parentIndex, int id, const std::vector<std::string>& cells);
    // An item whose `cells` cells the cell source makes: a long list holds
    // no text for rows that are not on screen.
    int addSourcedItem(int parentIndex, int id, int cells);
    void setCellSource(CellSource source) { cellSource_ = std::move(source); }
    void setCellRuns(int index, int column, std::vector<TextRun> runs);
    // Every cell of the item as one bold run of its whole text in the
    // default colour, as setCellRuns per cell would give.
    void setCellsBold(int index);
    const std::vector<TextRun>& getCellRuns(int index, int column) const;
    std::string getDisplayText(int index, int column) const;
    void clear();
    // A refill that keeps what the last fill made of the rows that did not
    // change: beginRefill(count, moves) makes the list `count` unlinked
    // items, each moved item (from, to) taken to its new index first; then
    // every one of them is placed once, parents before their children, in
    // the order rows are added: placeItem keeps the cells, runs and bold
    // flag the item had, placeItemCopying gives it new ones. Items past
    // `count` are dropped. The selection is cleared, the scroll position
    // stays.
    // Where the rows of a refill go, given the index each had before (-1: a
    // new row): a row keeps its index while that is below the new count;
    // the others take, in order, the indices no kept row holds, and `moves`
    // lists (from, to) for those that bring their item along. False when two
    // rows name the same old index.
    static bool planRefill(int oldCount, const std::vector<int>& oldIndex, std::vector<int>& newIndex,
                           std::vector<std::pair<int, int>>& moves);
    void beginRefill(int count, const std::vector<std::pair<int, int>>& moves);
    void placeItem(int index, int parentIndex);
    void placeItemCopying(int index, int parentIndex, int id, const std::vector<std::string>& cells);
    void placeSourcedItem(int index, int parentIndex, int id, int cells);
    void endRefill();
    // Room for this many items in all, for a long fill.
    void reserve(size_t items);
    const Item* getItem(int index) const;
    const Item* getSelectedItem() const { return getItem(current); }
    // What getItem would say of an item, without ordering the list or
    // making its cells: -1 and false for an index out of range.
    int itemId(int index) const;
    bool hasChildren(int index) const;
    int getSelectedId() const;
    int itemCount() const { return static_cast<int>(count_); }
    const std::vector<int>& roots() const;
    const std::vector<int>& visibleOrder() const;

    // Expansion and rows
    bool isExpanded(int index) const;
    void setExpanded(int index, bool expanded, bool notify);
    // The same for many items at once: the rows are laid out once, however
    // many change; with notify each item that changed is reported, in the
    // order given.
    void setExpandedAll(const std::vector<int>& indices, bool expanded, bool notify);
    // The item's ancestors, from the top level down.
    std::vector<int> ancestorsOf(int index) const;
    int rowOfItem(int index) const;
    int getItemIndexAtRow(int row) const;
    int visibleRowCount() const { return visibleCount_; }

    // Selection
    bool isSelected(int index) const;
    int getSelectionCount() const;
    std::vector<int> getSelectedIndices() const;
    std::vector<int> getSelectedIds() const;
    void setSelectedIndex(int index, bool notify);
    void setSelection(const std::vector<int>& indices, bool notify);
    void selectAll(bool notify);
    void setMultiSelect(bool on);
    void selectRange(int anchorItem, int item, bool additive);
    void selectionChanged(bool notify);

    // Path and sorting
    std::string itemPath(int index) const;
    void sortBy(int column, bool ascending);
    void setSortCompare(Compare compare);
    static int defaultCompare(const std::string& a, const std::string& b);
    int compareItems(int a, int b) const;
    // The text of an item's cell as a comparator sees it while the list
    // sorts: its own, or for an item whose cells come from the source, the
    // source's text of the sort column (made once per sort); else empty.
    const std::string& cellText(const Item& item, int column) const;

    // Geometry, input and drawing
    void setDropTarget(int index);
    int itemAt(int px, int py) const;
    void updateMetrics();
    void updateScrollbarsLayout();
    void ensureSelectionVisible();
    void setColumnWidth(int column, int width);
    int fitColumnWidth(int column);
    int hitTestHeader(int px, int py) const;
    int hitTestColumnEdge(int px, int py) const;
    int hitTestRow(int px, int py) const;
    bool hitTestTwisty(int px, int item) const;
    int columnX(int n) const;
    // How far the item's expander and text stand in from the first column's
    // edge: 16 px a level, up to the depth the column can show.
    int indentOf(const Item& item) const;
    int headerHeight() const { return columns.empty() ? 0 : rowHeight; }

    bool partRect(const std::string& part, SDL_Rect& rect) const override;
    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& text) override;
    bool wantsMouseWheel() const override { return true; }
    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiTreeListCtrl"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void onMouseLeave() override;
    void refreshLayout() override;

private:
    // Filling 100k rows must not be quadratic: addItem appends to its sibling
    // list and marks it; the sibling lists are merged into sort order and the
    // visible order is rebuilt once, before anything reads them.
    void ensureOrder() const;
    Item& takeSlot(int parentIndex, int id);
    static void resetContent(Item& item, int itemId);
    static void unlink(Item& item);
    void resetRows(size_t count);  // `count` unlinked rows, nothing selected
    int linkItem(int index);
    void linkPlaced(int index, int parentIndex);
    void makeBoldRuns(const Item& item) const;
    // The cells of an item the source makes, kept in the item (getItem).
    void makeCells(const Item& item) const;
    // A cell's text without keeping it: the item's own or the source's,
    // written into `scratch` when it has to be made.
    const std::string& textOf(int index, int column, std::string& scratch) const;
    // Whether the item is drawn as one bold run per cell that is not made.
    bool boldUnmade(const Item& item) const { return item.sourcedCells && item.boldCells && !item.runs; }
    // The sort column's texts of the sourced items for the length of one sort.
    void makeSortTexts() const;
    void invalidateOrder();
    void sortSiblings(std::vector<int>& list) const;
    void sortRange(std::vector<int>& list, size_t from) const;
    void dispatch(int command, long data);
    void setResizeCursor(bool resize);
    void handlePress(const SDL_MouseButtonEvent& button);
    void handleKey(const SDL_KeyboardEvent& key);
    void scrolled() override;
    int rowsWidth() const { return viewWidth(w); }
    int rowsHeight() const { return viewHeight(h - headerHeight()); }
    void drawText(SDL_Renderer* renderer, const std::string& text, SDL_Color colour, int px, int rowTop, int* advance);

    // Only the first count_ items are rows; those after them are the rows
    // of an earlier fill, kept so that a refill reuses their storage.
    mutable std::vector<Item> items_;
    size_t count_ = 0;
    mutable std::vector<int> roots_;
    mutable std::vector<int> visibleOrder_;
    mutable std::vector<int> rowOf_;              // item -> row, -1 when hidden
    mutable std::vector<int> pendingLists_;       // sibling lists with unsorted tails (-1 = roots)
    mutable std::vector<uint32_t> sortedPrefix_;  // per item: how much of its children list is in order
    // Per item: its children have rows (it has one and is expanded). An item
    // added below a parent asks only the parent, never every ancestor: a
    // chain of thousands of items fills in linear time.
    mutable std::vector<char> childrenShown_;
    mutable uint32_t rootsSorted_ = 0;
    mutable bool orderDirty_ = false;
    CellSource cellSource_;
    mutable std::vector<std::string> sortTexts_;  // by item, during a sort only
    int nextPlaced_ = 0;
    int visibleCount_ = 0;
};
