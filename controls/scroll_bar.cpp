// The scroll bar's geometry: thumb layout, drags and page clicks.
#include "controls/scroll_bar.h"

#include <algorithm>
#include <cmath>

namespace {

// Single precision, halves away from zero: owners and tests rely on the
// exact pixel these give.
int RoundRatio(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

void GuiScrollBar::layout(int x, int y, int w, int h, int contentSize, int viewSize, int scrollPos, int maxScroll) {
    track = SDL_Rect{x, y, w, h};
    const int length = horizontal() ? w : h;
    // Empty content counts as fully visible: the ratio is 1, so the thumb fills the track and
    // nothing is divided by zero.
    const float ratio = contentSize > 0 ? static_cast<float>(viewSize) / static_cast<float>(contentSize) : 1.0f;
    const int thumbLen = std::max(minThumbLength, RoundRatio(static_cast<float>(length) * ratio));
    int offset = 0;
    // A thumb as long as the track has nowhere to go and stays at offset 0. Otherwise the position
    // scales to the free length: track 200, content 1000 and view 250 give a thumb of 50, and with
    // a negative maxScroll m is 750, so scrollPos 375 lands at 0.5 * 150 = 75.
    if (thumbLen < length) {
        int m = maxScroll < 0 ? contentSize - viewSize : maxScroll;
        if (m <= 0) m = 1;
        offset =
            RoundRatio(static_cast<float>(scrollPos) / static_cast<float>(m) * static_cast<float>(length - thumbLen));
    }
    if (horizontal())
        thumb = SDL_Rect{x + offset, y, thumbLen, h};
    else
        thumb = SDL_Rect{x, y + offset, w, thumbLen};
}

void GuiScrollBar::render(SDL_Renderer* renderer, SDL_Color trackColour, SDL_Color thumbColour) const {
    SDL_SetRenderDrawColor(renderer, trackColour.r, trackColour.g, trackColour.b, trackColour.a);
    SDL_RenderFillRect(renderer, &track);
    SDL_SetRenderDrawColor(renderer, thumbColour.r, thumbColour.g, thumbColour.b, thumbColour.a);
    SDL_RenderFillRect(renderer, &thumb);
}

bool GuiScrollBar::hitTestThumb(int x, int y) const {
    return x >= thumb.x && x < thumb.x + thumb.w && y >= thumb.y && y < thumb.y + thumb.h;
}

bool GuiScrollBar::hitTestTrack(int x, int y) const {
    return x >= track.x && x < track.x + track.w && y >= track.y && y < track.y + track.h;
}

void GuiScrollBar::beginDrag(int mouse) {
    dragging = true;
    dragStartMouse = mouse;
    dragStartThumb = thumbStart();
}

// The inverse of layout: a thumb offset becomes a scroll position. With track 200, thumb 50 and
// maximum 750, a thumb dragged to offset 75 gives 75 / 150 * 750 = 375. It changes no state, so
// the owner must store the result and lay out again.
int GuiScrollBar::dragTo(int mouse, int contentSize, int viewSize, int maxScroll) const {
    const int start = trackStart();
    const int length = trackLength();
    const int thumbLen = thumbLength();
    int p = dragStartThumb + (mouse - dragStartMouse);
    // The far limit is applied first so that the track's start wins when the thumb is longer than
    // the track. p - start is then 0, and the substitute range of 1 below yields position 0.
    p = std::min(p, start + length - thumbLen);
    p = std::max(p, start);
    int m = maxScroll < 0 ? contentSize - viewSize : maxScroll;
    if (m < 0) m = 0;
    int range = length - thumbLen;
    if (range <= 0) range = 1;
    return RoundRatio(static_cast<float>(p - start) / static_cast<float>(range) * static_cast<float>(m));
}

GuiScrollBar::Press GuiScrollBar::press(int x, int y, int& scrollPos, int page) {
    if (!visible) return Press::None;
    // The thumb lies over the track, so it must be tested first or grabbing it would count as a
    // page click.
    if (hitTestThumb(x, y)) {
        beginDrag(horizontal() ? x : y);
        return Press::Drag;
    }
    if (!hitTestTrack(x, y)) return Press::None;
    scrollPos = pageClick(horizontal() ? x : y, scrollPos, page);
    return Press::Page;
}

int GuiScrollBar::pageClick(int mouse, int scrollPos, int page) const {
    const int s = thumbStart();
    const int t = thumbLength();
    if (mouse < s) return std::max(0, scrollPos - page);
    if (mouse > s + t) return scrollPos + page;
    return scrollPos;
}
