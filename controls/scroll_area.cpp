// The scrolled view: which bars show, clamping, revealing a span, the
// wheel, presses and drags on the bars, drawing the bars.
#include "controls/scroll_area.h"

#include <algorithm>

#include "core/invariant.h"

// Keeps two scroll offsets and their bars in step with content whose size the caller passes in on
// each call. Layout decides which bars show, clamps the offsets and then places the bars. Wheel
// notches, drags, paging presses and revealRow change an offset and end in scrolled(), where the
// derived control is expected to lay out again. Drags depend on the track sizes left by the last
// layout.
GuiScrollArea::GuiScrollArea(int barThickness_, int minThumbLength) : barThickness(barThickness_) {
    vScroll.minThumbLength = hScroll.minThumbLength = minThumbLength;
    hScroll.orientation = 1;
}

int GuiScrollArea::maxScrollY(int contentHeight, int viewHeight, int snapY) {
    // Content shorter than the view gives 0. Content 205 high in a view of 100 leaves 105, which a
    // line height of 20 rounds down to 100.
    return snapScrollY(std::max(0, contentHeight - viewHeight), snapY);
}

void GuiScrollArea::clampScroll(int viewW, int viewH, int contentWidth, int contentHeight, int snapY, bool sideways) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    scrollX = sideways ? std::clamp(scrollX, 0, std::max(0, contentWidth - viewW)) : 0;
    scrollY = std::clamp(scrollY, 0, maxScrollY(contentHeight, viewH, snapY));
}

void GuiScrollArea::layoutScrollBars(const SDL_Rect& area, int contentWidth, int contentHeight, int snapY,
                                     bool sideways) {
    const bool tall = contentHeight > area.h, wide = contentWidth > area.w;
    // A horizontal bar takes height from the view and can make this one necessary: in an area 100
    // high with 12 px bars, content 95 high fits alone but not in the 88 px left when it is also
    // too wide.
    vScroll.visible = tall || (wide && contentHeight > area.h - barThickness);
    hScroll.visible = sideways && (wide || (tall && contentWidth > area.w - barThickness));
    // Both helpers read the visible flags, so they must come after the two decisions above; the
    // clamp in turn must precede the bar layouts, which take the final offsets.
    const int viewW = viewWidth(area.w), viewH = viewHeight(area.h);
    clampScroll(viewW, viewH, contentWidth, contentHeight, snapY, sideways);
    if (vScroll.visible)
        vScroll.layout(area.x + viewW, area.y, barThickness, viewH, contentHeight, viewH, scrollY,
                       maxScrollY(contentHeight, viewH, snapY));
    else
        vScroll.dragging = false;
    if (hScroll.visible)
        hScroll.layout(area.x, area.y + viewH, viewW, barThickness, contentWidth, viewW, scrollX, -1);
    else
        hScroll.dragging = false;
    // What the header promises after a layout.
    TAVRI_INVARIANT(scrollX >= 0 && scrollX <= std::max(0, contentWidth - viewW) && (sideways || scrollX == 0));
    TAVRI_INVARIANT(scrollY >= 0 && scrollY <= maxScrollY(contentHeight, viewH, snapY));
    TAVRI_INVARIANT((vScroll.visible || !vScroll.dragging) && (hScroll.visible || !hScroll.dragging));
    TAVRI_INVARIANT(!vScroll.visible || (vScroll.track.x + vScroll.track.w == area.x + area.w &&
                                         vScroll.track.y == area.y && vScroll.track.w == barThickness));
    TAVRI_INVARIANT(!hScroll.visible || (hScroll.track.y + hScroll.track.h == area.y + area.h &&
                                         hScroll.track.x == area.x && hScroll.track.h == barThickness));
    auto inside = [&area](const SDL_Rect& r) {
        return r.x >= area.x && r.y >= area.y && r.x + r.w <= area.x + area.w && r.y + r.h <= area.y + area.h;
    };
    // An area 8 px wide with a 12 px bar gives a view of -4, and the track starts 4 px left of the
    // area, so containment is checked only when there is room.
    const bool roomForBars = area.w >= barThickness && area.h >= barThickness;
    TAVRI_INVARIANT(!roomForBars ||
                    ((!vScroll.visible || inside(vScroll.track)) && (!hScroll.visible || inside(hScroll.track))));
}

int GuiScrollArea::revealOffset(int offset, int start, int length, int view, int margin) {
    if (start - margin < offset) return std::max(0, start - margin);
    // For a view of 50 at offset 100, a span from 160 to 180 without margin gives 130, which puts
    // its end on the view's lower edge.
    if (start + length + margin > offset + view) return std::max(0, start + length + margin - view);
    return offset;
}

void GuiScrollArea::revealRow(int row, int rowHeight, int viewH) {
    // Returns before scrolled(), so nothing is laid out or redrawn either.
    if (viewH < 1) return;
    scrollY = revealOffset(scrollY, row * rowHeight, rowHeight, viewH, 0);
    scrolled();
}

void GuiScrollArea::wheelScroll(const SDL_MouseWheelEvent& wheel, int line) {
    // A positive wheel.y scrolls towards the top. The offset may leave its range here; the layout
    // clamps it.
    scrollY -= wheel.y * (line > 0 ? line : 16);
    if (wheel.x != 0)
        scrollX -= wheel.x * 40;
    else if (SDL_GetModState() & KMOD_SHIFT)
        scrollX -= wheel.y * 40;
    scrolled();
}

GuiScrollBar::Press GuiScrollArea::pressBar(GuiScrollBar& bar, int px, int py, int& offset, int page) {
    if (pressesInsideTrackOnly && !bar.hitTestTrack(px, py)) return GuiScrollBar::Press::None;
    return bar.press(px, py, offset, page);
}

bool GuiScrollArea::pressScrollBars(int px, int py, int viewW, int viewH, int line) {
    // A page is never less than 1 px, even if the view is shorter than a line; a view of 100 with
    // lines of 20 pages by 80.
    GuiScrollBar::Press press = pressBar(vScroll, px, py, scrollY, std::max(1, viewH - line));
    if (press == GuiScrollBar::Press::None) press = pressBar(hScroll, px, py, scrollX, std::max(1, viewW - 40));
    // A press that starts a thumb drag has not moved the offset yet, so only paging notifies the
    // control.
    if (press == GuiScrollBar::Press::Page) scrolled();
    return press != GuiScrollBar::Press::None;
}

bool GuiScrollArea::dragVScroll(int mouseY, int contentHeight, int snapY) {
    if (!vScroll.dragging) return false;
    // The track is as long as the view the last layout chose, so the caller need not pass it.
    const int view = vScroll.track.h;
    scrollY = snapScrollY(vScroll.dragTo(mouseY, contentHeight, view, maxScrollY(contentHeight, view, snapY)), snapY);
    scrolled();
    return true;
}

bool GuiScrollArea::dragHScroll(int mouseX, int contentWidth) {
    if (!hScroll.dragging) return false;
    scrollX = hScroll.dragTo(mouseX, contentWidth, hScroll.track.w, -1);
    scrolled();
    return true;
}

void GuiScrollArea::drawScrollBars(SDL_Renderer* renderer, int cornerX, int cornerY) const {
    const SDL_Color track{230, 230, 230, 255}, thumb{160, 160, 160, 255};
    if (vScroll.visible) vScroll.render(renderer, track, thumb);
    if (hScroll.visible) hScroll.render(renderer, track, thumb);
    // The corner between the bars belongs to neither track and needs filling only when both show.
    if (!vScroll.visible || !hScroll.visible) return;
    SDL_SetRenderDrawColor(renderer, track.r, track.g, track.b, track.a);
    const SDL_Rect corner{cornerX, cornerY, barThickness, barThickness};
    SDL_RenderFillRect(renderer, &corner);
}
