// The list control: rows, selection, scrolling and drawing.
#include "controls/list_ctrl.h"

#include <algorithm>

#include "controls/text_row_internal.h"
#include "gui/text.h"

namespace {

// Keeps rows of text in a vector and draws only those in view. The row height comes from the font,
// and together with the widest text and the row count it feeds the scroll-bar layout of the base
// class. Adding rows only marks that layout stale, and the next render brings it up to date before
// drawing. Mouse events go to the scroll bars first and then to the rows, where hitTestItemIndex
// turns a point into an index using the same scroll offset that render uses.
void FillListRect(SDL_Renderer* renderer, SDL_Color c, const SDL_Rect& r) {
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(renderer, &r);
}

}  // namespace

GuiListCtrl::GuiListCtrl(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_, TTF_Font* font_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_), GuiScrollArea(14, 16), backgroundColour(bg_), font(font_) {
    updateMetrics();
    updateScrollbarsLayout();
}

// Returns the row index, not the id. Leaving the layout to render means that filling the list with
// many rows costs one layout instead of one per row.
int GuiListCtrl::addItem(int itemId, const std::string& text) {
    items.push_back(Item{itemId, text});
    layoutDirty = true;
    invalidate();
    return static_cast<int>(items.size()) - 1;
}

void GuiListCtrl::clear() {
    items.clear();
    // The measuring state must be reset together with the rows; otherwise widestTextWidth would
    // skip as many new rows as had been measured before.
    measuredItems_ = 0;
    widestText_ = 0;
    selectedIndex = -1;
    scrollX = scrollY = 0;
    updateScrollbarsLayout();
    layoutDirty = true;
    invalidate();
}

// The pointer refers into the vector, so adding or clearing rows can invalidate it.
const GuiListCtrl::Item* GuiListCtrl::getItem(int index) const {
    return index >= 0 && index < static_cast<int>(items.size()) ? &items[index] : nullptr;
}

int GuiListCtrl::getSelectedId() const {
    const Item* item = getSelectedItem();
    return item ? item->id : -1;
}

// An index out of range clears the selection and leaves the scroll position alone.
void GuiListCtrl::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) {
        selectedIndex = -1;
    } else {
        selectedIndex = index;
        ensureSelectionVisible();
    }
    invalidate();
}

void GuiListCtrl::ensureSelectionVisible() {
    if (selectedIndex >= 0 && selectedIndex < static_cast<int>(items.size()))
        revealRow(selectedIndex, rowHeight, rowsHeight());
}

void GuiListCtrl::updateMetrics() {
    if (font) rowHeight = GuiTextRowHeight(font);
}

int GuiListCtrl::widestTextWidth() {
    if (!font) return 0;
    // measuredItems_ counts the leading rows already measured, so each call handles just the rows
    // added since. The maximum does not shrink until clear, and a text changed in place is not
    // measured again. Without a font the counter stays put, so the rows are measured once there is
    // one.
    for (; measuredItems_ < items.size(); ++measuredItems_) {
        int tw = 0, th = 0;
        if (GuiTextSize(font, items[measuredItems_].text, tw, th)) widestText_ = std::max(widestText_, tw);
    }
    return widestText_;
}

void GuiListCtrl::updateScrollbarsLayout() {
    // The row height must be current first, because contentHeight multiplies by it.
    updateMetrics();
    layoutScrollBars(rect(), widestTextWidth(), contentHeight());
}

void GuiListCtrl::refreshLayout() {
    updateMetrics();
    updateScrollbarsLayout();
}

void GuiListCtrl::scrolled() {
    updateScrollbarsLayout();
    invalidate();
}

int GuiListCtrl::hitTestItemIndex(int px, int py) const {
    if (px < x || px >= x + rowsWidth() || py < y || py >= y + rowsHeight() || rowHeight <= 0) return -1;
    // With rows of 20 px, a scroll offset of 30 and a point 15 px below the top, (15 + 30) / 20
    // gives row 2. The checks above rule out a negative offset from the top and a division by
    // zero.
    const int index = (py - y + scrollY) / rowHeight;
    return index < static_cast<int>(items.size()) ? index : -1;
}

bool GuiListCtrl::getValueText(std::string& out) const {
    const Item* item = getSelectedItem();
    out = item ? item->text : std::string();
    return true;
}

bool GuiListCtrl::setValueText(const std::string& text) {
    // Empty text means no selection, even if a row has an empty text. Otherwise the first equal
    // row is selected; without a match the selection stays and the result is false.
    if (text.empty()) {
        setSelectedIndex(-1);
        return true;
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].text == text) {
            setSelectedIndex(static_cast<int>(i));
            return true;
        }
    return false;
}

void GuiListCtrl::render(SDL_Renderer* renderer) {
    if (!renderer) return;
    FillListRect(renderer, backgroundColour, rect());
    if (layoutDirty) {
        updateScrollbarsLayout();
        layoutDirty = false;
    }
    const int rowsW = rowsWidth(), rowsH = rowsHeight();
    SDL_Rect clip{x, y, rowsW, rowsH};
    // The first and last rows may be only partly in view; the clip keeps them from painting
    // outside the row area.
    SDL_RenderSetClipRect(renderer, &clip);
    if (font && !items.empty() && rowHeight > 0) {
        // With rows of 20 px, scrollY 30 and a view of 100 px, first is 1 and last is at most 130
        // / 20 = 6. Row 1 starts 10 px above the view and row 6 starts 90 px down, so half of each
        // shows.
        const int first = scrollY / rowHeight;
        const int last = std::min((rowsH + scrollY) / rowHeight, static_cast<int>(items.size()) - 1);
        for (int i = first, k = 0; i <= last; ++i, ++k) {
            const int top = y - scrollY % rowHeight + k * rowHeight;
            const bool selected = i == selectedIndex;
            FillListRect(renderer, selected ? selectionColour : backgroundColour, SDL_Rect{x, top, rowsW, rowHeight});
            const std::string& text = items[i].text;
            if (text.empty()) continue;
            int tw = 0, th = 0;
            if (!GuiTextSize(font, text, tw, th)) continue;
            GuiDrawText(renderer, font, text, selected ? selectedTextColour : textColour, x - scrollX + 4,
                        top + (rowHeight - th) / 2);
        }
    }
    // The bars lie outside the row area, so the clip must be lifted before they are drawn.
    SDL_RenderSetClipRect(renderer, nullptr);
    drawScrollBars(renderer, x + rowsW, y + rowsH);
}

void GuiListCtrl::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
        const int px = e.button.x, py = e.button.y;
        // A press taken by a scroll bar must not also change the selection.
        if (pressScrollBars(px, py, hScroll.track.w, vScroll.track.h, rowHeight)) return;
        const int index = hitTestItemIndex(px, py);
        // A press below the last row keeps the current selection.
        if (index >= 0) setSelectedIndex(index);
        break;
    }
    case SDL_MOUSEBUTTONUP:
        endScrollDrag();
        break;
    case SDL_MOUSEMOTION:
        // Both bars follow when both are held (a second button pressed on
        // the other thumb).
        if (!scrollDragging()) break;
        dragVScroll(e.motion.y, contentHeight());
        dragHScroll(e.motion.x, widestTextWidth());
        break;
    case SDL_MOUSEWHEEL:
        wheelScroll(e.wheel, rowHeight);
        break;
    default:
        break;
    }
}
