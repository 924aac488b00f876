// Keyboard and mouse: the key table, text input, clicks by count, drag
// selection with auto-scroll, links and objects armed on press and fired on
// release, drags out, the scroll bar, the wheel, tooltips and cursors.
#include "editor/rich_text_editor.h"

#include <algorithm>
#include <cstdlib>

#include "gui/window.h"

namespace {

// Turns SDL keyboard, text and mouse events into caret moves, edits, link and object activation,
// and scrolling. handleEvent first brings a dirty layout up to date, because the handlers look up
// blocks and lines in it, and then dispatches by event type. A left press decides what the
// following motion and release mean: it arms a link or object, starts a scroll-bar drag, or begins
// a selection by character, word or block, and leaves that decision in shared flags that
// mouseMotion and mouseUp read. eraseKey and the Enter key change the text inside edit and set
// caret and anchor there.
bool PosBefore(RtPos a, RtPos b) { return a.block < b.block || (a.block == b.block && a.offset < b.offset); }

}  // namespace

// A selection wins over both flags: it is erased as a whole, whichever key was pressed and whether
// or not Ctrl was held. Without one, word picks a range up to the next or previous word boundary.
void RichTextEditor::eraseKey(bool forward, bool word) {
    edit(RtHistory::Deleting, [&] {
        RtPos start, end;
        selectionRange(start, end);
        RtPos p;
        if (!(start == end)) {
            p = doc.erase(start, end);
        } else if (word) {
            const RtBlock& block = doc.block(caret.block);
            RtPos other;
            if (forward) {
                // Word boundaries exist only inside a text block. At the block's edge, or in an
                // atomic block, the range reaches to the neighbouring caret position instead, so
                // Ctrl+Delete at the end of a paragraph can still join it with what follows.
                if (caret.offset < block.length() && !block.isAtomic())
                    other = RtPos{caret.block, RtNextWord(block.plain(), caret.offset)};
                else
                    other = doc.next(caret);
            } else {
                if (caret.offset > 0 && !block.isAtomic())
                    other = RtPos{caret.block, RtPrevWord(block.plain(), caret.offset)};
                else
                    other = doc.prev(caret);
            }
            // The other end lies before the caret for Backspace and after it for Delete, so the
            // two are put in document order before erasing.
            p = PosBefore(other, caret) ? doc.erase(other, caret) : doc.erase(caret, other);
        } else {
            p = forward ? doc.deleteForward(caret) : doc.backspace(caret);
        }
        anchor = caret = p;
    });
}

// Returns true when the key was consumed. Alt combinations are refused up front, so none of the
// shortcuts below fires with Alt held, even together with Ctrl.
bool RichTextEditor::handleKey(const SDL_Keysym& key) {
    Uint16 mod = key.mod;
    if ((mod & KMOD_ALT) != 0) return false;
    bool ctrl = (mod & KMOD_CTRL) != 0, shift = (mod & KMOD_SHIFT) != 0;
    RtPos start, end;
    selectionRange(start, end);
    bool hasSelection = !(start == end);
    // The clamp covers a caret past the last block. It needs a document of at least one block,
    // since size() - 1 would wrap around on zero.
    const RtBlock& block = doc.block(std::min(caret.block, doc.blocks.size() - 1));

    switch (key.sym) {
    case SDLK_TAB:
        // Tab changes the nesting inside a list or over a selection spanning several blocks. In a
        // code block it types a tab character, and anywhere else it is left unconsumed.
        if (!block.listLevels.empty() || (hasSelection && start.block != end.block)) {
            indent(shift ? -1 : +1);
            return true;
        }
        if (block.kind == RtBlock::Code && !shift) {
            insertTyped("\t");
            return true;
        }
        return false;
    case SDLK_BACKSPACE:
        eraseKey(false, ctrl);
        return true;
    case SDLK_DELETE:
        if (shift && hasSelection) {
            cut();
            return true;
        }
        eraseKey(true, ctrl);
        return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        // The typing style is read before the edit, because erasing the selection can remove the
        // text it is derived from.
        RtStyle style = typingStyle();
        edit(RtHistory::Other, [&] {
            RtPos s, e;
            selectionRange(s, e);
            RtPos p = doc.erase(s, e);
            int kind = doc.block(p.block).kind;
            // Shift+Enter keeps the block and inserts a line break, but only in paragraphs and
            // headings. Other kinds go through splitBlock with or without Shift.
            if (shift && (kind == RtBlock::Paragraph || kind == RtBlock::Heading))
                caret = doc.insertText(p, "\n", style);
            else
                caret = doc.splitBlock(p);
            anchor = caret;
        });
        return true;
    }
    case SDLK_INSERT:
        if (ctrl)
            copy();
        else if (shift)
            paste(false);
        return true;
    case SDLK_HOME:
    case SDLK_END: {
        // Horizontal moves and clicks reset goalX to -1, while Up, Down and the page keys leave it
        // alone, so it survives a series of vertical moves.
        goalX = -1;
        bool home = key.sym == SDLK_HOME;
        if (ctrl) {
            moveTo(home ? RtPos{0, 0} : doc.end(), shift);
            return true;
        }
        // A pending block has no lines yet, so the caret's block must be laid out before its lines
        // are searched.
        layOutThroughBlock(caret.block);
        if (block.isAtomic()) {
            moveTo(RtPos{caret.block, home ? size_t(0) : size_t(1)}, shift);
            return true;
        }
        const BlockLayout& bl = layouts[caret.block];
        size_t line = lineIndex(bl, caret.offset);
        if (bl.lines.empty()) return true;
        // Home and End work on the visual line, not the block: in a wrapped paragraph they stop at
        // the wrap.
        moveTo(RtPos{caret.block, home ? bl.lines[line].start : lineEnd(caret.block, line)}, shift);
        return true;
    }
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN: {
        TTF_Font* body = EditorFont(0, false, false, 15);
        int skip = body != nullptr ? TTF_FontLineSkip(body) : 0;
        // One line less than a page, so a line of context stays visible: with h = 400 and a skip
        // of 18 this gives 400 / 20 - 1 = 19 lines. The maximum keeps a tiny view moving, and the
        // added 2 avoids a division by zero when there is no font.
        int n = std::max(1, h / (skip + 2) - 1);
        moveVertical(key.sym == SDLK_PAGEUP ? -n : n, shift);
        return true;
    }
    case SDLK_UP:
        moveVertical(-1, shift);
        return true;
    case SDLK_DOWN:
        moveVertical(+1, shift);
        return true;
    case SDLK_LEFT:
    case SDLK_RIGHT: {
        goalX = -1;
        bool right = key.sym == SDLK_RIGHT;
        if (ctrl) {
            RtPos target;
            if (right)
                target = caret.offset < block.length() && !block.isAtomic()
                             ? RtPos{caret.block, RtNextWord(block.plain(), caret.offset)}
                             : doc.next(caret);
            else
                target = caret.offset > 0 && !block.isAtomic()
                             ? RtPos{caret.block, RtPrevWord(block.plain(), caret.offset)}
                             : doc.prev(caret);
            moveTo(target, shift);
            return true;
        }
        // A plain arrow collapses the selection to the side it points at and moves no further.
        if (!shift && hasSelection) {
            moveTo(right ? end : start, false);
            return true;
        }
        moveTo(right ? doc.next(caret) : doc.prev(caret), shift);
        return true;
    }
    default:
        break;
    }
    // Keys without Ctrl end here; the characters they produce arrive separately as SDL_TEXTINPUT.
    if (!ctrl) return false;
    switch (key.sym) {
    case SDLK_0:
        setParagraph();
        return true;
    case SDLK_1:
    case SDLK_2:
    case SDLK_3:
        // The digit key codes are consecutive, so SDLK_2 - SDLK_0 yields heading level 2.
        setHeading(static_cast<int>(key.sym - SDLK_0));
        return true;
    case SDLK_a:
        selectAll();
        return true;
    case SDLK_b:
        toggleFlag(RtDocument::Bold);
        return true;
    case SDLK_i:
        toggleFlag(RtDocument::Italic);
        return true;
    case SDLK_u:
        toggleFlag(RtDocument::Underline);
        return true;
    case SDLK_c:
        copy();
        return true;
    case SDLK_x:
        cut();
        return true;
    case SDLK_v:
        paste(shift);
        return true;
    case SDLK_z:
        if (shift)
            redo();
        else
            undo();
        return true;
    case SDLK_y:
        redo();
        return true;
    default:
        return false;
    }
}

void RichTextEditor::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || event.sdl == nullptr) return;
    if (layoutDirty) layOutShown();
    SDL_Event& e = *event.sdl;
    switch (e.type) {
    case SDL_KEYDOWN:
        if (!focused) break;
        lastInputTicks = SDL_GetTicks();
        handleKey(e.key.keysym);
        break;
    case SDL_TEXTINPUT:
        if (focused && !readOnly) insertTyped(e.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
        mouseDown(e.button);
        break;
    case SDL_MOUSEBUTTONUP:
        mouseUp(e.button);
        break;
    case SDL_MOUSEMOTION:
        mouseMotion(e.motion);
        break;
    case SDL_MOUSEWHEEL:
        // SDL reports wheel movement away from the user as positive, which must reduce scrollY.
        // One notch is 48 pixels.
        scrollY -= 48 * e.wheel.y;
        clampScroll();
        invalidate();
        break;
    default:
        break;
    }
}

void RichTextEditor::mouseDown(const SDL_MouseButtonEvent& button) {
    int mx = button.x, my = button.y;
    if (window != nullptr) window->setFocus(this);
    // The scroll bar is tested before the text, so a press on it neither moves the caret nor arms
    // a link beneath it.
    if (button.button == SDL_BUTTON_LEFT && scrollBar.visible) {
        if (scrollBar.hitTestThumb(mx, my)) {
            scrollDragging = true;
            scrollBar.beginDrag(my);
            return;
        }
        if (scrollBar.hitTestTrack(mx, my)) {
            // A page step keeps 40 pixels of overlap: a view 300 high moves by 260. It never falls
            // below 20 in a very low view.
            scrollY = scrollBar.pageClick(my, scrollY, std::max(h - 40, 20));
            clampScroll();
            updateScrollBar();
            invalidate();
            return;
        }
    }
    // Window coordinates become content coordinates: minus the 14 pixel left margin, plus the
    // scroll offset. With y = 100, my = 150 and scrollY = 300, cy is 350.
    int cx = mx - x - 14, cy = my - y + scrollY;
    // Blocks down to this point need real lines before the hit test, since pending ones have only
    // an estimated height.
    layOutThroughY(cy);
    RtPos hit = hitTest(cx, cy);
    if (button.button == SDL_BUTTON_RIGHT) {
        RtPos start, end;
        selectionRange(start, end);
        RtPos c = doc.clamp(hit);
        // A right click within the selection, both ends included, leaves it untouched so that it
        // can still be acted on. Elsewhere the caret moves to the click.
        if (!(start == end) && !PosBefore(c, start) && !PosBefore(end, c)) return;
        moveTo(hit, false);
        return;
    }
    if (button.button != SDL_BUTTON_LEFT) return;
    bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
    bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
    dragObject.clear();
    const Frag* piece = fragAt(cx, cy);
    // This only arms the drag. mouseMotion starts it once the pointer has moved far enough, so a
    // press can still become an open or a selection.
    if (onObjectDrag && piece != nullptr && !piece->object.empty()) {
        dragObject = piece->object;
        dragStartX = mx;
        dragStartY = my;
    }
    // An armed link returns before the caret is touched, so following a link does not disturb the
    // selection. The callback runs in mouseUp from the copy kept here.
    if ((ctrl || clickActivates) && doc.isLinkAt(hit) && onLinkActivated) {
        linkPressed = true;
        pressedLink = *doc.linkAt(hit);
        return;
    }
    if (piece != nullptr && !piece->object.empty() && onObjectOpen && (ctrl || clickActivates || button.clicks > 1)) {
        objectPressed = true;
        pressedObject = piece->object;
        return;
    }
    goalX = -1;
    RtPos c = doc.clamp(hit);
    const RtBlock& block = doc.block(c.block);
    // clickStart and clickEnd hold the unit first clicked, a word or a block. mouseMotion extends
    // from them, so that unit stays selected whichever way the drag goes.
    if (button.clicks >= 3) {
        clickMode = 3;
        clickStart = RtPos{c.block, 0};
        clickEnd = RtPos{c.block, block.length()};
        anchor = clickStart;
        caret = clickEnd;
    } else if (button.clicks == 2 && !block.isAtomic()) {
        clickMode = 2;
        size_t ws = 0, we = 0;
        RtWordAt(block.plain(), c.offset, ws, we);
        clickStart = RtPos{c.block, ws};
        clickEnd = RtPos{c.block, we};
        anchor = clickStart;
        caret = clickEnd;
    } else {
        clickMode = 1;
        // A click on the object itself selects the block as one unit, offsets 0 to 1. A click
        // beside it, or with Shift, places or extends the caret as usual.
        if (block.kind == RtBlock::Object && piece != nullptr && !shift) {
            anchor = RtPos{c.block, 0};
            caret = RtPos{c.block, 1};
        } else {
            moveTo(hit, shift);
        }
    }
    history.lastKind = RtHistory::Other;
    hasPendingStyle = false;
    selecting = true;
    resetCaretBlink();
    invalidate();
}

void RichTextEditor::mouseUp(const SDL_MouseButtonEvent& button) {
    selecting = false;
    dragObject.clear();
    if (linkPressed && button.button == SDL_BUTTON_LEFT) {
        linkPressed = false;
        // The flag is cleared and the link copied before the callback runs, so whatever the
        // callback does to this state cannot repeat the activation or change its argument
        // mid-call.
        RtStyle link = pressedLink;
        if (onLinkActivated) onLinkActivated(link);
        return;
    }
    if (!linkPressed && objectPressed && button.button == SDL_BUTTON_LEFT) {
        objectPressed = false;
        std::string object = pressedObject;
        if (onObjectOpen) onObjectOpen(object);
        return;
    }
    if (scrollDragging) {
        scrollDragging = false;
        scrollBar.dragging = false;
    }
}

void RichTextEditor::mouseMotion(const SDL_MouseMotionEvent& motion) {
    int mx = motion.x, my = motion.y;
    bool left = (motion.state & SDL_BUTTON_LMASK) != 0;
    if (scrollDragging) {
        scrollY = scrollBar.dragTo(my, contentHeight, h, -1);
        clampScroll();
        updateScrollBar();
        invalidate();
        return;
    }
    if (!dragObject.empty() && left) {
        // Up to 5 pixels on either axis still count as a click; 6 on one axis start the drag.
        // Starting it also disarms the link, object and selection, so the release that follows
        // fires nothing.
        if (std::abs(mx - dragStartX) > 5 || std::abs(my - dragStartY) > 5) {
            std::string object = std::move(dragObject);
            dragObject.clear();
            objectPressed = false;
            selecting = false;
            linkPressed = false;
            if (onObjectDrag) onObjectDrag(object);
            return;
        }
    }
    if (selecting && left) {
        // Auto-scroll advances 20 pixels for a motion event outside the view, so it depends on the
        // pointer moving. Clamping comes before the hit test, which must use the final offset.
        if (my < y)
            scrollY -= 20;
        else if (my > y + h)
            scrollY += 20;
        clampScroll();
        layOutThroughY(my - y + scrollY);
        RtPos hit = doc.clamp(hitTest(mx - x - 14, my - y + scrollY));
        const RtBlock& block = doc.block(hit.block);
        if (clickMode == 2 && !block.isAtomic()) {
            size_t ws = 0, we = 0;
            RtWordAt(block.plain(), hit.offset, ws, we);
            // Dragging backwards moves the anchor to the far end of the first word. With word 10
            // to 15 clicked and the pointer at offset 4 in a word 3 to 7, anchor becomes 15 and
            // caret 3.
            if (PosBefore(hit, clickStart)) {
                anchor = clickEnd;
                caret = RtPos{hit.block, ws};
            } else {
                anchor = clickStart;
                caret = RtPos{hit.block, std::max(hit.offset, we)};
            }
        } else if (clickMode == 3) {
            if (hit.block < clickStart.block) {
                caret = RtPos{hit.block, 0};
                anchor = clickEnd;
            } else {
                anchor = clickStart;
                caret = RtPos{hit.block, block.length()};
            }
        } else {
            caret = hit;
        }
        resetCaretBlink();
        invalidate();
        return;
    }
    // Hovering.
    std::string tip;
    SDL_Cursor* cursor = ibeamCursor;
    bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
    if (scrollBar.visible && mx >= x + w - 14) {
        cursor = SDL_GetDefaultCursor();
    } else {
        int cx = mx - x - 14, cy = my - y + scrollY;
        const RtStyle* link = doc.linkAt(doc.clamp(hitTest(cx, cy)));
        const Frag* piece = fragAt(cx, cy);
        // An object's tooltip takes precedence over a link at the same place, and objects without
        // an open handler get none.
        if (piece != nullptr && !piece->object.empty() && onObjectOpen) {
            tip = piece->text + (clickActivates ? " (Klick öffnet)" : " (Doppelklick öffnet)");
            cursor = clickActivates || ctrl ? handCursor : SDL_GetDefaultCursor();
        } else if (link != nullptr) {
            bool documentLink = link->url.empty();
            std::string label = documentLink ? "Dokumentenlink" : link->url;
            const char* suffix = !clickActivates ? " (Strg+Klick öffnet)"
                                 : documentLink  ? " (Klick zeigt es)"
                                                 : " (Klick öffnet)";
            tip = label + suffix;
            cursor = clickActivates || ctrl ? handCursor : ibeamCursor;
        }
    }
    if (tip != tooltip) tooltip = tip;
    if (cursor != nullptr) SDL_SetCursor(cursor);
}
