// The tree list towards the user: geometry, hit tests, mouse and keyboard,
// column resizing, header sorting, row dragging, value text, parts, drawing.
#include "controls/tree_list.h"

#include <algorithm>
#include <cstdlib>

#include "controls/text_row_internal.h"
#include "gui/text.h"
#include "gui/window.h"

namespace {

// Each cursor is created on first use and kept in a function static, so no caller frees it. If SDL
// cannot create one, the slot stays null, the caller gets null, and the next call tries again.
SDL_Cursor* TreeListCursor(bool resize) {
    static SDL_Cursor* sizeCursor = nullptr;
    static SDL_Cursor* arrowCursor = nullptr;
    SDL_Cursor*& slot = resize ? sizeCursor : arrowCursor;
    if (!slot) slot = SDL_CreateSystemCursor(resize ? SDL_SYSTEM_CURSOR_SIZEWE : SDL_SYSTEM_CURSOR_ARROW);
    return slot;
}

void TreeFill(SDL_Renderer* renderer, SDL_Color c, const SDL_Rect& r) {
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(renderer, &r);
}

void TreeColour(SDL_Renderer* renderer, SDL_Color c) { SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a); }

// What a row keeps in sight of its text in the first column, however deep
// it lies.
constexpr int kTextRoom = 64;

// The names of a path as itemPath writes it ("/" between names, "\\" before
// a "/" or "\\" inside one); false for a text itemPath never gives.
bool SplitItemPath(const std::string& text, std::vector<std::string>& names) {
    // The list starts with one empty name, so names[0] exists for any text, and setValueText
    // relies on that. A trailing "/" likewise yields a last, empty name.
    names.assign(1, std::string());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/') {
            names.emplace_back();
        } else if (c == '\\') {
            // A backslash must be followed by "/" or another backslash, so one at the very end
            // fails too. The text a\/b/c gives the two names "a/b" and "c".
            if (i + 1 == text.size() || (text[i + 1] != '/' && text[i + 1] != '\\')) return false;
            names.back() += text[++i];
        } else {
            names.back() += c;
        }
    }
    return true;
}

}  // namespace

// fitColumnWidth, hitTestTwisty and render all take the indent from here, so what is measured,
// clicked and drawn stays in line. With a first column of 200 pixels the deepest step is (200 - 16
// - 64) / 16 = 7, so an item at depth 10 is indented 112 pixels, not 160. A column under 80 pixels
// indents nothing.
int GuiTreeListCtrl::indentOf(const Item& item) const {
    // Past the depth the first column can show, a row stands in no further:
    // its expander and the start of its text stay in the column.
    const int width = columns.empty() ? rowsWidth() : columns[0].width;
    const int deepest = std::max(0, (width - 16 - kTextRoom) / 16);
    return std::min(item.depth, deepest) * 16;
}

// Left edge of column n in window coordinates, moved left by the horizontal scroll. With x = 10,
// scrollX = 30 and widths 100 and 80, column 1 starts at 80. The result can lie left of the
// control, so callers clip or test against x themselves.
int GuiTreeListCtrl::columnX(int n) const {
    int left = x - scrollX;
    for (int i = 0; i < n && i < static_cast<int>(columns.size()); ++i) left += columns[i].width;
    return left;
}

void GuiTreeListCtrl::setDropTarget(int index) {
    // Any index outside the items means no target and is stored as -1. The comparison that follows
    // then skips the repaint while the target stays the same.
    if (index < 0 || index >= itemCount()) index = -1;
    if (index == dropTarget) return;
    dropTarget = index;
    invalidate();
}

int GuiTreeListCtrl::itemAt(int px, int py) const {
    const int row = hitTestRow(px, py);
    return row < 0 ? -1 : getItemIndexAtRow(row);
}

void GuiTreeListCtrl::updateMetrics() {
    if (font) rowHeight = GuiTextRowHeight(font);
}

void GuiTreeListCtrl::updateScrollbarsLayout() {
    // The row height must be current before the content height is computed from it, or the
    // vertical bar would be laid out for the previous font.
    updateMetrics();
    const int header = headerHeight();
    layoutScrollBars(SDL_Rect{x, y + header, w, h - header}, totalColumnsWidth(), rowHeight * visibleCount_);
}

void GuiTreeListCtrl::refreshLayout() {
    updateMetrics();
    updateScrollbarsLayout();
}

void GuiTreeListCtrl::ensureSelectionVisible() {
    const int row = rowOfItem(current);
    // An item without a row gives a negative number here, and the scroll position then stays as it
    // is.
    if (row >= 0) revealRow(row, rowHeight, rowsHeight());
}

void GuiTreeListCtrl::scrolled() {
    updateScrollbarsLayout();
    invalidate();
}

void GuiTreeListCtrl::setColumnWidth(int column, int width) {
    if (column < 0 || column >= static_cast<int>(columns.size())) return;
    columns[column].width = width;
    updateScrollbarsLayout();
    invalidate();
}

// The width that holds the title and the cell texts of the visible rows, between 24 and 2000
// pixels. The paddings mirror render: text starts 4 pixels in, the first column adds 16 for the
// expander, and 4 stay free on the right. A first-column item indented by 32 with a text of 100
// pixels thus needs 32 + 24 + 100 = 156.
int GuiTreeListCtrl::fitColumnWidth(int column) {
    if (column < 0 || column >= static_cast<int>(columns.size())) return 24;
    auto measure = [this](const std::string& text) {
        int tw = 0, th = 0;
        if (!font || text.empty() || !GuiTextSize(font, text, tw, th)) return 0;
        return tw;
    };
    // The sorted column reserves 12 pixels more than the others, for the arrow that render draws
    // near its right end.
    int widest = measure(columns[column].title) + (column == sortColumn ? 20 : 8);
    static const std::vector<TextRun> noRuns;
    std::string scratch;
    for (int index : visibleOrder()) {
        const Item& item = items_[index];
        int width = column == 0 ? indentOf(item) + 24 : 8;
        const bool bold = boldUnmade(item);
        const std::vector<TextRun>& runs = bold ? noRuns : getCellRuns(index, column);
        if (!runs.empty()) {
            for (const TextRun& run : runs) {
                // Bold text is wider, so the style has to be set while measuring. It is a state of
                // the font object itself and must go back to normal, or every later text in this
                // font would be measured and drawn bold.
                if (run.bold && font) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
                width += measure(run.text);
                if (run.bold && font) TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
            }
        } else {
            if (bold && font) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
            width += measure(textOf(index, column, scratch));
            if (bold && font) TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
        }
        widest = std::max(widest, width);
    }
    return std::clamp(widest, 24, 2000);
}

// The column whose header lies under the point, or -1. Each column owns its left pixel but not the
// one past its right end, so a point on a boundary belongs to the right-hand column.
int GuiTreeListCtrl::hitTestHeader(int px, int py) const {
    const int right = x + rowsWidth();
    if (columns.empty() || px < x || px >= right || py < y || py >= y + headerHeight()) return -1;
    for (int n = 0; n < static_cast<int>(columns.size()); ++n)
        if (columnX(n) <= px && px < columnX(n) + columns[n].width) return n;
    return -1;
}

int GuiTreeListCtrl::hitTestColumnEdge(int px, int py) const {
    const int right = x + rowsWidth();
    if (px < x || px >= right || py < y || py >= y + headerHeight()) return -1;
    // Searched from the right, so where the grab zones of two edges overlap the right one wins.
    // With edges at 100 and 103, a press at 101 takes the one at 103, which lets a column of
    // almost no width be pulled open again.
    for (int n = static_cast<int>(columns.size()) - 1; n >= 0; --n) {
        const int edge = columnX(n) + columns[n].width;
        if (edge - 4 <= px && px <= edge + 4) return n;
    }
    return -1;
}

int GuiTreeListCtrl::hitTestRow(int px, int py) const {
    const int top = y + headerHeight();
    // The height test comes before the division below, so a control whose row height is still zero
    // hits no row instead of dividing by zero.
    if (px < x || px >= x + rowsWidth() || py < top || py >= top + rowsHeight() || rowHeight <= 0) return -1;
    // A point 30 pixels below the header, with scrollY = 50 and rows of 20, lies in row (30 + 50)
    // / 20 = 4. The empty space under the last row is sorted out by the next line.
    const int row = (py - top + scrollY) / rowHeight;
    return row < visibleCount_ ? row : -1;
}

// Tests only the horizontal position; the caller has already found the item from the row. The nine
// pixels from ex to ex + 8 are those the opened triangle covers in render, so the two must change
// together. An item without children has no expander to hit.
bool GuiTreeListCtrl::hitTestTwisty(int px, int item) const {
    if (item < 0 || item >= itemCount() || items_[item].children.empty() || columns.empty()) return false;
    const int ex = x + indentOf(items_[item]) - scrollX + 4;
    return ex <= px && px <= ex + 8;
}

// Turns a part name into a rectangle: "header.2" is the header cell of column 2, and
// "header.2.edge" a strip 4 pixels wide centred on its right boundary. The rectangle follows the
// scroll position and is not cut to the visible area. For any other name out stays untouched.
bool GuiTreeListCtrl::partRect(const std::string& part, SDL_Rect& out) const {
    const std::string prefix = "header.";
    if (part.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = part.substr(prefix.size());
    bool edge = false;
    if (rest.size() > 5 && rest.compare(rest.size() - 5, 5, ".edge") == 0) {
        edge = true;
        rest.resize(rest.size() - 5);
    }
    // At most nine digits are accepted, so the number fits an int and atoi cannot overflow.
    if (rest.empty() || rest.size() > 9 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int n = std::atoi(rest.c_str());
    if (n >= static_cast<int>(columns.size())) return false;
    out = edge ? SDL_Rect{columnX(n) + columns[n].width - 2, y, 4, rowHeight}
               : SDL_Rect{columnX(n), y, columns[n].width, rowHeight};
    return true;
}

// The path of the current item, or an empty text when there is none. setValueText accepts both,
// the empty text clearing the selection.
bool GuiTreeListCtrl::getValueText(std::string& out) const {
    out = current >= 0 ? itemPath(current) : std::string();
    return true;
}

bool GuiTreeListCtrl::setValueText(const std::string& text) {
    if (text.empty()) {
        setSelectedIndex(-1, true);
        return true;
    }
    // Down the tree name by name, every item whose path so far matches
    // kept: each item is looked at once, however deep the path goes. Of
    // several items with the same path the first added wins.
    std::vector<std::string> names;
    if (!SplitItemPath(text, names)) return false;
    std::string scratch;
    // The reference returned may lie in scratch, which the next call overwrites, so each name is
    // compared at once and not kept.
    auto nameOf = [&](int index) -> const std::string& { return textOf(index, 0, scratch); };
    std::vector<int> matching, next;
    for (int index : roots_)
        if (nameOf(index) == names[0]) matching.push_back(index);
    for (size_t level = 1; level < names.size() && !matching.empty(); ++level) {
        next.clear();
        for (int parentIndex : matching)
            for (int child : items_[parentIndex].children)
                if (nameOf(child) == names[level]) next.push_back(child);
        matching.swap(next);
    }
    // Nothing has been changed up to here, so a path that matches no item leaves selection and
    // expansion as they were.
    if (matching.empty()) return false;
    const int index = *std::min_element(matching.begin(), matching.end());
    // The ancestors are opened before the item is selected, so that it already has a row when the
    // selection moves to it.
    setExpandedAll(ancestorsOf(index), true, true);
    setSelectedIndex(index, true);
    return true;
}

void GuiTreeListCtrl::setResizeCursor(bool resize) {
    // SDL is called only when the shape changes; otherwise each mouse motion would set the cursor
    // again.
    if (resize == resizeCursorShown) return;
    resizeCursorShown = resize;
    if (SDL_Cursor* cursor = TreeListCursor(resize)) SDL_SetCursor(cursor);
}

void GuiTreeListCtrl::onMouseLeave() {
    // During a column resize the pointer may leave the control while the button is held, so the
    // resize cursor stays until the release.
    if (resizeColumn < 0) setResizeCursor(false);
}

void GuiTreeListCtrl::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
        handlePress(e.button);
        break;
    case SDL_MOUSEMOTION: {
        const int px = e.motion.x, py = e.motion.y;
        if (resizeColumn >= 0) {
            // The width is computed from the values stored at the press, not from the last motion,
            // so stopping at 24 causes no drift. Pressed at 300 with a width of 100, a pointer at
            // 180 gives -20 and thus 24, and back at 250 it gives 50.
            setColumnWidth(resizeColumn, std::max(24, px + resizeStartWidth - resizeStartX));
            break;
        }
        setResizeCursor(hitTestColumnEdge(px, py) >= 0);
        // A press becomes a drag only after more than 5 pixels in one direction, so a slightly
        // shaky click remains a click. The index is checked again because items may have gone
        // since the press.
        if (pressItem >= 0 && pressItem < itemCount() && window && !window->dragging &&
            (std::abs(px - pressX) > 5 || std::abs(py - pressY) > 5)) {
            const int dragged = pressItem;
            // The pending click is dropped as well; otherwise the release at the end of the drag
            // would narrow the selection to this one item.
            pressItem = pendingClick = -1;
            std::string scratch;
            window->beginDrag(this, textOf(dragged, 0, scratch), items_[dragged].id);
            break;
        }
        // The horizontal bar gets the motion only when the vertical one did not take it.
        if (!dragVScroll(py, rowHeight * visibleCount_)) dragHScroll(px, totalColumnsWidth());
        break;
    }
    case SDL_MOUSEBUTTONUP:
        endScrollDrag();
        pressItem = -1;
        if (pendingClick >= 0) {
            const int item = pendingClick;
            pendingClick = -1;
            // The item was stored at the press, so its index is checked against the present count
            // before use.
            if (item < itemCount()) setSelectedIndex(item, true);
        }
        if (resizeColumn >= 0) {
            const int column = resizeColumn;
            // Cleared before the dispatch, so a handler of the command finds the resize finished.
            // While dragging, the width changes live, but the command is sent once, at the
            // release.
            resizeColumn = -1;
            setResizeCursor(hitTestColumnEdge(e.button.x, e.button.y) >= 0);
            dispatch(TreeListColumnResizedCommand, column);
        }
        break;
    case SDL_MOUSEWHEEL:
        wheelScroll(e.wheel, rowHeight);
        break;
    case SDL_KEYDOWN:
        handleKey(e.key);
        break;
    default:
        break;
    }
}

// Areas are tried in a fixed order: scroll bars, column edges, header cells, then rows. Edges must
// come before header cells, because their grab zones lie over them and a resize would otherwise
// sort. A press on an expander toggles the item and leaves the selection alone.
void GuiTreeListCtrl::handlePress(const SDL_MouseButtonEvent& button) {
    const int px = button.x, py = button.y;
    const bool left = button.button == SDL_BUTTON_LEFT;
    if (pressScrollBars(px, py, hScroll.track.w, vScroll.track.h, rowHeight)) return;
    const int edge = hitTestColumnEdge(px, py);
    if (edge >= 0) {
        if (button.clicks < 2) {
            resizeColumn = edge;
            resizeStartX = px;
            resizeStartWidth = columns[edge].width;
        } else {
            // The second press of a double click fits the column and reports it here. With no
            // resize under way, its release does not report the column again.
            resizeColumn = -1;
            setColumnWidth(edge, fitColumnWidth(edge));
            dispatch(TreeListColumnResizedCommand, edge);
        }
        return;
    }
    const int column = hitTestHeader(px, py);
    if (column >= 0) {
        if (!sortOnHeaderClick) return;
        if (column == sortColumn && sortAscending) {
            sortBy(column, false);
            // The command's number carries the direction too: ascending sends the column,
            // descending -(column + 1). The added one is needed because column 0 has no negative
            // form: it sends 0 or -1, and column 2 sends 2 or -3.
            dispatch(TreeListSortedCommand, -(column + 1));
        } else {
            sortBy(column, true);
            dispatch(TreeListSortedCommand, column);
        }
        return;
    }
    const int row = hitTestRow(px, py);
    if (row < 0) return;
    const int item = getItemIndexAtRow(row);
    if (hitTestTwisty(px, item)) {
        setExpanded(item, !items_[item].expanded, true);
        return;
    }
    const Uint16 mod = SDL_GetModState();
    const bool ctrl = (mod & KMOD_CTRL) != 0, shift = (mod & KMOD_SHIFT) != 0;
    auto armDrag = [&] {
        if (dragEnabled && left) {
            pressItem = item;
            pressX = px;
            pressY = py;
        }
    };
    if (!multiSelect) {
        pendingClick = -1;
        setSelectedIndex(item, true);
        armDrag();
        return;
    }
    // Without an anchor there is no range to span, and the press goes on as a Ctrl click or a
    // plain one.
    if (shift && left && anchor >= 0) {
        selectRange(anchor, item, ctrl);
        selectionChanged(true);
        return;
    }
    if (ctrl && left) {
        selected[item] = !selected[item];
        // The anchor moves to the item even when the click deselects it, so a following Shift
        // click starts its range here.
        anchor = item;
        if (selected[item]) {
            current = item;
        } else if (current == item) {
            // When the current item itself was deselected, the last of those still selected takes
            // its place, or none if the selection is now empty.
            const std::vector<int> rest = getSelectedIndices();
            current = rest.empty() ? -1 : rest.back();
        }
        selectionChanged(true);
        return;
    }
    // Other buttons keep a selection of several items when pressed on one of them and only make
    // that item current. Pressed on an unselected item, they select it alone.
    if (!left) {
        if (selected[item]) {
            if (current != item) {
                current = item;
                selectionChanged(true);
            }
        } else {
            pendingClick = -1;
            setSelectedIndex(item, true);
        }
        return;
    }
    pendingClick = -1;
    if (selected[item] && getSelectionCount() > 1) {
        // The selection stays for a possible drag; the release narrows it.
        pendingClick = item;
        if (current != item) {
            current = anchor = item;
            selectionChanged(true);
        }
    } else {
        setSelectedIndex(item, true);
    }
    if (dragEnabled) {
        pressItem = item;
        pressX = px;
        pressY = py;
    }
}

void GuiTreeListCtrl::handleKey(const SDL_KeyboardEvent& key) {
    if (!multiSelect || visibleCount_ == 0) return;
    const Uint16 mod = key.keysym.mod;
    const bool ctrl = (mod & KMOD_CTRL) != 0, shift = (mod & KMOD_SHIFT) != 0, alt = (mod & KMOD_ALT) != 0;
    // With Ctrl held only Ctrl+A acts, and the arrow and paging keys are ignored. The keys below
    // move through visible rows, not item indices, and a list without multiple selection takes no
    // keys here.
    if (ctrl) {
        if (!shift && key.keysym.sym == SDLK_a) selectAll(true);
        return;
    }
    if (alt) return;
    const int n = visibleCount_;
    const int r = rowOfItem(current);
    // A page is one row less than fits, so one row of context remains: 200 pixels of rows at 20
    // each move by 9. The inner maximum prevents a division by zero, the outer one makes even a
    // tiny control move by a row.
    const int page = std::max(1, (h - headerHeight()) / std::max(1, rowHeight) - 1);
    int target = -1;
    switch (key.keysym.sym) {
    case SDLK_HOME:
        target = 0;
        break;
    case SDLK_END:
        target = n - 1;
        break;
    case SDLK_UP:
        // With no current row, Up enters the list at the bottom; Down and both paging keys enter
        // at the top.
        target = r < 0 ? n - 1 : std::max(0, r - 1);
        break;
    case SDLK_DOWN:
        target = r < 0 ? 0 : std::min(n - 1, r + 1);
        break;
    case SDLK_PAGEUP:
        target = r < 0 ? 0 : std::clamp(r - page, 0, n - 1);
        break;
    case SDLK_PAGEDOWN:
        target = r < 0 ? 0 : std::min(n - 1, r + page);
        break;
    default:
        return;
    }
    const int item = getItemIndexAtRow(target);
    if (!shift) {
        setSelectedIndex(item, true);
        return;
    }
    // The fixed end of a Shift range is the anchor, else the current item, else the target itself.
    // It is read before selectRange and stored again afterwards, so further Shift steps measure
    // from the same end.
    const int rangeAnchor = anchor >= 0 ? anchor : (current >= 0 ? current : item);
    selectRange(rangeAnchor, item, false);
    anchor = rangeAnchor;
    selectionChanged(true);
}

void GuiTreeListCtrl::drawText(SDL_Renderer* renderer, const std::string& text, SDL_Color colour, int px, int rowTop,
                               int* advance) {
    // Set before the early returns, so an empty or unmeasurable text moves the caller's position
    // by nothing. The size depends on the font's present style, so a caller that wants bold sets
    // it before calling.
    if (advance) *advance = 0;
    if (text.empty() || !font) return;
    int tw = 0, th = 0;
    if (!GuiTextSize(font, text, tw, th)) return;
    GuiDrawText(renderer, font, text, colour, px, rowTop + (rowHeight - th) / 2);
    if (advance) *advance = tw;
}

void GuiTreeListCtrl::render(SDL_Renderer* renderer) {
    if (!renderer) return;
    // visibleOrder_ is read directly below, so it must be brought up to date first.
    ensureOrder();
    TreeFill(renderer, backgroundColour, rect());
    const int header = headerHeight();
    const int rowsW = rowsWidth(), rowsH = rowsHeight();
    if (!columns.empty()) {
        SDL_Rect clip{x, y, rowsW, rowHeight};
        SDL_RenderSetClipRect(renderer, &clip);
        TreeFill(renderer, headerColour, clip);
        for (int n = 0; n < static_cast<int>(columns.size()); ++n) {
            const int left = columnX(n), width = columns[n].width;
            if (n == sortColumn && width > 24) {
                TreeColour(renderer, expanderColour);
                const int cx = left + width - 8, top = y + (rowHeight - 4) / 2;
                // Five lines of 1, 3, 5, 7 and 9 pixels form the arrow. Ascending order puts the
                // shortest on top, so it points up; descending order stacks them the other way
                // round.
                for (int j = 0; j < 5; ++j) {
                    const int ly = sortAscending ? top + j : top + 4 - j;
                    SDL_RenderDrawLine(renderer, cx - j, ly, cx + j, ly);
                }
            }
            drawText(renderer, columns[n].title, headerTextColour, left + 4, y, nullptr);
            TreeColour(renderer, gridColour);
            SDL_RenderDrawLine(renderer, left + width - 1, y, left + width - 1, y + rowHeight - 1);
        }
        TreeColour(renderer, gridColour);
        SDL_RenderDrawLine(renderer, x, y + rowHeight - 1, x + clip.w - 1, y + rowHeight - 1);
        SDL_RenderSetClipRect(renderer, nullptr);
    }
    const SDL_Rect area{x, y + header, rowsW, rowsH};
    if (rowHeight > 0 && !visibleOrder_.empty()) {
        // Only rows that touch the visible area are drawn. With scrollY = 50, 100 pixels of rows
        // and a row height of 20 these are rows 2 to 7; the cut ones at both ends are trimmed by
        // the clip.
        const int first = scrollY / rowHeight;
        const int last = std::min((scrollY + rowsH) / rowHeight, static_cast<int>(visibleOrder_.size()) - 1);
        // Without columns the list is drawn as a single column over the full row width.
        const int columnCount = std::max(1, static_cast<int>(columns.size()));
        static const std::vector<TextRun> noRuns;
        std::string scratch;
        for (int row = first; row <= last; ++row) {
            const int index = visibleOrder_[row];
            const Item& item = items_[index];
            const int top = y + header + row * rowHeight - scrollY;
            const bool isSel = selected[index] != 0;
            SDL_Rect rowRect{x, top, rowsW, rowHeight};
            // The cells of the previous row left the clip on one cell, so it is widened again
            // before the row is filled.
            SDL_RenderSetClipRect(renderer, &area);
            TreeFill(renderer, isSel ? selectionColour : (index == dropTarget ? dropTargetColour : backgroundColour),
                     rowRect);
            const SDL_Color rowText = isSel ? selectedTextColour : textColour;
            for (int n = 0; n < columnCount; ++n) {
                const int left = columns.empty() ? x - scrollX : columnX(n);
                const int width = columns.empty() ? rowsW : columns[n].width;
                SDL_Rect cell{left, top, width, rowHeight}, visible{};
                // Cells scrolled out of sight are skipped before their runs or text are requested.
                if (!SDL_IntersectRect(&cell, &area, &visible)) continue;
                SDL_RenderSetClipRect(renderer, &visible);
                int px = left + 4;
                if (n == 0) {
                    px = left + indentOf(item) + 4;
                    if (!item.children.empty()) {
                        TreeColour(renderer, isSel ? selectedTextColour : expanderColour);
                        const int m = top + rowHeight / 2;
                        // An expanded item gets horizontal lines that shrink downwards, a triangle
                        // pointing down; a collapsed one gets vertical lines that shrink to the
                        // right.
                        for (int k = 0; k < 5; ++k) {
                            if (item.expanded)
                                SDL_RenderDrawLine(renderer, px + k, m - 2 + k, px + 8 - k, m - 2 + k);
                            else
                                SDL_RenderDrawLine(renderer, px + 2 + k, m - 4 + k, px + 2 + k, m + 4 - k);
                        }
                    }
                    // Leaves leave the expander's room free too, so siblings with and without
                    // children line up.
                    px += 16;
                }
                // A bold row whose cells the source makes is drawn as its
                // runs would be, without making them.
                const bool bold = boldUnmade(item);
                const std::vector<TextRun>& runs = bold ? noRuns : getCellRuns(index, n);
                if (!runs.empty()) {
                    for (const TextRun& run : runs) {
                        // A run colour with alpha 0 means the row's own colour. In a selected row
                        // run colours are ignored, so the text keeps its contrast colour on the
                        // selection.
                        const SDL_Color colour = !isSel && run.colour.a != 0 ? run.colour : rowText;
                        if (run.bold && font) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
                        int advance = 0;
                        drawText(renderer, run.text, colour, px, top, &advance);
                        if (run.bold && font) TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
                        px += advance;
                    }
                } else {
                    if (bold && font) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
                    drawText(renderer, textOf(index, n, scratch), rowText, px, top, nullptr);
                    if (bold && font) TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
                }
            }
            // The frame is drawn for a selected target as well, whose fill does not show the drop
            // colour. Two nested rectangles make it two pixels thick.
            if (index == dropTarget) {
                SDL_RenderSetClipRect(renderer, &area);
                TreeColour(renderer, dropTargetFrameColour);
                SDL_Rect inner{x + 1, top + 1, rowsW - 2, rowHeight - 2};
                SDL_RenderDrawRect(renderer, &rowRect);
                SDL_RenderDrawRect(renderer, &inner);
            }
        }
    }
    // The column lines come after the rows, whose fills would cover them, and run on through the
    // empty space below the last row.
    SDL_RenderSetClipRect(renderer, &area);
    if (!columns.empty()) {
        TreeColour(renderer, gridColour);
        for (int n = 0; n < static_cast<int>(columns.size()); ++n) {
            const int edge = columnX(n) + columns[n].width - 1;
            SDL_RenderDrawLine(renderer, edge, y + header, edge, y + header + rowsH - 1);
        }
    }
    // The clip is a state of the renderer: left in place it would cut off the scroll bars, which
    // start outside the row area.
    SDL_RenderSetClipRect(renderer, nullptr);
    drawScrollBars(renderer, x + rowsW, y + header + rowsH);
}
