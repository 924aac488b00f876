// The scrolled view of the list, the tree list and the text control: both
// scroll offsets, both bars, and how layout, presses, drags, the wheel and a
// span that must be seen move them.
#pragma once

#include <SDL.h>

#include "controls/scroll_bar.h"

// The scrolling controls derive from this, so that the offsets and bars are
// theirs under the names their owners use (list->scrollY). It owns the
// offsets and the two bars; the control owns its content and geometry and
// hands both in on every call, measured at that moment: a control may be
// moved or refilled between two layouts, and the answer must follow what it
// is now. A press that pages, a drag, a notch and revealRow() end in
// scrolled(), where the control lays out and redraws; the other calls leave
// that to their caller.
//
// What stays true:
// - after layoutScrollBars(), 0 <= scrollX <= the content width less the
//   view's, and 0 <= scrollY <= maxScrollY() for the view it chose; between
//   two layouts an offset may stray (a notch, a key, an owner writing it),
//   the next layout pulls it back;
// - only layoutScrollBars() decides which bar shows, and a bar it hides
//   stops being dragged;
// - the vertical bar runs down the right edge of the area given to
//   layoutScrollBars() from its top, the horizontal one along its bottom
//   edge from its left, each barThickness px; the rest is the view. In an
//   area at least one bar wide and high both lie inside it; in a smaller
//   one (a list squeezed to nothing by its pane) they reach out of it at the
//   top or the left, where nothing of the control is drawn.
//
// `snapY`, where a call takes it, is the text control's line height: the
// largest vertical offset and a dragged one are then rounded down to whole
// lines, as the text control's own moves keep them. The lists pass 0 and
// scroll to any pixel. `line` is the height of a notch and what a page
// leaves of the view.
class GuiScrollArea {
public:
    GuiScrollArea(int barThickness, int minThumbLength);

    int scrollX = 0, scrollY = 0;
    GuiScrollBar vScroll, hScroll;
    const int barThickness;
    // A thumb longer than its track (a very short view) sticks out of it.
    // The text control takes presses on its bars only inside the track, so
    // that a click on the protruding part still reaches the text.
    bool pressesInsideTrackOnly = false;

    // The part of an area `width` wide (`height` high) the shown bars leave
    // to the content.
    int viewWidth(int width) const { return width - (vScroll.visible ? barThickness : 0); }
    int viewHeight(int height) const { return height - (hScroll.visible ? barThickness : 0); }

    // Shows the bars the content needs in `area` (one bar's thickness can
    // make the other needed), clamps both offsets and lays the bars out.
    // `sideways` false: the content never scrolls sideways (wrapped text)
    // and scrollX stays 0.
    void layoutScrollBars(const SDL_Rect& area, int contentWidth, int contentHeight, int snapY = 0,
                          bool sideways = true);
    // Pulls both offsets into the content for a view of this size, as the
    // layout does for the view it chooses.
    void clampScroll(int viewW, int viewH, int contentWidth, int contentHeight, int snapY = 0, bool sideways = true);
    static int maxScrollY(int contentHeight, int viewHeight, int snapY);
    // `offset` rounded down to whole lines.
    static int snapScrollY(int offset, int snapY) { return snapY > 0 ? offset / snapY * snapY : offset; }

    // The offset that shows [start, start + length) with `margin` px to spare
    // on either side in a view `view` long, moving as little as it can from
    // `offset` and never below 0.
    static int revealOffset(int offset, int start, int length, int view, int margin);
    // Brings row `row`, `rowHeight` px high, into a view `viewH` high;
    // nothing happens when there is no view to bring it into.
    void revealRow(int row, int rowHeight, int viewH);

    // A notch scrolls a line (16 px where lines have no height) and 40 px
    // sideways; with shift a vertical notch scrolls sideways as well.
    void wheelScroll(const SDL_MouseWheelEvent& wheel, int line);

    // A press on a shown bar, true when it was the bars': on the thumb it
    // starts a drag, on the track it pages by the view less a line
    // (sideways, less 40 px). The vertical bar is asked first.
    bool pressScrollBars(int px, int py, int viewW, int viewH, int line);
    // While the bar is dragged, moves its offset to where the mouse has
    // taken the thumb; false when it is not dragged.
    bool dragVScroll(int mouseY, int contentHeight, int snapY = 0);
    bool dragHScroll(int mouseX, int contentWidth);
    bool scrollDragging() const { return vScroll.dragging || hScroll.dragging; }
    void endScrollDrag() { vScroll.dragging = hScroll.dragging = false; }

    // The shown bars, and where both show, the square between them with its
    // top left at (cornerX, cornerY).
    void drawScrollBars(SDL_Renderer* renderer, int cornerX, int cornerY) const;

protected:
    ~GuiScrollArea() = default;
    // After a press that paged, a drag, a notch or revealRow(): the control
    // lays the bars out again (which clamps the offsets) and redraws.
    virtual void scrolled() = 0;

private:
    GuiScrollBar::Press pressBar(GuiScrollBar& bar, int px, int py, int& offset, int page);
};
