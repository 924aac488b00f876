// Panels, splitters and box sizers.
#include "gui/layout.h"

#include <algorithm>
#include <cmath>

#include "gui/engine.h"
#include "gui/text.h"
#include "gui/window.h"

// ---- GuiPanel

GuiPanel::GuiPanel(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_, std::string title_,
                   TTF_Font* titleFont_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_),
      title(std::move(title_)),
      titleFont(titleFont_),
      originX_(x_),
      originY_(y_) {}

// The sizer's destructor frees nested sizers but not the objects its items point to, so each child
// is deleted once, by this loop.
GuiPanel::~GuiPanel() {
    for (GuiObject* child : children) delete child;
    delete sizer;
}

// Takes ownership. The child arrives with x and y relative to the panel and leaves with window
// coordinates: at (10, 20) in a panel whose origin is (100, 50) it becomes (110, 70). Adding the
// origin rather than x, y keeps the child in step with its siblings if the panel has moved but
// refreshLayout has not yet run.
GuiObject* GuiPanel::addChild(GuiObject* child) {
    child->parent = this;
    child->window = window;
    child->x += originX_;
    child->y += originY_;
    // Comes after the window and position are set: a container child moves its own contents by the
    // same shift, and a splitter hands the window on to its panes.
    child->refreshLayout();
    children.push_back(child);
    return child;
}

// A window coordinate, not an offset. The title takes room only when there is both a text and a
// font to draw it with.
int GuiPanel::contentTop() const {
    if (!title.empty() && titleFont) return y + TTF_FontHeight(titleFont) + 4;
    return y;
}

void GuiPanel::layout() {
    if (!sizer) return;
    int top = contentTop();
    // The sizer gets what is left below the title: y 10, h 200 and top 30 give a height of 180. In
    // a panel shorter than its title this is negative, and placeInRect cuts it to 0 for the items.
    sizer->layout(x, top, w, y + h - top);
}

// Takes ownership and deletes the old sizer; passing the current one again must return early, or
// it would be deleted while still in use. Null removes the sizer and leaves the children where
// they were last placed.
void GuiPanel::setSizer(GuiSizer* newSizer) {
    if (newSizer == sizer) return;
    delete sizer;
    sizer = newSizer;
    layout();
}

void GuiPanel::reposition(int newX, int newY, int newW, int newH) {
    x = newX;
    y = newY;
    w = newW;
    h = newH;
    refreshLayout();
}

// Finds how far the panel has moved by comparing x, y with the stored origin, so callers just set
// x and y and call this. Moving from (100, 50) to (130, 50) shifts each child by 30, 0.
void GuiPanel::refreshLayout() {
    int dx = x - originX_, dy = y - originY_;
    // With the origin brought up to date, a second call without a move shifts nothing.
    originX_ = x;
    originY_ = y;
    if (dx != 0 || dy != 0) {
        for (GuiObject* child : children) {
            child->x += dx;
            child->y += dy;
            child->refreshLayout();
        }
    }
    // Runs even without a shift, since the size alone may have changed. It comes last, so the
    // sizer's placement overrides the shifted positions.
    layout();
}

void GuiPanel::resize(SDL_Renderer* renderer, int newW, int newH) {
    GuiObject::resize(renderer, newW, newH);
    layout();
}

bool GuiPanel::hitTestLocal(int px, int py, GuiObject*& out) const {
    // Goes from the last child to the first because render draws them in list order: where
    // children overlap, the one painted on top is hit. `out` is left alone when nothing is hit.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->contains(px, py)) {
            out = *it;
            return true;
        }
    }
    return false;
}

void GuiPanel::forgetChild(GuiObject* child) {
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    // Without this the next motion or release would go through a pointer to an object the caller
    // may have deleted by then.
    if (capture && capture->isWithin(child)) capture = nullptr;
    if (hovered && hovered->isWithin(child)) hovered = nullptr;
}

GuiObject* GuiPanel::tooltipTarget() { return hovered ? hovered->tooltipTarget() : this; }

// Depth first, the panel before its children. Among children with the same name the earliest added
// wins.
GuiObject* GuiPanel::findByName(const std::string& wanted) {
    if (GuiObject* self = GuiObject::findByName(wanted)) return self;
    for (GuiObject* child : children)
        if (GuiObject* found = child->findByName(wanted)) return found;
    return nullptr;
}

// Unlike findByName, the children are asked first and the panel itself last.
bool GuiPanel::findPart(const std::string& part, GuiObject*& object, SDL_Rect& r) {
    for (GuiObject* child : children)
        if (child->findPart(part, object, r)) return true;
    return GuiObject::findPart(part, object, r);
}

// The topmost child under the point decides alone; siblings it covers are not asked.
GuiObject* GuiPanel::objectAt(int px, int py) {
    GuiObject* child = nullptr;
    if (hitTestLocal(px, py, child)) return child->objectAt(px, py);
    return contains(px, py) ? this : nullptr;
}

// The panel never offers itself as the target: over its bare background the result is null.
GuiObject* GuiPanel::wheelTargetAt(int px, int py) {
    GuiObject* child = nullptr;
    if (hitTestLocal(px, py, child)) return child->wheelTargetAt(px, py);
    return nullptr;
}

void GuiPanel::update(unsigned int ticks) {
    for (GuiObject* child : children) child->update(ticks);
}

void GuiPanel::render(SDL_Renderer* renderer) {
    SDL_Rect area = rect();
    SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, bg.a);
    SDL_RenderFillRect(renderer, &area);
    if (!title.empty() && titleFont) {
        int fh = TTF_FontHeight(titleFont);
        // The frame's top line runs through the middle of the title: with y 10 and a font height
        // of 16 it is drawn at 18.
        int g = y + fh / 2;
        SDL_SetRenderDrawColor(renderer, 120, 120, 120, 255);
        SDL_RenderDrawLine(renderer, x, g, x + w - 1, g);
        SDL_RenderDrawLine(renderer, x, g, x, y + h - 1);
        SDL_RenderDrawLine(renderer, x + w - 1, g, x + w - 1, y + h - 1);
        SDL_RenderDrawLine(renderer, x, y + h - 1, x + w - 1, y + h - 1);
        int tw = GuiTextWidth(titleFont, title);
        if (tw > 0) {
            // Paints out the frame line behind the title. The text starts 2 pixels inside the gap,
            // and the 4 extra pixels of width leave 2 on either side.
            SDL_Rect gap{x + 4, y, tw + 4, fh};
            SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, bg.a);
            SDL_RenderFillRect(renderer, &gap);
            GuiDrawText(renderer, titleFont, title, SDL_Color{0, 0, 0, 255}, x + 6, y);
        }
    }
    SDL_RenderSetClipRect(renderer, &area);
    for (GuiObject* child : children) child->render(renderer);
    SDL_RenderSetClipRect(renderer, nullptr);
}

// Only the local coordinates are made relative to the child. The SDL event keeps its window
// coordinates, which nested panels and splitters read again for their own hit tests. During a
// capture the local values can be negative or beyond the child's size.
void GuiPanel::deliver(GuiObject* child, GuiEvent& event, int px, int py) {
    event.localX = px - child->x;
    event.localY = py - child->y;
    event.target = child;
    event.targetId = child->id;
    child->handleEvent(event);
}

void GuiPanel::handleEvent(GuiEvent& event) {
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    switch (e.type) {
    case SDL_WINDOWEVENT: {
        // The pointer may be elsewhere by the time the focus returns, with no motion event to end
        // the hover, so it is ended here.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && hovered) {
            hovered->onMouseLeave();
            hovered->invalidate();
            hovered = nullptr;
        }
        // A child's handler may add or remove children, which would invalidate iterators into the
        // member list; the loop walks a copy.
        std::vector<GuiObject*> list = children;
        for (GuiObject* child : list) child->handleEvent(event);
        break;
    }
    case SDL_MOUSEMOTION: {
        int px = e.motion.x, py = e.motion.y;
        // From press to release the motion goes to the pressed child, even outside its bounds, and
        // the hovered child does not change. This lets a drag continue past the child's edge.
        if (capture) {
            deliver(capture, event, px, py);
            break;
        }
        GuiObject* child = nullptr;
        // Over no child the hover just ends. The splitter's onMouseLeave relies on this branch
        // when it sends a pane a motion to (-1, -1).
        if (!hitTestLocal(px, py, child)) {
            if (hovered) {
                hovered->onMouseLeave();
                hovered->invalidate();
                hovered = nullptr;
            }
            break;
        }
        if (child != hovered) {
            if (hovered) {
                hovered->onMouseLeave();
                hovered->invalidate();
            }
            hovered = child;
            child->onMouseEnter(px - child->x, py - child->y);
            child->invalidate();
        }
        deliver(child, event, px, py);
        break;
    }
    case SDL_MOUSEBUTTONDOWN: {
        int px = e.button.x, py = e.button.y;
        GuiObject* child = nullptr;
        if (!hitTestLocal(px, py, child)) break;
        if (window && child->takesFocusOnClick()) window->setFocus(child);
        // Set before delivery, so that a handler which removes the child through forgetChild
        // clears the capture again; set afterwards, it would bring the removed child back.
        capture = child;
        deliver(child, event, px, py);
        break;
    }
    case SDL_MOUSEBUTTONUP: {
        // A release whose press hit no child goes nowhere. The capture is cleared before delivery,
        // so the handler already sees the panel without one.
        if (!capture) break;
        GuiObject* held = capture;
        capture = nullptr;
        deliver(held, event, e.button.x, e.button.y);
        break;
    }
    default:
        break;
    }
}

// ---- GuiSplitterWindow

GuiSplitterWindow::GuiSplitterWindow(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                                     int orientation_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_),
      first(new GuiPanel(this, -1, x_, y_, w_, h_, bg_, "", nullptr)),
      second(new GuiPanel(this, -1, x_, y_, w_, h_, bg_, "", nullptr)),
      orientation(orientation_) {
    // The panes were built with the splitter's full rectangle; this gives them their halves and
    // sets the first sash position.
    refreshLayout();
}

GuiSplitterWindow::~GuiSplitterWindow() {
    delete first;
    delete second;
}

// The position is an offset from the splitter's left or top edge. refreshLayout clamps it, so the
// value read back may differ from the one passed in.
void GuiSplitterWindow::setSashPosition(int position) {
    sashPosition = position;
    refreshLayout();
}

// Leaves each pane at least 20 pixels beside the 6 of the sash: an extent of 300 allows 20 to 274,
// as 300 - 274 - 6 = 20. Below an extent of 46 both limits cannot hold, and the position is 20.
void GuiSplitterWindow::clampSashPosition() {
    int extent = totalExtent();
    if (sashPosition < 20)
        sashPosition = 20;
    else
        sashPosition = std::min(sashPosition, std::max(extent - 26, 20));
}

void GuiSplitterWindow::refreshLayout() {
    for (GuiPanel* pane : {first, second}) {
        pane->window = window;
        pane->parent = this;
    }
    // Only the first layout centres the sash; later ones keep its position, whatever the new size.
    if (!laidOut) {
        sashPosition = totalExtent() / 2;
        laidOut = true;
    }
    // The size may have shrunk since the last call. The clamped value replaces the old one, so the
    // sash does not move back when the splitter grows again.
    clampSashPosition();
    int s = sashPosition;
    if (orientation == 0) {
        first->reposition(x, y, s, h);
        // With w 400 and s 200 the second pane starts at x + 206 and is 194 wide. The lower limit
        // of 1 keeps its size positive when the splitter is too small for both panes.
        second->reposition(x + s + 6, y, std::max(w - s - 6, 1), h);
    } else {
        first->reposition(x, y, w, s);
        second->reposition(x, y + s + 6, w, std::max(h - s - 6, 1));
    }
    invalidate();
}

SDL_Rect GuiSplitterWindow::sashRect() const {
    return orientation == 0 ? SDL_Rect{x + sashPosition, y, 6, h} : SDL_Rect{x, y + sashPosition, w, 6};
}

bool GuiSplitterWindow::hitTestSash(int px, int py) const {
    SDL_Rect r = sashRect();
    // The far edges are excluded, so the first pixel after the sash already belongs to the second
    // pane.
    return px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
}

// Never null: points on the sash count as the second pane, and points outside the splitter fall to
// one side or the other. Callers that care must test the sash or the bounds themselves.
GuiPanel* GuiSplitterWindow::paneAt(int px, int py) const {
    if (orientation == 0) return px < x + sashPosition ? first : second;
    return py < y + sashPosition ? first : second;
}

bool GuiSplitterWindow::getValueText(std::string& out) const {
    out = formatValue(sashPosition);
    return true;
}

bool GuiSplitterWindow::setValueText(const std::string& text) {
    double value = 0;
    if (!parseValue(text, value)) return false;
    // A value of 120.6 becomes 121, and 5 ends up as 20 through the clamp.
    setSashPosition(static_cast<int>(std::lround(value)));
    return true;
}

GuiObject* GuiSplitterWindow::tooltipTarget() { return hovered ? hovered->tooltipTarget() : this; }

GuiObject* GuiSplitterWindow::findByName(const std::string& wanted) {
    if (GuiObject* self = GuiObject::findByName(wanted)) return self;
    if (GuiObject* found = first->findByName(wanted)) return found;
    return second->findByName(wanted);
}

bool GuiSplitterWindow::findPart(const std::string& part, GuiObject*& object, SDL_Rect& r) {
    return first->findPart(part, object, r) || second->findPart(part, object, r);
}

GuiObject* GuiSplitterWindow::objectAt(int px, int py) {
    // The panes do not cover the sash, so a point on it normally finds nothing here and the
    // splitter itself is returned.
    if (GuiObject* hit = paneAt(px, py)->objectAt(px, py)) return hit;
    return contains(px, py) ? this : nullptr;
}

GuiObject* GuiSplitterWindow::wheelTargetAt(int px, int py) { return paneAt(px, py)->wheelTargetAt(px, py); }

void GuiSplitterWindow::update(unsigned int ticks) {
    first->update(ticks);
    second->update(ticks);
}

void GuiSplitterWindow::render(SDL_Renderer* renderer) {
    first->render(renderer);
    second->render(renderer);
    SDL_Rect sash = sashRect();
    SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
    SDL_RenderFillRect(renderer, &sash);
    SDL_SetRenderDrawColor(renderer, 120, 120, 120, 255);
    SDL_RenderDrawRect(renderer, &sash);
}

void GuiSplitterWindow::resize(SDL_Renderer* renderer, int newW, int newH) {
    GuiObject::resize(renderer, newW, newH);
    refreshLayout();
}

void GuiSplitterWindow::handleEvent(GuiEvent& event) {
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    // Local coordinates are not set for the pane: a panel works from the window coordinates in the
    // SDL event and sets local ones when it delivers to a child.
    auto pass = [&event](GuiPanel* pane) {
        event.target = pane;
        event.targetId = pane->id;
        pane->handleEvent(event);
    };
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
        // While the sash is dragged, presses of other buttons are swallowed.
        if (dragging) break;
        int px = e.button.x, py = e.button.y;
        if (hitTestSash(px, py)) {
            if (e.button.button == SDL_BUTTON_LEFT) {
                dragging = true;
                dragStartMouse = orientation == 0 ? px : py;
                dragStartSash = sashPosition;
            }
            // Any press on the sash ends here, left button or not; paneAt would otherwise give it
            // to the second pane.
            break;
        }
        // Remembered so that the release reaches the same pane wherever the pointer is by then;
        // the pane needs it to end its own capture.
        pressedPane = paneAt(px, py);
        pass(pressedPane);
        break;
    }
    case SDL_MOUSEBUTTONUP: {
        if (dragging) {
            if (e.button.button == SDL_BUTTON_LEFT) dragging = false;
            break;
        }
        if (pressedPane) {
            GuiPanel* pane = pressedPane;
            pressedPane = nullptr;
            pass(pane);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        int px = e.motion.x, py = e.motion.y;
        if (dragging) {
            // Measured from the start of the drag, so the grabbed point stays under the pointer:
            // pressed at 205 with the sash at 200, a move to 255 gives 250. Clamping on the way
            // adds no drift when the pointer comes back.
            sashPosition = (orientation == 0 ? px : py) - dragStartMouse + dragStartSash;
            refreshLayout();
            break;
        }
        if (pressedPane) {
            pass(pressedPane);
            break;
        }
        GuiPanel* under = paneAt(px, py);
        hovered = under;
        // The other pane gets the motion first: with the pointer outside its children it ends its
        // hover before the pane under the pointer starts a new one.
        pass(under == first ? second : first);
        pass(under);
        break;
    }
    default:
        break;
    }
}

void GuiSplitterWindow::onMouseLeave() {
    if (hovered) {
        // A made-up motion to a point where no child is expected makes the pane end its own hover,
        // and nested containers theirs in turn.
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = -1;
        motion.motion.y = -1;
        GuiEvent leave;
        leave.sdl = &motion;
        hovered->handleEvent(leave);
    }
    hovered = nullptr;
}

// ---- sizers

int GuiSizerItem::minWidth() const {
    // The border counts once for each flagged side: a border of 5 with Left and Right adds 10,
    // with Left alone 5.
    int b = ((flags & GuiSizerFlag::Left) ? border : 0) + ((flags & GuiSizerFlag::Right) ? border : 0);
    int w = 0, h = 0;
    // A stretched object counts with the width it had when added, because layout has since
    // overwritten object->w; using that would keep it from ever shrinking again. An item with
    // neither sizer nor object takes up its border alone.
    if (sizer)
        sizer->getMinSize(w, h);
    else if (object)
        w = fillW ? minW : object->w;
    return b + w;
}

int GuiSizerItem::minHeight() const {
    int b = ((flags & GuiSizerFlag::Top) ? border : 0) + ((flags & GuiSizerFlag::Bottom) ? border : 0);
    int w = 0, h = 0;
    if (sizer)
        sizer->getMinSize(w, h);
    else if (object)
        h = fillH ? minH : object->h;
    return b + h;
}

void GuiSizerItem::placeInRect(int px, int py, int pw, int ph, bool stretchW, bool stretchH) const {
    if (flags & GuiSizerFlag::Left) {
        px += border;
        pw -= border;
    }
    if (flags & GuiSizerFlag::Right) pw -= border;
    if (flags & GuiSizerFlag::Top) {
        py += border;
        ph -= border;
    }
    if (flags & GuiSizerFlag::Bottom) ph -= border;
    // Borders larger than the space given would otherwise leave a negative size.
    pw = std::max(pw, 0);
    ph = std::max(ph, 0);
    // A nested sizer gets the whole rectangle whatever the stretch arguments say; it places its
    // own items within it.
    if (sizer) {
        sizer->layout(px, py, pw, ph);
        return;
    }
    if (!object) return;
    int ow = object->w, oh = object->h;
    // Without stretching the object keeps its size and is centred: 60 wide in 100, it moves 20 to
    // the right. One wider than the space sticks out on both sides.
    if (!stretchW) {
        px += (pw - ow) / 2;
        pw = ow;
    }
    if (!stretchH) {
        py += (ph - oh) / 2;
        ph = oh;
    }
    object->x = px;
    object->y = py;
    object->w = pw;
    object->h = ph;
    // The fields were written directly, so a container must now bring its contents to the new
    // place and size.
    object->refreshLayout();
}

GuiSizer::~GuiSizer() {
    for (GuiSizerItem& item : items) delete item.sizer;
}

void GuiSizer::add(GuiObject* object, int proportion, unsigned flags, int border) {
    GuiSizerItem item;
    item.object = object;
    item.proportion = proportion;
    item.flags = flags;
    item.border = border;
    // This size is the minimum while the item is stretched, so the object should have its intended
    // size before it is added.
    item.minW = object ? object->w : 0;
    item.minH = object ? object->h : 0;
    items.push_back(item);
}

// Takes ownership of the nested sizer. No minimum is stored, since minWidth and minHeight ask it
// afresh each time.
void GuiSizer::add(GuiSizer* nested, int proportion, unsigned flags, int border) {
    GuiSizerItem item;
    item.sizer = nested;
    item.proportion = proportion;
    item.flags = flags;
    item.border = border;
    items.push_back(item);
}

GuiBoxSizer::GuiBoxSizer(GuiSizerOrientation orientation_, int gap_) : orientation(orientation_), gap(gap_) {}

// Sizes add up along the axis, with a gap between neighbours, and the largest counts across it:
// widths 50 and 30 with a gap of 4 need 84. The fill flags read by the items come from the last
// layout; before the first, the objects' current sizes count.
void GuiBoxSizer::getMinSize(int& w, int& h) const {
    bool horizontal = orientation == GuiSizerOrientation::Horizontal;
    int along = 0, across = 0;
    for (const GuiSizerItem& item : items) {
        along += horizontal ? item.minWidth() : item.minHeight();
        across = std::max(across, horizontal ? item.minHeight() : item.minWidth());
    }
    if (!items.empty()) along += gap * (static_cast<int>(items.size()) - 1);
    w = horizontal ? along : across;
    h = horizontal ? across : along;
}

void GuiBoxSizer::layout(int x, int y, int w, int h) {
    if (items.empty()) return;
    bool horizontal = orientation == GuiSizerOrientation::Horizontal;
    int count = static_cast<int>(items.size());
    int sum = 0, total = 0, last = -1;
    // The fill flags must be set for all items before the sums below, as minWidth and minHeight
    // choose by them between the stored and the current size.
    for (int i = 0; i < count; ++i) {
        GuiSizerItem& item = items[static_cast<size_t>(i)];
        bool across = (item.flags & GuiSizerFlag::ExpandAcross) != 0;
        item.fillW = horizontal ? item.proportion > 0 : across;
        item.fillH = horizontal ? across : item.proportion > 0;
    }
    for (int i = 0; i < count; ++i) {
        const GuiSizerItem& item = items[static_cast<size_t>(i)];
        sum += horizontal ? item.minWidth() : item.minHeight();
        if (item.proportion > 0) {
            total += item.proportion;
            last = i;
        }
    }
    int extent = horizontal ? w : h;
    // When space is short nothing is shared out: the items keep their minimum sizes and run past
    // the end.
    int extra = std::max(extent - sum - gap * (count - 1), 0);
    int pos = horizontal ? x : y;
    int given = 0;
    for (int i = 0; i < count; ++i) {
        const GuiSizerItem& item = items[static_cast<size_t>(i)];
        int size = horizontal ? item.minWidth() : item.minHeight();
        if (total > 0 && item.proportion > 0) {
            // The last item with a proportion takes what the integer divisions left over, so no
            // pixel is lost: 100 among three items of proportion 1 gives 33, 33 and 34.
            int share = i == last ? extra - given : extra * item.proportion / total;
            given += share;
            size += share;
        }
        bool across = (item.flags & GuiSizerFlag::ExpandAcross) != 0;
        // Along the axis stretching is always on: an object without a proportion was given exactly
        // its own size plus borders, so it keeps that size.
        if (horizontal)
            item.placeInRect(pos, y, size, h, true, across);
        else
            item.placeInRect(x, pos, w, size, across, true);
        pos += size + gap;
    }
}
