// The scroll bar: pixel geometry only. Its owner (a control's GuiScrollArea,
// the editor) keeps the scroll position and converts through this record.
#pragma once

#include <SDL.h>

struct GuiScrollBar {
    bool visible = false;  // only the owner reads and writes it
    int orientation = 0;   // 1 = horizontal, anything else vertical
    int minThumbLength = 0;
    SDL_Rect track{0, 0, 0, 0};
    SDL_Rect thumb{0, 0, 0, 0};
    bool dragging = false;
    int dragStartMouse = 0;
    int dragStartThumb = 0;

    // A negative maxScroll means contentSize - viewSize in all operations.
    void layout(int x, int y, int w, int h, int contentSize, int viewSize, int scrollPos, int maxScroll);
    void render(SDL_Renderer* renderer, SDL_Color trackColour, SDL_Color thumbColour) const;
    bool hitTestThumb(int x, int y) const;
    bool hitTestTrack(int x, int y) const;
    void beginDrag(int mouse);
    // The scroll position for the mouse coordinate along the axis during a drag.
    int dragTo(int mouse, int contentSize, int viewSize, int maxScroll) const;
    // Pages back or forward when the press lies before or after the thumb.
    int pageClick(int mouse, int scrollPos, int page) const;
    // A press at (x, y) on this bar, if it is shown: on the thumb it starts a
    // drag, on the track it pages `scrollPos` by `page`. The owner lays out
    // and redraws after a Page.
    enum class Press { None, Drag, Page };
    Press press(int x, int y, int& scrollPos, int page);

    bool horizontal() const { return orientation == 1; }
    int trackStart() const { return horizontal() ? track.x : track.y; }
    int trackLength() const { return horizontal() ? track.w : track.h; }
    int thumbStart() const { return horizontal() ? thumb.x : thumb.y; }
    int thumbLength() const { return horizontal() ? thumb.w : thumb.h; }
};
