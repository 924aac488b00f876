// The window root widget: event routing, popups, focus, capture, tooltips,
// drag and drop, deferred destruction, command dispatch and drawing.
#include "gui/window.h"

#include <algorithm>

#include "gui/engine.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/present.h"
#include "gui/text.h"

namespace {

// Runs the widget tree of one window: it routes SDL events to the widgets, keeps the stack of open
// popups, sends commands on to the engine's onEvent, and draws. Later entries in children lie on
// top, so drawing walks the list forwards and hit tests walk it backwards. Deletion has two
// stages: widgets are queued while an event is handled, and processDestroyQueue deletes them once
// the handlers are done, after clearing the window's pointers into them. For a frame, renderFrame
// must run before presentFrame: the first chooses between a full redraw and only the damaged
// widgets, the second shows the result.
template <typename T>
void EraseValue(std::vector<T>& v, const T& value) {
    v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

// Other event types leave px and py as they were, so handleEvent, which ignores the result, works
// with 0, 0 for them. The wheel's own x and y are scroll amounts, which is why its pointer
// position is read from mouseX and mouseY.
bool PointOf(const SDL_Event& e, int& px, int& py) {
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        px = e.button.x;
        py = e.button.y;
        return true;
    case SDL_MOUSEMOTION:
        px = e.motion.x;
        py = e.motion.y;
        return true;
    case SDL_MOUSEWHEEL:
        px = e.wheel.mouseX;
        py = e.wheel.mouseY;
        return true;
    default:
        return false;
    }
}

}  // namespace

// A window without an owner has no engine either, and dispatchCommand then drops every command.
GuiWindow::GuiWindow(AppWindow* owner_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_)
    : GuiObject(nullptr, id_, x_, y_, w_, h_, bg_), owner(owner_), engine(owner_ ? owner_->engine : nullptr) {}

GuiWindow::~GuiWindow() {
    // An open kept menu belongs to whoever keeps it (the menu bar deletes
    // its own), so it is taken out before the children go.
    for (GuiObject* popup : popups) {
        auto* menu = dynamic_cast<GuiMenu*>(popup);
        if (menu && menu->keep) detachKeptMenu(menu);
    }
    popups.clear();
    activePopup = currentPopup = nullptr;
    focus = capture = hovered = tooltipObject = dragSource = nullptr;
    // Queued widgets that are still children are deleted by the loop below; working the queue as
    // well would delete them twice.
    destroyQueue.clear();
    // Deleting a child may unlink others (a menu bar its open menu), so the
    // list is worked from the front while it shrinks.
    while (!children.empty()) {
        GuiObject* child = children.front();
        // Taken off the list before the delete, so nothing called from the child's destructor can
        // meet it there.
        children.erase(children.begin());
        delete child;
    }
    if (scratchTexture && owner && owner->renderer) GuiRetireTexture(owner->renderer, scratchTexture);
    scratchTexture = nullptr;
    if (frameTexture && owner && owner->renderer) GuiRetireTexture(owner->renderer, frameTexture);
    frameTexture = nullptr;
    damaged.clear();
}

// Makes the window the owner of the child and turns its position from relative to absolute: a
// child built at 10, 20 in a window at 100, 50 ends at 110, 70. relX and relY stay at 10, 20, and
// move works from them. The shift happens on every call, so a child must not be added again while
// it is on the list.
GuiObject* GuiWindow::addChild(GuiObject* child) {
    child->parent = this;
    child->window = this;
    child->x += x;
    child->y += y;
    // Comes after the window and the position are set, so an override can rely on both.
    child->refreshLayout();
    children.push_back(child);
    return child;
}

// Null takes the focus away from every widget. During loseFocus the old holder's flag is already
// off, but focus still points to it; only afterwards does the new holder take over.
void GuiWindow::setFocus(GuiObject* object) {
    if (object == focus) return;
    if (focus) {
        focus->focused = false;
        focus->loseFocus();
        focus->invalidate();
    }
    // Clears the flag on all direct children, so one that was set by other means does not survive
    // the change. Deeper widgets are not reached.
    for (GuiObject* child : children) child->focused = false;
    focus = object;
    if (object) {
        object->focused = true;
        object->invalidate();
    }
    // The Edit commands work on focusedEditor, so it follows every focus change and becomes null
    // when the new holder is not an editing widget.
    if (engine) engine->focusedEditor = object ? dynamic_cast<IEditable*>(object) : nullptr;
}

// Calls the engine's onEvent directly, so whatever that does has happened when this returns. A
// null source makes the window itself the source.
void GuiWindow::dispatchCommand(int command, int value, long data, GuiObject* source) {
    if (!engine) return;
    // While a dialog is modal only its commands count; a dialog's closing,
    // which ends its modal state first, always reaches the application.
    if (engine->modal && engine->modal != this && command != DialogClosedCommand) return;
    GuiEvent event;
    event.kind = GuiEventKind::Command;
    event.windowId = owner ? static_cast<int>(owner->windowId) : 0;
    event.command = command;
    event.value = value;
    event.data = data;
    event.source = source ? source : this;
    // The player's hook sees the command before onEvent gets it, but after the modal filter: a
    // command dropped above is not observed.
    if (engine->player && gGuiPlayerHooks.observeCommand) gGuiPlayerHooks.observeCommand(engine->player, event);
    engine->onEvent(owner, event);
}

// ---- popups

void GuiWindow::openPopup(GuiObject* popup) {
    if (!popup) return;
    // Typing is off while the popup is open; closeAllPopups(true) turns it on again.
    SDL_StopTextInput();
    popup->parent = this;
    // A popup that is already a child is not added again, as addChild would shift its position
    // once more and list it twice.
    if (std::find(children.begin(), children.end(), popup) == children.end()) addChild(popup);
    // The list is a stack: the newest popup is at the back, and closing starts there.
    popups.push_back(popup);
    activePopup = currentPopup = popup;
}

// A kept menu outlives its opening and may outlive the window (its keeper
// deletes it), so it keeps no pointer into the window and no texture of its
// renderer while it is closed.
void GuiWindow::detachKeptMenu(GuiObject* menu) {
    EraseValue(children, menu);
    menu->parent = nullptr;
    menu->window = nullptr;
    if (menu->cacheTexture && owner && owner->renderer) GuiRetireTexture(owner->renderer, menu->cacheTexture);
    menu->cacheTexture = nullptr;
    menu->dirty = true;
}

// Pops the newest popup and makes the one below it active, or none. A kept menu is unlinked at
// once and lives on. Any other popup is only queued: it stays among the children until
// processDestroyQueue runs, so a handler still running inside it keeps a valid object.
GuiObject* GuiWindow::closeTopPopup(bool) {
    if (popups.empty()) return nullptr;
    GuiObject* top = popups.back();
    popups.pop_back();
    auto* menu = dynamic_cast<GuiMenu*>(top);
    if (menu && menu->keep) {
        detachKeptMenu(menu);
        // A kept menu does not pass through the destroy queue here, so clearPointersInto never
        // runs for it and the pointers to it are dropped by hand.
        if (hovered == top) hovered = nullptr;
        if (capture == top) capture = nullptr;
        if (focus == top) focus = nullptr;
    } else {
        top->requestDestroy();
    }
    activePopup = currentPopup = popups.empty() ? nullptr : popups.back();
    return activePopup;
}

// With restoreMenuBar the bar goes back to openIndex -1, which means that no top menu is open, and
// text input starts again, even when there was no popup to close.
void GuiWindow::closeAllPopups(bool restoreMenuBar) {
    while (!popups.empty()) closeTopPopup(false);
    if (restoreMenuBar) {
        if (GuiMenuBar* bar = findMenuBar()) {
            bar->openIndex = -1;
            bar->invalidate();
        }
        SDL_StartTextInput();
    }
}

// Closes what was opened on top of popup and leaves popup itself: with A, B and C open, passing B
// closes only C. A popup that is not on the stack, or null, closes them all.
void GuiWindow::closePopupsAfter(GuiObject* popup) {
    while (!popups.empty() && popups.back() != popup) closeTopPopup(false);
}

// Queues the current popup without popping it; its entry in popups goes when clearPointersInto
// runs for it.
void GuiWindow::closePopup(bool) {
    if (currentPopup) {
        currentPopup->onMouseLeave();
        currentPopup->requestDestroy();
    }
    currentPopup = activePopup = nullptr;
}

bool GuiWindow::pointInAnyPopup(int px, int py) const {
    for (GuiObject* p : popups)
        if (p->contains(px, py)) return true;
    return false;
}

// Searched from the newest, so a submenu that overlaps its parent menu wins.
GuiObject* GuiWindow::topmostPopupAt(int px, int py) const {
    for (auto it = popups.rbegin(); it != popups.rend(); ++it)
        if ((*it)->contains(px, py)) return *it;
    return nullptr;
}

// Looks at direct children only and takes the first bar found.
GuiMenuBar* GuiWindow::findMenuBar() const {
    for (GuiObject* child : children)
        if (auto* bar = dynamic_cast<GuiMenuBar*>(child)) return bar;
    return nullptr;
}

// ---- context menu, drag and drop

void GuiWindow::requestContextMenu(int px, int py, GuiObject* object) {
    if (!popups.empty()) return;
    contextMenuX = px;
    contextMenuY = py;
    GuiObject* source = object ? object : this;
    dispatchCommand(ContextMenuCommand, source->id, 0, source);
}

// From here on, unless a popup is open, mouse motion only moves the label. The drag ends in
// finishDrag when a button is released or in cancelDrag on Escape.
void GuiWindow::beginDrag(GuiObject* source, const std::string& label, long payload) {
    dragSource = source;
    dragLabel = label;
    dragPayload = payload;
    dragging = true;
    // The caller passes no position, so the start is asked from SDL; motion events update it
    // afterwards.
    SDL_GetMouseState(&dragX, &dragY);
    tooltipVisible = false;
    GuiEngine::requestFrame();
}

// Dispatches no command, so the application hears nothing of a drag that was broken off.
void GuiWindow::cancelDrag() {
    if (!dragging) return;
    dragging = false;
    GuiEngine::requestFrame();
}

// The drag state is cleared before the command goes out, so a handler may begin another drag at
// once. A drop on no widget names the window as its target.
void GuiWindow::finishDrag(int px, int py) {
    dropX = px;
    dropY = py;
    dragging = false;
    HitInfo hit;
    GuiObject* target = nullptr;
    // Asks the hit child for its innermost object, so that the command names a widget inside a
    // container and not the container.
    if (hitTestLocal(px, py, hit)) target = hit.object->objectAt(px, py);
    if (!target) target = this;
    GuiEngine::requestFrame();
    dispatchCommand(DragDroppedCommand, target->id, dragPayload, target);
}

// Files and text go out as separate commands, the files with their number as data. Both stores
// stay filled afterwards so that a handler can read them; the next drop clears them.
void GuiWindow::deliverDrop(int px, int py) {
    dropX = px;
    dropY = py;
    dropInProgress = false;
    GuiObject* target = contains(px, py) ? objectAt(px, py) : nullptr;
    if (!target) target = this;
    if (!droppedFiles.empty())
        dispatchCommand(FilesDroppedCommand, target->id, static_cast<long>(droppedFiles.size()), target);
    if (!droppedText.empty()) dispatchCommand(TextDroppedCommand, target->id, 0, target);
}

// ---- deferred destruction

void GuiWindow::enqueueDestroy(GuiObject* object) {
    if (!object) return;
    // A widget that asks twice is queued once, since a second entry would mean a second delete.
    if (std::find(destroyQueue.begin(), destroyQueue.end(), object) == destroyQueue.end())
        destroyQueue.push_back(object);
}

// Focus and the other pointers may sit anywhere inside the doomed object (a
// container's focused child), so everything pointing into its subtree goes.
void GuiWindow::clearPointersInto(GuiObject* object) {
    auto inside = [object](const GuiObject* p) { return p && p->isWithin(object); };
    if (inside(focus)) focus = nullptr;
    if (inside(hovered)) hovered = nullptr;
    if (inside(capture)) capture = nullptr;
    if (inside(tooltipObject)) {
        tooltipObject = nullptr;
        tooltipVisible = false;
    }
    if (inside(dragSource)) {
        dragSource = nullptr;
        cancelDrag();
    }
    // The stack is thinned out before the active popup is chosen again, so back() cannot yield a
    // popup from the doomed subtree.
    popups.erase(std::remove_if(popups.begin(), popups.end(), inside), popups.end());
    if (inside(activePopup) || inside(currentPopup))
        activePopup = currentPopup = popups.empty() ? nullptr : popups.back();
    if (engine) {
        // The engine holds editors as IEditable, so the cast crosses over to GuiObject, whose
        // parent chain can be walked.
        auto editorInside = [&](IEditable* editor) { return editor && inside(dynamic_cast<GuiObject*>(editor)); };
        if (editorInside(engine->focusedEditor)) engine->focusedEditor = nullptr;
        if (editorInside(engine->savedEditor)) engine->savedEditor = nullptr;
        for (GuiEngine::ModalBelow& below : engine->modalBelow)
            if (editorInside(below.focusedEditor)) below.focusedEditor = nullptr;
    }
}

// Takes an object out of the window's lists without deleting it. If a destroy run is under way,
// the object's entry in the batch is set to null and not erased, because processDestroyQueue is
// stepping through that batch by index.
void GuiWindow::forgetObject(GuiObject* object) {
    clearPointersInto(object);
    EraseValue(children, object);
    EraseValue(destroyQueue, object);
    if (destroying) std::replace(destroying->begin(), destroying->end(), object, static_cast<GuiObject*>(nullptr));
}

// Works on a batch swapped out of the queue: whatever a destructor queues lands in destroyQueue
// and waits for the next call. While destroying is set, a nested call returns at once, so one run
// cannot start inside another.
void GuiWindow::processDestroyQueue() {
    if (destroyQueue.empty() || destroying) return;
    std::vector<GuiObject*> batch;
    batch.swap(destroyQueue);
    destroying = &batch;
    for (size_t i = 0; i < batch.size(); ++i) {
        GuiObject* object = batch[i];
        // Null when an earlier delete in this batch already disposed of the object and
        // forgetObject was told.
        if (!object) continue;
        batch[i] = nullptr;
        // Has to come before the delete, because it follows parent pointers through objects that
        // the delete may free.
        clearPointersInto(object);
        EraseValue(children, object);
        // A widget inside a panel that queued itself would otherwise stay
        // in the panel's list after it is gone.
        if (auto* panel = dynamic_cast<GuiPanel*>(object->parent)) panel->forgetChild(object);
        delete object;
    }
    // The batch is local to this call, so the pointer to it must not outlive the loop.
    destroying = nullptr;
}

// Ends a press from outside by handing the holder a made-up release of the left button. The
// position -1, -1 lies outside any widget placed at non-negative coordinates, so the release does
// not look like a click on it.
void GuiWindow::cancelMouseCapture() {
    if (!capture) return;
    GuiObject* held = capture;
    // Cleared before the call, so a handler that comes back here stops at the first test.
    capture = nullptr;
    SDL_Event up{};
    up.type = SDL_MOUSEBUTTONUP;
    up.button.windowID = owner ? owner->windowId : 0;
    up.button.button = SDL_BUTTON_LEFT;
    up.button.state = SDL_RELEASED;
    up.button.x = -1;
    up.button.y = -1;
    GuiEvent event;
    event.sdl = &up;
    held->handleEvent(event);
}

// ---- queries

bool GuiWindow::hitTestLocal(int px, int py, HitInfo& info) const {
    // Later children are drawn over earlier ones, so the search starts at the end to find the one
    // that is seen.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->contains(px, py)) {
            info.object = *it;
            // Relative to the child's corner: a pointer at 110, 70 over a child at 100, 50 gives
            // 10, 20.
            info.localX = px - (*it)->x;
            info.localY = py - (*it)->y;
            return true;
        }
    }
    return false;
}

// The window's own name is tried first, then each child's subtree in list order; the first match
// wins when a name occurs twice.
GuiObject* GuiWindow::findByName(const std::string& wanted) {
    if (GuiObject* self = GuiObject::findByName(wanted)) return self;
    for (GuiObject* child : children)
        if (GuiObject* found = child->findByName(wanted)) return found;
    return nullptr;
}

// Popups are children as well, but are asked first and newest first, so a part shown in an open
// menu wins over one of the same name beneath it.
bool GuiWindow::findPart(const std::string& part, GuiObject*& object, SDL_Rect& r) {
    for (auto it = popups.rbegin(); it != popups.rend(); ++it)
        if ((*it)->findPart(part, object, r)) return true;
    for (GuiObject* child : children)
        if (child->findPart(part, object, r)) return true;
    return false;
}

// The topmost child at the point decides alone: its answer is passed on even when it is null, and
// no child below it is tried.
GuiObject* GuiWindow::objectAt(int px, int py) {
    HitInfo hit;
    if (hitTestLocal(px, py, hit)) return hit.object->objectAt(px, py);
    return contains(px, py) ? this : nullptr;
}

// Finds where r can really be clicked. It is clipped by every ancestor and its centre must not be
// covered by another widget. A rectangle from x 90 with width 40 in a parent that ends at 100
// shrinks to width 10, with its centre at x 95. out is written only on success.
bool GuiWindow::locate(const GuiObject* object, const SDL_Rect& r, GuiLocation& out) {
    if (!object) return false;
    SDL_Rect clipped = r;
    const GuiObject* last = object;
    for (const GuiObject* a = object->parent; a; a = a->parent) {
        SDL_Rect ar = a->rect(), result;
        if (!SDL_IntersectRect(&clipped, &ar, &result)) return false;
        clipped = result;
        last = a;
    }
    // The parent chain must end at this window; an object of another window, or one attached to
    // none, is refused.
    if (last != this) return false;
    if (clipped.w <= 0 || clipped.h <= 0) return false;
    int cx = clipped.x + clipped.w / 2, cy = clipped.y + clipped.h / 2;
    HitInfo hit;
    if (hitTestLocal(cx, cy, hit)) {
        GuiObject* at = hit.object->objectAt(cx, cy);
        // Whatever lies on top at the centre has to be the object itself or something inside it,
        // so an open popup across that point makes the call fail.
        if (!at || !at->isWithin(object)) return false;
    } else if (object != this || !contains(cx, cy)) {
        return false;
    }
    // Without an SDL window the offset stays 0 and the screen rectangle equals the one in the
    // window.
    int wx = 0, wy = 0;
    if (owner && owner->window) SDL_GetWindowPosition(owner->window, &wx, &wy);
    out.rect = clipped;
    out.screenRect = SDL_Rect{clipped.x + wx, clipped.y + wy, clipped.w, clipped.h};
    out.centreX = cx;
    out.centreY = cy;
    return true;
}

bool GuiWindow::locate(const GuiObject* object, GuiLocation& out) {
    return object && locate(object, object->rect(), out);
}

// A coordinate of -1 means "leave as it is", so -1 itself cannot be set as a position. Direct
// children are placed anew from relX and relY, which discards any shift made to their x and y
// since.
void GuiWindow::move(int newX, int newY) {
    if (newX != -1) x = newX;
    if (newY != -1) y = newY;
    for (GuiObject* child : children) {
        child->x = x + child->relX;
        child->y = y + child->relY;
    }
}

// ---- per frame

void GuiWindow::update(unsigned int ticks) {
    // By index: a child may open a popup (append) while updating.
    for (size_t i = 0; i < children.size(); ++i) children[i]->update(ticks);
    updateTooltip(ticks);
}

// Shows a tooltip once the pointer has rested 500 ms on the same target. With tooltipSince at
// 1000, a pass at 1499 finds 499 and asks for another pass at 1500, which finds 500 and shows it.
// An open popup or a held mouse button's capture hides the tooltip and forgets the target, so the
// wait starts over.
void GuiWindow::updateTooltip(unsigned int ticks) {
    bool wasVisible = tooltipVisible;
    if (!hovered || !popups.empty() || activePopup || capture) {
        if (tooltipObject) tooltipSince = ticks;
        tooltipObject = nullptr;
        tooltipVisible = false;
    } else {
        GuiObject* candidate = hovered->tooltipTarget();
        if (candidate != tooltipObject) {
            tooltipObject = candidate;
            tooltipSince = ticks;
            tooltipVisible = false;
        }
        if (!candidate || candidate->tooltip.empty())
            tooltipVisible = false;
        else if (ticks - tooltipSince > 499u)
            tooltipVisible = true;
        else
            GuiEngine::requestPassAt(tooltipSince + 500);
    }
    if (wasVisible != tooltipVisible) GuiEngine::requestFrame();
}

void GuiWindow::resize(SDL_Renderer* renderer, int newW, int newH) {
    // Read before the base class overwrites them, as followers need both sizes to work out the
    // change.
    int oldW = w, oldH = h;
    GuiObject::resize(renderer, newW, newH);
    // Only the menu bar and widgets derived from GuiResizeFollower react; any other child keeps
    // its place and size.
    for (GuiObject* child : children) {
        if (dynamic_cast<GuiMenuBar*>(child))
            child->refreshLayout();
        else if (auto* follower = dynamic_cast<GuiResizeFollower*>(child))
            follower->followWindowResize(renderer, oldW, oldH, newW, newH);
    }
    // The next 15 calls of render draw every child directly and leave the cache textures alone.
    cacheWarmup = 15;
}

// ---- drawing

void GuiWindow::addDamage(GuiObject* widget) {
    // One entry per widget is enough. It keeps the rectangle of the first report, which
    // drawableAlone later compares with the current one.
    for (const auto& known : damaged)
        if (known.first == widget) return;
    damaged.emplace_back(widget, widget->rect());
}

// Tells whether the widget can be painted over the last frame without harming anything else in it.
// Popups, the tooltip and the drag label lie above the widgets and would be painted over, so any
// of them rules it out.
bool GuiWindow::drawableAlone(const std::pair<GuiObject*, SDL_Rect>& damage) {
    if (!popups.empty() || activePopup || tooltipVisible || dragging) return false;
    const SDL_Rect& r = damage.second;
    if (r.w <= 0 || r.h <= 0 || r.x < x || r.y < y || r.x + r.w > x + w || r.y + r.h > y + h) return false;
    // The widget may have been deleted since it asked: its pointer is only
    // compared until the tree yields it at the centre of where it was.
    if (objectAt(r.x + r.w / 2, r.y + r.h / 2) != damage.first) return false;
    const GuiObject* widget = damage.first;
    const SDL_Rect now = widget->rect();
    // A widget that moved or changed size since its report still shows at its old place in the
    // last frame, which only a full redraw removes.
    if (!SDL_RectEquals(&now, &r)) return false;
    // Wholly inside every ancestor, so that none clips it.
    for (const GuiObject* a = widget->parent; a && a != this; a = a->parent) {
        const SDL_Rect ar = a->rect();
        SDL_Rect both;
        if (!SDL_IntersectRect(&r, &ar, &both) || !SDL_RectEquals(&both, &r)) return false;
    }
    return true;
}

// Returns false when nothing was drawn, either for want of a renderer or because a damage frame
// has no damage left. There are two ways to draw: straight to the target when the window presents
// parts, otherwise, if there is one, through frameTexture, which keeps the last frame between
// calls.
bool GuiWindow::renderFrame(SDL_Renderer* renderer, SDL_Color clearColour, bool damageOnly) {
    std::vector<std::pair<GuiObject*, SDL_Rect>> asked;
    // Swapped out first, so damage reported while drawing belongs to the next frame. A full frame
    // uses up the list too, since it redraws everything anyway.
    asked.swap(damaged);
    partsDrawn.clear();
    if (!renderer || (damageOnly && asked.empty())) return false;
    if (presentsParts) {
        // The screen holds the last frame: what changed is drawn alone and
        // shown alone, else the whole window straight.
        if (frameTexture) {
            GuiRetireTexture(renderer, frameTexture);
            frameTexture = nullptr;
        }
        frameKept = false;
        bool alone = damageOnly;
        // A single widget that cannot stand alone sends the whole frame to the full redraw.
        for (size_t i = 0; alone && i < asked.size(); ++i) alone = drawableAlone(asked[i]);
        if (alone) {
            for (const auto& damage : asked) {
                damage.first->render(renderer);
                // presentFrame takes a filled partsDrawn as the sign to show only these
                // rectangles.
                partsDrawn.push_back(damage.second);
            }
            return true;
        }
        SDL_SetRenderDrawColor(renderer, clearColour.r, clearColour.g, clearColour.b, clearColour.a);
        SDL_RenderClear(renderer);
        render(renderer);
        return true;
    }
    // The frame is kept from the first frame only damage asked for on (the
    // software renderer draws every frame in full): a window nothing blinks
    // in holds no copy of itself.
    if (frameTexture) {
        int tw = 0, th = 0;
        SDL_QueryTexture(frameTexture, nullptr, nullptr, &tw, &th);
        // A texture of another size cannot hold this window's frame, so it goes after a resize.
        if (tw != w || th != h) {
            GuiRetireTexture(renderer, frameTexture);
            frameTexture = nullptr;
        }
    }
    // cacheAllowed means something only after render has examined the renderer, hence the test of
    // rendererChecked before it.
    if (!frameTexture && damageOnly && rendererChecked && cacheAllowed && w > 0 && h > 0) {
        frameTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (frameTexture) SDL_SetTextureBlendMode(frameTexture, SDL_BLENDMODE_NONE);
    }
    if (!frameTexture) frameKept = false;
    // Remembered because the caller may have set a target of its own, which gets the finished
    // frame at the end.
    SDL_Texture* outer = SDL_GetRenderTarget(renderer);
    if (frameTexture) SDL_SetRenderTarget(renderer, frameTexture);
    bool alone = damageOnly && frameKept;
    for (size_t i = 0; alone && i < asked.size(); ++i) alone = drawableAlone(asked[i]);
    if (alone) {
        for (const auto& damage : asked) damage.first->render(renderer);
    } else {
        SDL_SetRenderDrawColor(renderer, clearColour.r, clearColour.g, clearColour.b, clearColour.a);
        SDL_RenderClear(renderer);
        render(renderer);
        // Only a full redraw into the texture gives later damage frames a base to paint on; drawn
        // straight to the target, nothing is kept.
        frameKept = frameTexture != nullptr;
    }
    if (frameTexture) {
        // The widgets were drawn into the texture alone, so even a damage frame ends with a copy
        // of the whole picture to the real target.
        SDL_SetRenderTarget(renderer, outer);
        SDL_Rect whole{0, 0, w, h};
        SDL_RenderCopy(renderer, frameTexture, nullptr, &whole);
    }
    return true;
}

void GuiWindow::presentFrame(SDL_Renderer* renderer) {
    if (!renderer) return;
    if (!partsDrawn.empty()) {
        std::vector<SDL_Rect> parts;
        // Emptied by the swap, so the same parts are not shown a second time.
        parts.swap(partsDrawn);
        if (GuiPresentParts(owner ? owner->window : nullptr, renderer, partsContext, parts)) return;
        // Nothing of it reached the screen, and the back buffer may hold
        // only those widgets: the next frame is drawn and shown in full, and
        // this window shows none in parts any more.
        presentsParts = false;
        partsRefused = true;
        GuiEngine::requestFrame();
        return;
    }
    SDL_RenderPresent(renderer);
    // Decided anew after each full present, because only then does the screen hold a complete
    // frame that parts can be laid over. partsRefused is not reset here, so one refusal settles
    // it.
    presentsParts = owner && !partsRefused && GuiCanPresentParts(owner->window, renderer, partsContext);
}

void GuiWindow::render(SDL_Renderer* renderer) {
    if (!renderer) return;
    // Without blending the background replaces whatever the target held, even if bg is partly
    // transparent. The children are then drawn with blending on.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, bg.a);
    SDL_RenderFillRect(renderer, nullptr);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

    // The renderer is examined on the first call only. A software renderer gets no caches; one
    // that gives no information is assumed to support them.
    if (!rendererChecked) {
        rendererChecked = true;
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(renderer, &info) == 0)
            cacheAllowed = !(info.flags & SDL_RENDERER_SOFTWARE) && SDL_strcmp(info.name, "software") != 0;
        else
            cacheAllowed = true;
    }
    // A kept frame is drawn into a texture: the caches are drawn and then
    // that target is taken up again.
    SDL_Texture* outer = SDL_GetRenderTarget(renderer);
    bool useCaches = false;
    if (cacheWarmup > 0) {
        --cacheWarmup;
    } else if (cacheAllowed) {
        int tw = 0, th = 0;
        if (scratchTexture) SDL_QueryTexture(scratchTexture, nullptr, nullptr, &tw, &th);
        if (scratchTexture && (tw != w || th != h)) {
            GuiRetireTexture(renderer, scratchTexture);
            scratchTexture = nullptr;
        }
        // As large as the window because a child draws at its window coordinates; its rectangle is
        // cut out of this texture afterwards. If it cannot be created, all children are drawn
        // directly.
        if (!scratchTexture && w > 0 && h > 0) {
            scratchTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
            if (scratchTexture) SDL_SetTextureBlendMode(scratchTexture, SDL_BLENDMODE_NONE);
        }
        useCaches = scratchTexture != nullptr;
    }

    for (size_t i = 0; i < children.size(); ++i) {
        GuiObject* child = children[i];
        bool cached = useCaches && child->wantsRenderCache() && child->w > 0 && child->h > 0;
        // A child reaching past the window's edge would be cut off in the scratch texture, so it
        // is drawn directly.
        if (cached && (child->x < 0 || child->y < 0 || child->x + child->w > w || child->y + child->h > h))
            cached = false;
        if (cached) {
            int tw = 0, th = 0;
            if (child->cacheTexture) SDL_QueryTexture(child->cacheTexture, nullptr, nullptr, &tw, &th);
            if (child->cacheTexture && (tw != child->w || th != child->h)) {
                GuiRetireTexture(renderer, child->cacheTexture);
                child->cacheTexture = nullptr;
            }
            if (!child->cacheTexture) {
                child->cacheTexture =
                    SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, child->w, child->h);
                // Copied with blending, so places the child left unpainted let the background show
                // through.
                if (child->cacheTexture) SDL_SetTextureBlendMode(child->cacheTexture, SDL_BLENDMODE_BLEND);
                // A new texture has no content yet, so the child must be drawn into it even if it
                // has not changed.
                child->dirty = true;
            }
            if (!child->cacheTexture) cached = false;
        }
        // Also the way out when the cache texture could not be created. A child drawn this way
        // keeps its dirty flag, so its cache is refreshed when it is next used.
        if (!cached) {
            child->render(renderer);
            continue;
        }
        SDL_Rect cr = child->rect();
        // The child is drawn into the scratch texture and its rectangle is then copied into its
        // cache: for a child at 30, 40 sized 100 by 20, the area 30, 40, 100, 20 goes to 0, 0,
        // 100, 20. An unchanged child skips this and costs one copy.
        if (child->dirty) {
            SDL_SetRenderTarget(renderer, scratchTexture);
            // Blending has to be off, or filling with a fully transparent colour would change
            // nothing and remains of an earlier child would end up in this cache.
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
            SDL_RenderFillRect(renderer, &cr);
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
            child->render(renderer);
            SDL_SetRenderTarget(renderer, child->cacheTexture);
            // Copied without blending, so the alpha values reach the cache unchanged.
            SDL_SetTextureBlendMode(scratchTexture, SDL_BLENDMODE_NONE);
            SDL_Rect whole{0, 0, child->w, child->h};
            SDL_RenderCopy(renderer, scratchTexture, &cr, &whole);
            SDL_SetRenderTarget(renderer, outer);
            child->dirty = false;
        }
        SDL_RenderCopy(renderer, child->cacheTexture, nullptr, &cr);
    }

    // Drawn after all children so that they lie on top: the drag label, then the tooltip, then the
    // player's overlay.
    drawDragLabel(renderer);
    drawTooltip(renderer);
    if (engine && engine->player && gGuiPlayerHooks.drawOverlay)
        gGuiPlayerHooks.drawOverlay(engine->player, owner, renderer);
}

void GuiWindow::drawDragLabel(SDL_Renderer* renderer) {
    if (!dragging || dragLabel.empty() || !GuiDefaultFont) return;
    SDL_Surface* text = GuiRenderText(GuiDefaultFont, dragLabel, SDL_Color{0, 0, 0, 255});
    if (!text) return;
    // Sits right of and below the pointer, with 6 pixels of margin left and right and 3 above and
    // below: a text of 80 by 16 gets a box of 92 by 22.
    SDL_Rect box{dragX + 14, dragY + 10, text->w + 12, text->h + 6};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 230, 240, 255, 220);
    SDL_RenderFillRect(renderer, &box);
    SDL_SetRenderDrawColor(renderer, 0, 90, 180, 255);
    SDL_RenderDrawRect(renderer, &box);
    if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, text)) {
        SDL_Rect dst{box.x + 6, box.y + 3, text->w, text->h};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        GuiRetireTexture(renderer, texture);
    }
    SDL_FreeSurface(text);
}

void GuiWindow::drawTooltip(SDL_Renderer* renderer) {
    if (!tooltipVisible || !tooltipObject || tooltipObject->tooltip.empty() || !GuiDefaultFont) return;
    SDL_Surface* text = GuiRenderText(GuiDefaultFont, tooltipObject->tooltip, SDL_Color{0, 0, 0, 255});
    if (!text) return;
    int bw = text->w + 12, bh = text->h + 6;
    int left = mouseX + 14;
    // Pushed back inside at the right edge: in a window 800 wide, a box of 100 with the pointer at
    // 780 would start at 794 and starts at 700 instead. The bottom edge works the same way.
    if (left + bw > w) left = w - bw;
    int top = mouseY + 18;
    if (top + bh > h) top = h - text->h - 6;
    // A box larger than the window would now start at a negative position; from 0 at least the
    // beginning of the text is seen.
    left = std::max(left, 0);
    top = std::max(top, 0);
    SDL_Rect box{left, top, bw, bh};
    SDL_SetRenderDrawColor(renderer, 255, 255, 225, 255);
    SDL_RenderFillRect(renderer, &box);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderDrawRect(renderer, &box);
    if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, text)) {
        SDL_Rect dst{left + 6, top + 3, text->w, text->h};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(text);
}

// ---- event routing

void GuiWindow::deliver(GuiObject* widget, GuiEvent& event) {
    event.target = widget;
    event.targetId = widget->id;
    widget->handleEvent(event);
}

// For events with a pointer position: it adds the position relative to the widget's corner before
// handing the event on.
void GuiWindow::deliverAt(GuiObject* widget, GuiEvent& event, int px, int py) {
    event.localX = px - widget->x;
    event.localY = py - widget->y;
    deliver(widget, event);
}

// Moving about inside the same child returns at once and costs no redraw. On a change the old
// child is told and redrawn before the new one.
void GuiWindow::setHovered(GuiObject* object, int px, int py) {
    if (object == hovered) return;
    if (hovered) {
        hovered->onMouseLeave();
        hovered->invalidate();
    }
    hovered = object;
    if (object) {
        object->onMouseEnter(px - object->x, py - object->y);
        object->invalidate();
    }
}

// Sends one SDL event to the widget it belongs to. Cases that end in break reach
// processDestroyQueue at the bottom; where a case returns early, widgets queued by then wait for a
// later event that gets there.
void GuiWindow::handleEvent(GuiEvent& event) {
    if (!event.sdl) return;
    SDL_Event& e = *event.sdl;
    int px = 0, py = 0;
    PointOf(e, px, py);

    // An open popup takes all keys, text and wheel turns; the focused widget sees nothing of them.
    if (activePopup && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTEDITING ||
                        e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEWHEEL)) {
        deliver(activePopup, event);
        processDestroyQueue();
        return;
    }

    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
        tooltipSince = SDL_GetTicks();
        tooltipVisible = false;
        // Noted before the popups are closed below, so that the release of a right click that only
        // dismissed a menu does not open a context menu.
        if (e.button.button == SDL_BUTTON_RIGHT) rightPressWithPopup = !popups.empty();
        if (!popups.empty() && !pointInAnyPopup(px, py)) {
            // A press outside closes the popups and then still counts for the widget under the
            // pointer.
            closeAllPopups(true);
            // Closed popups remain among the children until they are deleted, so the queue is
            // worked before the hit test; otherwise the press could land on one of them.
            processDestroyQueue();
        }
        if (activePopup) {
            deliverAt(activePopup, event, px, py);
            break;
        }
        HitInfo hit;
        if (!hitTestLocal(px, py, hit)) break;
        GuiObject* deepest = hit.object->objectAt(px, py);
        // The focus goes to the direct child, while the innermost widget can only veto it. That
        // way a press on a button inside a container may leave the focus alone.
        if (!(deepest && !deepest->takesFocusOnClick())) setFocus(hit.object);
        // The pressed child receives motion and the release even when the pointer has left it. It
        // is set before delivery, so the handler can already give it up.
        capture = hit.object;
        deliverAt(hit.object, event, px, py);
        break;
    }
    case SDL_MOUSEBUTTONUP: {
        if (dragging) {
            // The child that was pressed gets its release first, so that it can end its pressed
            // state, and only then is the drop reported.
            GuiObject* held = capture;
            capture = nullptr;
            if (held) deliverAt(held, event, px, py);
            finishDrag(px, py);
            break;
        }
        bool wantContextMenu = false;
        if (e.button.button == SDL_BUTTON_RIGHT) {
            // Settled before the release is delivered. If the handler opens a popup meanwhile,
            // requestContextMenu drops the request on its own.
            wantContextMenu = !rightPressWithPopup && popups.empty() && !activePopup;
            rightPressWithPopup = false;
        }
        if (activePopup) {
            deliverAt(activePopup, event, px, py);
            break;
        }
        if (capture) {
            GuiObject* held = capture;
            // Cleared before delivery, so the handler meets a window in which no button is held
            // any more.
            capture = nullptr;
            deliverAt(held, event, px, py);
        } else if (focus) {
            deliverAt(focus, event, px, py);
        }
        // Runs before the search for the menu's source, so objectAt cannot return a widget that
        // the release has just queued for deletion.
        processDestroyQueue();
        if (wantContextMenu) requestContextMenu(px, py, objectAt(px, py));
        break;
    }
    case SDL_MOUSEMOTION: {
        mouseX = px;
        mouseY = py;
        if (!popups.empty()) {
            // Moving back over a lower menu makes it the active one again, without closing those
            // above it.
            if (GuiObject* top = topmostPopupAt(px, py)) activePopup = currentPopup = top;
        }
        if (activePopup) {
            GuiMenuBar* bar = findMenuBar();
            if (bar && bar->openIndex >= 0) {
                int index = bar->hitTopIndex(px, py);
                // With a top menu open, sliding along the bar onto another entry opens that one
                // without a click.
                if (index >= 0 && index != bar->openIndex) {
                    bar->openTopMenuIndex(static_cast<size_t>(index));
                    break;
                }
            }
            activePopup->handleEvent(event);
            break;
        }
        if (dragging) {
            dragX = px;
            dragY = py;
            GuiEngine::requestFrame();
            // During a drag no widget is told of the motion and the hovered one does not change.
            return;
        }
        // The holder gets the motion wherever the pointer is, and hovering stands still until the
        // release.
        if (capture) {
            deliverAt(capture, event, px, py);
            break;
        }
        HitInfo hit;
        if (hitTestLocal(px, py, hit)) {
            setHovered(hit.object, px, py);
            deliverAt(hit.object, event, px, py);
        } else {
            setHovered(nullptr, px, py);
        }
        break;
    }
    case SDL_MOUSEWHEEL: {
        GuiObject* target = nullptr;
        HitInfo hit;
        // The child under the pointer names the widget inside it that wants the wheel; when it
        // names none, the focused child gets the event.
        if (hitTestLocal(px, py, hit)) target = hit.object->wheelTargetAt(px, py);
        if (!target) target = focus;
        if (target) deliver(target, event);
        break;
    }
    case SDL_KEYDOWN: {
        SDL_Keycode key = e.key.keysym.sym;
        if (dragging && key == SDLK_ESCAPE) {
            // The pressed child still waits for its release, so it gets a made-up one at the
            // drag's position. finishDrag is not called, so no drop is reported.
            if (GuiObject* held = capture) {
                capture = nullptr;
                SDL_Event up{};
                up.type = SDL_MOUSEBUTTONUP;
                up.button.windowID = e.key.windowID;
                up.button.button = SDL_BUTTON_LEFT;
                up.button.state = SDL_RELEASED;
                up.button.x = dragX;
                up.button.y = dragY;
                GuiEvent release;
                release.windowId = event.windowId;
                release.sdl = &up;
                held->handleEvent(release);
            }
            cancelDrag();
            return;
        }
        bool shiftF10 = key == SDLK_F10 && (e.key.keysym.mod & KMOD_SHIFT);
        // A menu asked for by key has no pointer position, so it is placed 8 pixels inside the
        // focused child's corner, or the window's when nothing has the focus.
        if (key == SDLK_APPLICATION || key == SDLK_MENU || shiftF10) {
            if (focus)
                requestContextMenu(focus->x + 8, focus->y + 8, focus);
            else
                requestContextMenu(x + 8, y + 8, this);
            break;
        }
        if (focus) deliver(focus, event);
        break;
    }
    case SDL_WINDOWEVENT: {
        // Popups and the hover look would otherwise stay on screen while another window is in use.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            closeAllPopups(true);
            setHovered(nullptr, 0, 0);
        }
        // A copy, because a handler may add or remove children while the loop is running.
        std::vector<GuiObject*> list = children;
        for (GuiObject* child : list) child->handleEvent(event);
        break;
    }
    // SDL frames a drop with a begin and a complete event and sends one event per item between
    // them. They are collected here, so three files become one command with 3 as its data.
    case SDL_DROPBEGIN:
        dropInProgress = true;
        droppedFiles.clear();
        droppedText.clear();
        return;
    case SDL_DROPFILE:
    case SDL_DROPTEXT: {
        // An item outside such a frame is a drop of its own: old contents are cleared and it is
        // delivered at once, at the last known pointer position.
        if (!dropInProgress) {
            droppedFiles.clear();
            droppedText.clear();
        }
        if (e.drop.file) {
            if (e.type == SDL_DROPFILE)
                droppedFiles.emplace_back(e.drop.file);
            else
                droppedText += e.drop.file;
        }
        if (dropInProgress) return;
        deliverDrop(mouseX, mouseY);
        break;
    }
    case SDL_DROPCOMPLETE: {
        // The last motion event may be out of date, as the pointer was busy in another program.
        // With the pointer at 500, 300 on the screen and the window at 400, 200, the drop lands at
        // 100, 100. The old position stays when that point is outside the window or SDL reports no
        // window under the mouse.
        int dx = mouseX, dy = mouseY;
        if (owner && owner->window) {
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(owner->window, &wx, &wy);
            int lx = gx - wx, ly = gy - wy;
            if (lx >= 0 && ly >= 0 && lx < w && ly < h && SDL_GetMouseFocus()) {
                dx = lx;
                dy = ly;
            }
        }
        deliverDrop(dx, dy);
        break;
    }
    default:
        // Everything else, such as text input and key releases, belongs to the focused child and
        // is dropped when there is none.
        if (focus) deliver(focus, event);
        break;
    }
    processDestroyQueue();
}

// ---- dialogs

void GuiDialog::close(int result) {
    // Only the dialog that is modal right now can be closed; for any other the call does nothing
    // and sends no command.
    if (!engine || engine->modal != this) return;
    // Comes before the command, so the handler already finds this dialog's modal state ended. The
    // result travels as the command's value.
    engine->endModal(this);
    dispatchCommand(DialogClosedCommand, result, 0, this);
}
