// The tree list's model: columns, items and cells, expansion and the visible
// order, programmatic selection, item paths and natural-order sorting.
#include "controls/tree_list.h"

#include <algorithm>

#include "gui/window.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Adds 32 to the letters A to Z, so 'A' (65) becomes 'a' (97). Bytes of longer UTF-8 characters
// pass through unchanged.
unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

GuiTreeListCtrl::GuiTreeListCtrl(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                                 TTF_Font* font_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_), GuiScrollArea(14, 16), backgroundColour(bg_), font(font_) {
    updateMetrics();
    updateScrollbarsLayout();
}

void GuiTreeListCtrl::dispatch(int command, long data) {
    if (window) window->dispatchCommand(command, id, data, this);
}

// ---- columns

int GuiTreeListCtrl::addColumn(const std::string& title, int width) {
    columns.push_back(Column{title, width});
    updateScrollbarsLayout();
    invalidate();
    return static_cast<int>(columns.size()) - 1;
}

// A sort column that no longer exists puts the rows back into the order they were placed in. One
// that still exists keeps its index, and the rows are not sorted again here.
void GuiTreeListCtrl::setColumns(const std::vector<Column>& newColumns) {
    columns = newColumns;
    if (sortColumn >= static_cast<int>(columns.size())) sortBy(-1, true);
    resizeColumn = -1;
    updateScrollbarsLayout();
    invalidate();
}

// The pointer leads into the columns vector and is good until the columns change.
const GuiTreeListCtrl::Column* GuiTreeListCtrl::getColumn(int index) const {
    return index >= 0 && index < static_cast<int>(columns.size()) ? &columns[index] : nullptr;
}

int GuiTreeListCtrl::totalColumnsWidth() const {
    int total = 0;
    for (const Column& c : columns) total += c.width;
    return total;
}

// ---- items

int GuiTreeListCtrl::addItem(int parentIndex, int itemId, std::vector<std::string> cells) {
    // Adding is done in two halves: takeSlot provides an empty row and raises count_, the caller
    // fills it, and linkItem hangs it into the tree. The new index is therefore count_ - 1.
    Item& item = takeSlot(parentIndex, itemId);
    item.cells = std::move(cells);
    return linkItem(static_cast<int>(count_ - 1));
}

int GuiTreeListCtrl::addItemCopying(int parentIndex, int itemId, const std::vector<std::string>& cells) {
    Item& item = takeSlot(parentIndex, itemId);
    item.cells = cells;  // element-wise: each string keeps its buffer when the text fits
    return linkItem(static_cast<int>(count_ - 1));
}

// Stores how many cells the row has and no texts; those come from cellSource_ when needed. The
// cells must be empty, since makeCells and textOf take held cells to be the row's real texts.
int GuiTreeListCtrl::addSourcedItem(int parentIndex, int itemId, int cells) {
    Item& item = takeSlot(parentIndex, itemId);
    // A slot of an earlier fill gives back the texts it held.
    if (item.cells.capacity() != 0) std::vector<std::string>().swap(item.cells);
    // The count is kept in one byte, so it is held to 0 to 255 before the cast.
    item.sourcedCells = static_cast<unsigned char>(std::clamp(cells, 0, 255));
    return linkItem(static_cast<int>(count_ - 1));
}

// A slot's item is a row of an earlier fill: whatever it was must not show
// through. A new field of Item is reset in one of these two.
void GuiTreeListCtrl::resetContent(Item& item, int itemId) {
    item.id = itemId;
    item.runs.reset();
    item.boldCells = false;
    item.sourcedCells = 0;
}

// Turns the item into an expanded root without children. The id and the cells stay, which is what
// lets a refill keep a row's content while the tree is built anew.
void GuiTreeListCtrl::unlink(Item& item) {
    item.parent = -1;
    item.children.clear();
    item.expanded = true;
    item.depth = 0;
}

// Sizes the per-row arrays to count and forgets order and selection. items_ is not touched and
// must already hold that many slots. The sort column stays in force, so rows placed afterwards are
// sorted by it.
void GuiTreeListCtrl::resetRows(size_t count) {
    count_ = count;
    nextPlaced_ = 0;
    roots_.clear();
    visibleOrder_.clear();
    rowOf_.clear();
    pendingLists_.clear();
    sortedPrefix_.assign(count, 0);
    childrenShown_.assign(count, 0);
    rootsSorted_ = 0;
    orderDirty_ = count != 0;
    visibleCount_ = 0;
    selected.assign(count, 0);
    current = anchor = dropTarget = -1;
}

// Reuses a spare slot of an earlier fill, or grows items_ if there is none. The returned reference
// holds until items_ grows again.
GuiTreeListCtrl::Item& GuiTreeListCtrl::takeSlot(int parentIndex, int itemId) {
    const int index = static_cast<int>(count_);
    if (count_ == items_.size()) items_.emplace_back();
    ++count_;
    Item& item = items_[index];
    resetContent(item, itemId);
    unlink(item);
    // A parent has to come before its child. With index 5, a parent of 5 or 9 is refused and the
    // item becomes a root. This rules out cycles and means that the parent's depth is known.
    if (parentIndex >= 0 && parentIndex < index) {
        item.parent = parentIndex;
        item.depth = items_[parentIndex].depth + 1;
    }
    return item;
}

int GuiTreeListCtrl::linkItem(int index) {
    // linkPlaced writes to these arrays at the new index, so they grow first.
    selected.push_back(0);
    sortedPrefix_.push_back(0);
    childrenShown_.push_back(0);
    linkPlaced(index, items_[index].parent);
    updateScrollbarsLayout();
    invalidate();
    return index;
}

// Appends the item to its siblings without sorting. The prefix tells how many siblings at the
// front are already in order, and visibleCount_ is kept up to date here, so adding many rows needs
// no walk over the tree.
void GuiTreeListCtrl::linkPlaced(int index, int p) {
    // A running number for the order of placing. It breaks ties between equal cells and is the
    // order shown when no column is sorted.
    items_[index].placed = nextPlaced_++;
    std::vector<int>& siblings = p < 0 ? roots_ : items_[p].children;
    uint32_t& prefix = p < 0 ? rootsSorted_ : sortedPrefix_[p];
    siblings.push_back(index);
    if (sortColumn < 0) {
        // Appending keeps insertion order, which is the unsorted order.
        if (prefix + 1 == siblings.size()) prefix = static_cast<uint32_t>(siblings.size());
    } else if (prefix + 1 == siblings.size()) {
        pendingLists_.push_back(p);
    }
    // Roots are visible, and other items if their parent shows its children. A parent must
    // therefore have been placed before its children, or they would not be counted.
    const bool visible = p < 0 || childrenShown_[static_cast<size_t>(p)];
    childrenShown_[static_cast<size_t>(index)] = visible && items_[index].expanded;
    if (visible) ++visibleCount_;
    orderDirty_ = true;
}

// Decides which slot each new row gets, so that rows kept from the old list keep their content.
// oldIndex names a row's old slot or is negative for a new row. With 5 old rows, {4, -1, 0} gives
// the slots {1, 2, 0} and the single move from 4 to 1.
bool GuiTreeListCtrl::planRefill(int oldCount, const std::vector<int>& oldIndex, std::vector<int>& newIndex,
                                 std::vector<std::pair<int, int>>& moves) {
    const int count = static_cast<int>(oldIndex.size());
    newIndex.assign(oldIndex.size(), -1);
    moves.clear();
    std::vector<char> held(static_cast<size_t>(std::max(count, oldCount)), 0);
    for (size_t k = 0; k < oldIndex.size(); ++k) {
        const int old = oldIndex[k];
        if (old < 0) continue;
        // An old row that does not exist or is claimed twice makes the plan impossible. The output
        // lists may then be partly filled and are not to be used.
        if (old >= oldCount || held[static_cast<size_t>(old)]) return false;
        held[static_cast<size_t>(old)] = 1;
        if (old < count) newIndex[k] = old;
    }
    // The rows without a slot are as many as the free slots below count, so the search for the
    // next hole does not run past them.
    int hole = 0;
    for (size_t k = 0; k < oldIndex.size(); ++k) {
        if (newIndex[k] >= 0) continue;
        while (held[static_cast<size_t>(hole)]) ++hole;
        newIndex[k] = hole++;
        // Moved rows come from slots at or above count and go to separate holes below it. No move
        // touches another's slots, so they can be carried out in any order.
        if (oldIndex[k] >= 0) moves.emplace_back(oldIndex[k], newIndex[k]);
    }
    return true;
}

// Starts a refill: after this each row is placed, parents before children, and endRefill closes
// it. Slots beyond count stay as spares.
void GuiTreeListCtrl::beginRefill(int count, const std::vector<std::pair<int, int>>& moves) {
    const size_t n = static_cast<size_t>(std::max(count, 0));
    if (items_.size() < n) items_.resize(n);
    // Swapping rather than copying keeps the buffers of both slots. Links are cleared afterwards,
    // as they still hold indices of the old list.
    for (const auto& [from, to] : moves) std::swap(items_[static_cast<size_t>(from)], items_[static_cast<size_t>(to)]);
    for (size_t i = 0; i < n; ++i) unlink(items_[i]);
    resetRows(n);
}

// Hangs a row into the tree and leaves its content as it is. For a root the parent is still the -1
// that unlink set. The parent's depth is read here, so it must be final.
void GuiTreeListCtrl::placeItem(int index, int parentIndex) {
    Item& item = items_[static_cast<size_t>(index)];
    if (parentIndex >= 0) {
        item.parent = parentIndex;
        item.depth = items_[static_cast<size_t>(parentIndex)].depth + 1;
    }
    linkPlaced(index, item.parent);
}

void GuiTreeListCtrl::placeItemCopying(int index, int parentIndex, int itemId, const std::vector<std::string>& cells) {
    Item& item = items_[static_cast<size_t>(index)];
    resetContent(item, itemId);
    item.cells = cells;  // element-wise: each string keeps its buffer when the text fits
    placeItem(index, parentIndex);
}

void GuiTreeListCtrl::placeSourcedItem(int index, int parentIndex, int itemId, int cells) {
    Item& item = items_[static_cast<size_t>(index)];
    resetContent(item, itemId);
    if (item.cells.capacity() != 0) std::vector<std::string>().swap(item.cells);
    item.sourcedCells = static_cast<unsigned char>(std::clamp(cells, 0, 255));
    placeItem(index, parentIndex);
}

// The scroll bars are laid out once for the whole fill, where linkItem does it for each row.
void GuiTreeListCtrl::endRefill() {
    updateScrollbarsLayout();
    invalidate();
}

void GuiTreeListCtrl::sortSiblings(std::vector<int>& list) const { sortRange(list, 0); }

// Sorts the part of the list from the given position to its end. Items that compare equal are
// ordered by their placing number, so the unstable std::sort still gives one fixed result.
void GuiTreeListCtrl::sortRange(std::vector<int>& list, size_t from) const {
    if (list.size() - from < 2) return;
    if (sortColumn < 0 || sortCompare) {
        std::sort(list.begin() + static_cast<long>(from), list.end(),
                  [this](int a, int b) { return compareItems(a, b) < 0; });
        return;
    }
    // The default order needs only the cell text: sorting (text, index)
    // pairs keeps the comparisons off the scattered item records.
    struct Key {
        // Points into the item's cells or into sortTexts_, so neither may change while the keys
        // live. For rows whose texts come from the source, makeSortTexts has to run beforehand.
        const std::string* text;
        int placed;
        int index;
    };
    std::vector<Key> keys;
    keys.reserve(list.size() - from);
    for (size_t k = from; k < list.size(); ++k) {
        const Item& item = items_[list[k]];
        keys.push_back({&cellText(item, sortColumn), item.placed, list[k]});
    }
    const bool ascending = sortAscending;
    std::sort(keys.begin(), keys.end(), [ascending](const Key& a, const Key& b) {
        const int r = defaultCompare(*a.text, *b.text);
        // Descending order turns round the texts but not the ties: equal cells stay in the order
        // of placing both ways.
        if (r != 0) return ascending ? r < 0 : r > 0;
        return a.placed < b.placed;
    });
    for (size_t k = 0; k < keys.size(); ++k) list[from + k] = keys[k].index;
}

// Asks the source once per row for the text of the sort column, instead of at each comparison.
// Rows that hold their own cells are skipped.
void GuiTreeListCtrl::makeSortTexts() const {
    sortTexts_.clear();
    if (sortColumn < 0 || !cellSource_) return;
    for (size_t i = 0; i < count_; ++i) {
        const Item& item = items_[i];
        if (item.sourcedCells <= sortColumn || !item.cells.empty()) continue;
        // Allocated at the first row that needs it, so a list without sourced rows costs nothing
        // here.
        if (sortTexts_.empty()) sortTexts_.resize(count_);
        cellSource_(static_cast<int>(i), sortColumn, sortTexts_[i]);
    }
}

// The text for sorting. A sourced row has one here just for the sort column, and just while
// sortTexts_ is filled; otherwise the result is empty. Elsewhere textOf is used, which asks the
// source.
const std::string& GuiTreeListCtrl::cellText(const Item& item, int column) const {
    static const std::string empty;
    if (column >= 0 && column < static_cast<int>(item.cells.size())) return item.cells[static_cast<size_t>(column)];
    if (column >= 0 && column == sortColumn && column < item.sourcedCells && !sortTexts_.empty()) {
        // The index is worked out from the item's address, so the item must be an element of
        // items_ and not a copy.
        const size_t at = static_cast<size_t>(&item - items_.data());
        if (at < sortTexts_.size()) return sortTexts_[at];
    }
    return empty;
}

// Brings the lazily kept order up to date, in two steps: first the sibling lists with unsorted
// tails, then the list of visible rows, which depends on them. If nothing has changed it returns
// at once, so the getters can call it freely.
void GuiTreeListCtrl::ensureOrder() const {
    if (!pendingLists_.empty()) {
        // Sorting the appended tail and merging it gives what inserting each
        // at its upper bound would: the tie-break by placing makes the order total.
        auto less = [this](int a, int b) { return compareItems(a, b) < 0; };
        // Must come before the sorting, whose comparisons read these texts.
        if (sortColumn >= 0) makeSortTexts();
        for (int p : pendingLists_) {
            std::vector<int>& list = p < 0 ? roots_ : items_[p].children;
            uint32_t& prefix = p < 0 ? rootsSorted_ : sortedPrefix_[p];
            sortRange(list, prefix);
            // Merging needs both parts sorted by the same rule. For 1000 sorted siblings and 3 new
            // ones, the 3 are sorted and then merged in.
            std::inplace_merge(list.begin(), list.begin() + static_cast<long>(prefix), list.end(), less);
            prefix = static_cast<uint32_t>(list.size());
        }
        pendingLists_.clear();
        std::vector<std::string>().swap(sortTexts_);
    }
    if (!orderDirty_) return;
    visibleOrder_.clear();
    // Items below a collapsed one are not reached by the walk and keep -1 as their row.
    rowOf_.assign(count_, -1);
    childrenShown_.assign(count_, 0);
    // Walks the tree parent first, with its own stack in place of recursion. Lists are pushed in
    // reverse so that the first entry is taken first: roots A and B, with A1 and A2 under A, give
    // A, A1, A2, B.
    std::vector<int> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        rowOf_[index] = static_cast<int>(visibleOrder_.size());
        visibleOrder_.push_back(index);
        const Item& item = items_[index];
        childrenShown_[static_cast<size_t>(index)] = item.expanded;
        if (item.expanded) stack.insert(stack.end(), item.children.rbegin(), item.children.rend());
    }
    orderDirty_ = false;
}

// For changes that show or hide whole subtrees. The count of visible rows cannot be adjusted item
// by item then, so it is taken from the rebuilt order.
void GuiTreeListCtrl::invalidateOrder() {
    orderDirty_ = true;
    ensureOrder();
    visibleCount_ = static_cast<int>(visibleOrder_.size());
}

// Newly added roots may still wait to be sorted, so the order is settled before the list is handed
// out.
const std::vector<int>& GuiTreeListCtrl::roots() const {
    ensureOrder();
    return roots_;
}

const std::vector<int>& GuiTreeListCtrl::visibleOrder() const {
    ensureOrder();
    return visibleOrder_;
}

void GuiTreeListCtrl::setCellRuns(int index, int column, std::vector<TextRun> runs) {
    if (index < 0 || index >= itemCount() || column < 0) return;
    Item& item = items_[index];
    // A pending bold flag is turned into runs first. Done later, it would give a bold run to a
    // cell that was set here to have none.
    makeBoldRuns(item);
    const size_t held = item.runs ? item.runs->size() : 0;
    if (column >= static_cast<int>(held)) {
        // The column has no runs yet, so setting none changes nothing and needs no memory.
        if (runs.empty()) return;
        if (!item.runs) item.runs = std::make_unique<std::vector<std::vector<TextRun>>>();
        item.runs->resize(static_cast<size_t>(column) + 1);
    }
    (*item.runs)[static_cast<size_t>(column)] = std::move(runs);
    invalidate();
}

// Sets just the flag. makeBoldRuns builds the runs when someone asks for them, so marking many
// rows is cheap.
void GuiTreeListCtrl::setCellsBold(int index) {
    if (index < 0 || index >= itemCount()) return;
    items_[index].boldCells = true;
    invalidate();
}

// Turns a sourced row into one that holds its texts. From then on its cells are not empty, and the
// source is not asked for them again.
void GuiTreeListCtrl::makeCells(const Item& item) const {
    if (!item.sourcedCells || !item.cells.empty() || !cellSource_) return;
    // items_ is mutable: the made cells are what the item would have held.
    Item& made = const_cast<Item&>(item);
    made.cells.resize(item.sourcedCells);
    const int index = static_cast<int>(&item - items_.data());
    for (size_t c = 0; c < made.cells.size(); ++c) cellSource_(index, static_cast<int>(c), made.cells[c]);
}

// Reads one cell without storing it in the row. The result refers to the held cell or to scratch,
// so a second call with the same scratch may overwrite it.
const std::string& GuiTreeListCtrl::textOf(int index, int column, std::string& scratch) const {
    static const std::string empty;
    const Item& item = items_[static_cast<size_t>(index)];
    if (column >= 0 && column < static_cast<int>(item.cells.size())) return item.cells[static_cast<size_t>(column)];
    if (column < 0 || column >= item.sourcedCells || !cellSource_) return empty;
    cellSource_(index, column, scratch);
    return scratch;
}

void GuiTreeListCtrl::makeBoldRuns(const Item& item) const {
    if (!item.boldCells) return;
    // The runs copy the cell texts, so a sourced row must have its cells made first.
    makeCells(item);
    // items_ is mutable: the runs are the cached form of the flag.
    Item& made = const_cast<Item&>(item);
    // Cleared before the test for cells, so that the conversion happens once even for a row
    // without them.
    made.boldCells = false;
    if (made.cells.empty()) return;
    if (!made.runs) made.runs = std::make_unique<std::vector<std::vector<TextRun>>>();
    std::vector<std::vector<TextRun>>& runs = *made.runs;
    if (runs.size() < made.cells.size()) runs.resize(made.cells.size());
    for (size_t c = 0; c < made.cells.size(); ++c)
        if (runs[c].empty()) runs[c].push_back(TextRun{made.cells[c], SDL_Color{0, 0, 0, 0}, true});
}

const std::vector<GuiTreeListCtrl::TextRun>& GuiTreeListCtrl::getCellRuns(int index, int column) const {
    static const std::vector<TextRun> none;
    if (index < 0 || index >= itemCount() || column < 0) return none;
    const Item& item = items_[index];
    makeBoldRuns(item);
    return item.runs && column < static_cast<int>(item.runs->size()) ? (*item.runs)[static_cast<size_t>(column)] : none;
}

std::string GuiTreeListCtrl::getDisplayText(int index, int column) const {
    if (index < 0 || index >= itemCount()) return {};
    std::string scratch;
    // A bold row's one run per cell is its text: nothing need be kept.
    if (boldUnmade(items_[index])) return textOf(index, column, scratch);
    // Runs take the place of the cell's own text: where there are some, their pieces joined are
    // what is shown.
    const std::vector<TextRun>& runs = getCellRuns(index, column);
    if (!runs.empty()) {
        std::string joined;
        for (const TextRun& run : runs) joined += run.text;
        return joined;
    }
    return textOf(index, column, scratch);
}

void GuiTreeListCtrl::clear() {
    // The rows stay as spare slots for the next fill; a fill that used
    // less than half of them gives the rest back, so a short list does not
    // hold a long one's memory for ever.
    if (count_ < items_.size() / 2) items_.resize(count_);
    resetRows(0);
    scrollX = scrollY = 0;
    updateScrollbarsLayout();
    invalidate();
}

void GuiTreeListCtrl::reserve(size_t count) {
    items_.reserve(count);
    selected.reserve(count);
    sortedPrefix_.reserve(count);
    childrenShown_.reserve(count);
    rowOf_.reserve(count);
    visibleOrder_.reserve(count);
}

// Hands out a complete row: its children are in sorted order and sourced cells are made, so they
// stay in memory from here on. The pointer holds until items_ grows or shrinks.
const GuiTreeListCtrl::Item* GuiTreeListCtrl::getItem(int index) const {
    if (index < 0 || index >= itemCount()) return nullptr;
    ensureOrder();
    makeCells(items_[index]);
    return &items_[index];
}

int GuiTreeListCtrl::itemId(int index) const { return index >= 0 && index < itemCount() ? items_[index].id : -1; }

bool GuiTreeListCtrl::hasChildren(int index) const {
    return index >= 0 && index < itemCount() && !items_[index].children.empty();
}

int GuiTreeListCtrl::getSelectedId() const { return current >= 0 && current < itemCount() ? items_[current].id : -1; }

// ---- expansion and rows

bool GuiTreeListCtrl::isExpanded(int index) const {
    return index >= 0 && index < itemCount() && items_[index].expanded;
}

// An item that already has the wanted state causes neither work nor a command. The selection is
// left alone, so a selected item may end up hidden. The command goes out last, when order and
// scroll bars fit the new state.
void GuiTreeListCtrl::setExpanded(int index, bool expanded, bool notify) {
    if (index < 0 || index >= itemCount() || items_[index].expanded == expanded) return;
    items_[index].expanded = expanded;
    invalidateOrder();
    updateScrollbarsLayout();
    invalidate();
    if (notify) dispatch(TreeListExpandedCommand, items_[index].id);
}

// Rebuilds the order once for the whole set. An index given twice is already in the wanted state
// the second time, so it is reported once.
void GuiTreeListCtrl::setExpandedAll(const std::vector<int>& indices, bool expanded, bool notify) {
    std::vector<int> changed;
    for (int index : indices) {
        if (index < 0 || index >= itemCount() || items_[index].expanded == expanded) continue;
        items_[index].expanded = expanded;
        changed.push_back(index);
    }
    if (changed.empty()) return;
    invalidateOrder();
    updateScrollbarsLayout();
    invalidate();
    if (notify)
        for (int index : changed) dispatch(TreeListExpandedCommand, items_[index].id);
}

// The chain of parents from the outermost down, without the item itself: for 7 under 3 under root
// 0 it is {0, 3}.
std::vector<int> GuiTreeListCtrl::ancestorsOf(int index) const {
    std::vector<int> up;
    if (index < 0 || index >= itemCount()) return up;
    for (int a = items_[index].parent; a >= 0; a = items_[a].parent) up.push_back(a);
    std::reverse(up.begin(), up.end());
    return up;
}

int GuiTreeListCtrl::rowOfItem(int index) const {
    if (index < 0 || index >= itemCount()) return -1;
    ensureOrder();
    return rowOf_[index];
}

int GuiTreeListCtrl::getItemIndexAtRow(int row) const {
    ensureOrder();
    return row >= 0 && row < static_cast<int>(visibleOrder_.size()) ? visibleOrder_[row] : -1;
}

// ---- selection

bool GuiTreeListCtrl::isSelected(int index) const { return index >= 0 && index < itemCount() && selected[index]; }

int GuiTreeListCtrl::getSelectionCount() const {
    // Counts entries equal to 1, so selected must hold nothing but 0 and 1.
    return static_cast<int>(std::count(selected.begin(), selected.end(), 1));
}

// Walks the whole tree, collapsed parts included, so selected items that are hidden are returned
// too, in the order they would be shown.
std::vector<int> GuiTreeListCtrl::getSelectedIndices() const {
    ensureOrder();
    std::vector<int> out;
    std::vector<int> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        if (selected[index]) out.push_back(index);
        const Item& item = items_[index];
        stack.insert(stack.end(), item.children.rbegin(), item.children.rend());
    }
    return out;
}

std::vector<int> GuiTreeListCtrl::getSelectedIds() const {
    std::vector<int> ids;
    for (int index : getSelectedIndices()) ids.push_back(items_[index].id);
    return ids;
}

// An index out of range clears the selection. No command is sent then, even if notify is set.
void GuiTreeListCtrl::setSelectedIndex(int index, bool notify) {
    std::fill(selected.begin(), selected.end(), 0);
    if (index < 0 || index >= itemCount()) {
        current = anchor = -1;
        invalidate();
        return;
    }
    selected[index] = 1;
    current = anchor = index;
    ensureSelectionVisible();
    invalidate();
    if (notify) dispatch(TreeListSelectedCommand, items_[index].id);
}

void GuiTreeListCtrl::setSelection(const std::vector<int>& indices, bool notify) {
    std::vector<int> kept;
    for (int index : indices)
        if (index >= 0 && index < itemCount()) kept.push_back(index);
    // With single selection the last valid index wins: {2, 5, 9} leaves 9.
    if (!multiSelect && kept.size() > 1) kept.erase(kept.begin(), kept.end() - 1);
    std::fill(selected.begin(), selected.end(), 0);
    for (int index : kept) selected[index] = 1;
    // An empty list clears the selection, and selectionChanged then reports the id -1 if asked to
    // notify.
    current = anchor = kept.empty() ? -1 : kept.back();
    selectionChanged(notify);
}

// Selects the visible rows. Items under a collapsed parent are not added, but keep a mark they
// already had.
void GuiTreeListCtrl::selectAll(bool notify) {
    ensureOrder();
    if (!multiSelect || visibleOrder_.empty()) return;
    for (int index : visibleOrder_) selected[index] = 1;
    if (current == -1) current = visibleOrder_.front();
    if (anchor == -1) anchor = current;
    selectionChanged(notify);
}

void GuiTreeListCtrl::setMultiSelect(bool on) {
    multiSelect = on;
    // Keeps the current item alone. If there is no current item, the index -1 clears the
    // selection.
    if (!on && getSelectionCount() > 1) setSelectedIndex(current, false);
}

// The range runs over visible rows, so both ends are turned into rows first; this also brings
// visibleOrder_ up to date. An anchor that is hidden or missing makes the range the one item. The
// anchor member stays, and redrawing and notifying are left to the caller.
void GuiTreeListCtrl::selectRange(int anchorItem, int item, bool additive) {
    const int itemRow = rowOfItem(item);
    if (itemRow < 0) return;
    int anchorRow = rowOfItem(anchorItem);
    if (anchorRow < 0) anchorRow = itemRow;
    if (!additive) std::fill(selected.begin(), selected.end(), 0);
    for (int row = std::min(anchorRow, itemRow); row <= std::max(anchorRow, itemRow); ++row)
        selected[visibleOrder_[row]] = 1;
    current = item;
}

void GuiTreeListCtrl::selectionChanged(bool notify) {
    ensureSelectionVisible();
    invalidate();
    // One command goes out however many items are selected, with the id of the current one.
    if (notify) dispatch(TreeListSelectedCommand, getSelectedId());
}

// ---- path and sorting

std::string GuiTreeListCtrl::itemPath(int index) const {
    if (index < 0 || index >= itemCount()) return {};
    // The names are collected from the item up to its root and joined the other way round.
    std::vector<std::string> parts;
    std::string scratch;
    for (int i = index; i >= 0; i = items_[i].parent) {
        const std::string& cell = textOf(i, 0, scratch);
        std::string escaped;
        for (char c : cell) {
            // Escaping both characters keeps a slash in a name apart from a separator: an item
            // "a/b" under "Root" gives Root/a\/b.
            if (c == '/' || c == '\\') escaped += '\\';
            escaped += c;
        }
        parts.push_back(std::move(escaped));
    }
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        // The second test covers an empty first name, after which path is still empty: a root ""
        // with a child "x" gives "/x".
        if (!path.empty() || it != parts.rbegin()) path += '/';
        path += *it;
    }
    return path;
}

// Natural order: runs of digits compare by value, ASCII letters without case, and other characters
// come after ASCII. "Row 9" stands before "Row 10", and "7" equals "007". Texts that compare as 0
// need not be the same, which is why the callers break ties by placing.
int GuiTreeListCtrl::defaultCompare(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    const size_t na = a.size(), nb = b.size();
    while (true) {
        // If one text is the beginning of the other, the shorter comes first.
        if (i >= na) return j < nb ? -1 : 0;
        if (j >= nb) return 1;
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (IsDigit(x) && IsDigit(y)) {
            size_t za = i, zb = j;
            while (za < na && a[za] == '0') ++za;
            while (zb < nb && b[zb] == '0') ++zb;
            size_t ea = za, eb = zb;
            while (ea < na && IsDigit(static_cast<unsigned char>(a[ea]))) ++ea;
            while (eb < nb && IsDigit(static_cast<unsigned char>(b[eb]))) ++eb;
            const size_t la = ea - za, lb = eb - zb;
            // Without leading zeros the longer number is the larger one. Comparing lengths and
            // then digits avoids a conversion, so numbers of great length cannot overflow.
            if (la != lb) return la < lb ? -1 : 1;
            for (size_t k = 0; k < la; ++k)
                if (a[za + k] != b[zb + k]) return a[za + k] < b[zb + k] ? -1 : 1;
            i = ea;
            j = eb;
            continue;
        }
        if (x >= 0x80) {
            if (y < 0x80) return 1;
            // UTF-8 keeps the order of code points when compared byte by byte, so no decoding is
            // needed.
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        if (y >= 0x80) return -1;
        const unsigned char fx = FoldAscii(x), fy = FoldAscii(y);
        if (fx != fy) return fx < fy ? -1 : 1;
        ++i;
        ++j;
    }
}

int GuiTreeListCtrl::compareItems(int a, int b) const {
    if (sortColumn >= 0) {
        int r = 0;
        if (sortCompare)
            r = sortCompare(items_[a], items_[b], sortColumn);
        else
            r = defaultCompare(cellText(items_[a], sortColumn), cellText(items_[b], sortColumn));
        // Just the cell result is turned round for descending order; the tie-break below is the
        // same in both directions.
        if (r != 0) return sortAscending ? r : (r < 0 ? 1 : -1);  // -r could overflow
    }
    const int first = items_[a].placed, second = items_[b].placed;
    return first < second ? -1 : (first > second ? 1 : 0);
}

// Sorts the whole tree. A negative column restores the order of placing, and a column that does
// not exist is ignored. The sort members are set first because the comparisons read them.
void GuiTreeListCtrl::sortBy(int column, bool ascending) {
    if (column >= static_cast<int>(columns.size())) return;
    sortAscending = ascending;
    sortColumn = column < 0 ? -1 : column;
    // The full sort below includes the waiting tails, so the queue can go.
    pendingLists_.clear();
    makeSortTexts();
    sortSiblings(roots_);
    rootsSorted_ = static_cast<uint32_t>(roots_.size());
    for (size_t i = 0; i < count_; ++i) {
        if (items_[i].children.size() > 1) sortSiblings(items_[i].children);
        // Marks the whole list as sorted, so that an item added later is recognised as the first
        // behind it.
        sortedPrefix_[i] = static_cast<uint32_t>(items_[i].children.size());
    }
    std::vector<std::string>().swap(sortTexts_);
    invalidateOrder();
    // The current item may have moved to a distant row, so it is brought back into view.
    if (current >= 0) ensureSelectionVisible();
    updateScrollbarsLayout();
    invalidate();
}

// A new comparison changes the order of rows already sorted, so they are sorted again at once. An
// empty function goes back to defaultCompare.
void GuiTreeListCtrl::setSortCompare(Compare compare) {
    sortCompare = std::move(compare);
    if (sortColumn >= 0) sortBy(sortColumn, sortAscending);
}
