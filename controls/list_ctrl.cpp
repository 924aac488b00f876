// The list control: rows, selection, scrolling and drawing.
#include "controls/list_ctrl.h"

#include <algorithm>

#include "gui/menu.h"

namespace {

void FillListRect(SDL_Renderer* renderer, SDL_Color c, const SDL_Rect& r) {
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(renderer, &r);
}

}  // namespace

GuiListCtrl::GuiListCtrl(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_, TTF_Font* font_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_), backgroundColour(bg_), font(font_) {
    vScroll.minThumbLength = hScroll.minThumbLength = 16;
    hScroll.orientation = 1;
    updateMetrics();
    updateScrollbarsLayout();
}

int GuiListCtrl::addItem(int itemId, const std::string& text) {
    items.push_back(Item{itemId, text});
    layoutDirty = true;
    invalidate();
    return static_cast<int>(items.size()) - 1;
}

void GuiListCtrl::clear() {
    items.clear();
    measuredItems_ = 0;
    widestText_ = 0;
    selectedIndex = -1;
    scrollX = scrollY = 0;
    updateScrollbarsLayout();
    layoutDirty = true;
    invalidate();
}

const GuiListCtrl::Item* GuiListCtrl::getItem(int index) const {
    return index >= 0 && index < static_cast<int>(items.size()) ? &items[index] : nullptr;
}

int GuiListCtrl::getSelectedId() const {
    const Item* item = getSelectedItem();
    return item ? item->id : -1;
}

void GuiListCtrl::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) {
        selectedIndex = -1;
    } else {
        selectedIndex = index;
        ensureSelectionVisible();
    }
    invalidate();
}

void GuiListCtrl::scrollToTop() {
    scrollY = 0;
    updateScrollbarsLayout();
    invalidate();
}

void GuiListCtrl::ensureSelectionVisible() {
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(items.size())) return;
    const int rows = rowsHeight();
    if (rows < 1) return;
    const int top = selectedIndex * rowHeight;
    if (top < scrollY)
        scrollY = top;
    else if (top + rowHeight > scrollY + rows)
        scrollY = top + rowHeight - rows;
    updateScrollbarsLayout();
    invalidate();
}

void GuiListCtrl::updateMetrics() {
    if (!font) return;
    int height = TTF_FontLineSkip(font) + 4;
    if (height - 4 <= 0) {
        const int fontHeight = TTF_FontHeight(font);
        height = fontHeight > 0 ? fontHeight + 4 : 24;
    }
    rowHeight = height;
}

int GuiListCtrl::widestTextWidth() {
    if (!font) return 0;
    for (; measuredItems_ < items.size(); ++measuredItems_) {
        int tw = 0, th = 0;
        if (TTF_SizeUTF8(font, items[measuredItems_].text.c_str(), &tw, &th) == 0)
            widestText_ = std::max(widestText_, tw);
    }
    return widestText_;
}

void GuiListCtrl::updateScrollbarsLayout() {
    updateMetrics();
    const int contentH = static_cast<int>(items.size()) * rowHeight;
    const int contentW = widestTextWidth();
    bool vNeeded = contentH > h, hNeeded = contentW > w;
    if (vNeeded && !hNeeded) hNeeded = contentW > w - 14;
    if (hNeeded && !vNeeded) vNeeded = contentH > h - 14;
    vScroll.visible = vNeeded;
    hScroll.visible = hNeeded;
    const int rowsW = rowsWidth(), rowsH = rowsHeight();
    scrollY = std::clamp(scrollY, 0, std::max(0, contentH - rowsH));
    scrollX = std::clamp(scrollX, 0, std::max(0, contentW - rowsW));
    if (vNeeded)
        vScroll.layout(x + rowsW, y, 14, rowsH, contentH, rowsH, scrollY, -1);
    else
        vScroll.dragging = false;
    if (hNeeded)
        hScroll.layout(x, y + rowsH, rowsW, 14, contentW, rowsW, scrollX, -1);
    else
        hScroll.dragging = false;
}

void GuiListCtrl::refreshLayout() {
    updateMetrics();
    updateScrollbarsLayout();
}

int GuiListCtrl::hitTestItemIndex(int px, int py) const {
    if (px < x || px >= x + rowsWidth() || py < y || py >= y + rowsHeight() || rowHeight <= 0) return -1;
    const int index = (py - y + scrollY) / rowHeight;
    return index < static_cast<int>(items.size()) ? index : -1;
}

bool GuiListCtrl::getValueText(std::string& out) const {
    const Item* item = getSelectedItem();
    out = item ? item->text : std::string();
    return true;
}

bool GuiListCtrl::setValueText(const std::string& text) {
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
    SDL_RenderSetClipRect(renderer, &clip);
    if (font && !items.empty() && rowHeight > 0) {
        const int first = scrollY / rowHeight;
        const int last = std::min((rowsH + scrollY) / rowHeight, static_cast<int>(items.size()) - 1);
        for (int i = first, k = 0; i <= last; ++i, ++k) {
            const int top = y - scrollY % rowHeight + k * rowHeight;
            const bool selected = i == selectedIndex;
            FillListRect(renderer, selected ? selectionColour : backgroundColour, SDL_Rect{x, top, rowsW, rowHeight});
            const std::string& text = items[i].text;
            if (text.empty()) continue;
            int tw = 0, th = 0;
            if (TTF_SizeUTF8(font, text.c_str(), &tw, &th) != 0) continue;
            GuiDrawText(renderer, font, text, selected ? selectedTextColour : textColour, x - scrollX + 4,
                        top + (rowHeight - th) / 2);
        }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
    const SDL_Color track{230, 230, 230, 255}, thumb{160, 160, 160, 255};
    if (vScroll.visible) vScroll.render(renderer, track, thumb);
    if (hScroll.visible) hScroll.render(renderer, track, thumb);
    if (vScroll.visible && hScroll.visible) FillListRect(renderer, track, SDL_Rect{x + rowsW, y + rowsH, 14, 14});
}

void GuiListCtrl::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
        const int px = e.button.x, py = e.button.y;
        bool paged = false;
        if (GuiPressScrollBars(vScroll, hScroll, px, py, scrollX, scrollY, std::max(1, vScroll.track.h - rowHeight),
                               paged)) {
            if (paged) {
                updateScrollbarsLayout();
                invalidate();
            }
            return;
        }
        const int index = hitTestItemIndex(px, py);
        if (index >= 0) setSelectedIndex(index);
        break;
    }
    case SDL_MOUSEBUTTONUP:
        vScroll.dragging = hScroll.dragging = false;
        break;
    case SDL_MOUSEMOTION:
        if (!vScroll.dragging && !hScroll.dragging) break;
        if (vScroll.dragging)
            scrollY = vScroll.dragTo(e.motion.y, static_cast<int>(items.size()) * rowHeight, vScroll.track.h, -1);
        if (hScroll.dragging) scrollX = hScroll.dragTo(e.motion.x, widestTextWidth(), hScroll.track.w, -1);
        updateScrollbarsLayout();
        invalidate();
        break;
    case SDL_MOUSEWHEEL: {
        const int step = rowHeight > 0 ? rowHeight : 16;
        scrollY -= e.wheel.y * step;
        if (e.wheel.x != 0)
            scrollX -= e.wheel.x * 40;
        else if (SDL_GetModState() & KMOD_SHIFT)
            scrollX -= e.wheel.y * 40;
        updateScrollbarsLayout();
        invalidate();
        break;
    }
    default:
        break;
    }
}
