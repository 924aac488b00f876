// The text control towards the user: keyboard, clipboard, mouse and wheel,
// caret focus tracking and blinking, and drawing.
#include "controls/text_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "gui/clipboard.h"
#include "gui/engine.h"
#include "gui/retire.h"
#include "gui/window.h"

namespace {

bool HasCtrl(Uint16 mod) { return (mod & (KMOD_LCTRL | KMOD_RCTRL)) != 0; }
bool HasShift(Uint16 mod) { return (mod & KMOD_SHIFT) != 0; }

// Leaves the renderer's draw colour changed, so code that draws afterwards must set its own, as
// the selection and border code does.
void FillRect(SDL_Renderer* renderer, SDL_Color c, int x, int y, int w, int h) {
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    SDL_Rect r{x, y, w, h};
    SDL_RenderFillRect(renderer, &r);
}

// Glyph textures per renderer, face, size, character and colour. Drawing a
// view of text made a texture per glyph on every redraw; these are made once
// and dropped with their renderer.
struct GlyphTextureKey {
    FT_Face face;
    int size;
    unsigned long codepoint;
    // Red, green and blue packed into the low 24 bits. Alpha is left out because the texture's
    // pixels take their alpha from the glyph's coverage and not from the colour.
    Uint32 colour;
    bool operator==(const GlyphTextureKey& o) const {
        return face == o.face && size == o.size && codepoint == o.codepoint && colour == o.colour;
    }
};
// Mixes the same four fields that operator== compares, so equal keys hash alike. The
// multiplication binds before the xor, which makes the result depend on the order of the fields. A
// field added to the key belongs in both places.
struct GlyphTextureHash {
    size_t operator()(const GlyphTextureKey& k) const {
        size_t h = std::hash<const void*>()(k.face);
        h = h * 1000003u ^ static_cast<size_t>(k.size);
        h = h * 1000003u ^ static_cast<size_t>(k.codepoint);
        return h * 1000003u ^ static_cast<size_t>(k.colour);
    }
};
using GlyphTextures = std::unordered_map<GlyphTextureKey, SDL_Texture*, GlyphTextureHash>;
// A limit per renderer, not for the whole program. It is tested before a lookup, so a map that
// reaches 8192 textures is emptied at the next glyph drawn and does not grow past that number.
constexpr size_t MaxGlyphTextures = 8192;

std::unordered_map<SDL_Renderer*, GlyphTextures>& GlyphTextureCache() {
    static std::unordered_map<SDL_Renderer*, GlyphTextures> cache;
    return cache;
}

// The release hook. SDL textures belong to one renderer, and a later renderer may be created at
// the same address. Erasing the entry keeps that one from finding dead pointers. A renderer that
// drew no text has no entry and is passed over.
void ReleaseGlyphTextures(SDL_Renderer* renderer) {
    auto& cache = GlyphTextureCache();
    auto it = cache.find(renderer);
    if (it == cache.end()) return;
    for (auto& entry : it->second) SDL_DestroyTexture(entry.second);
    cache.erase(it);
}

// The hook is registered once for the program, not once per renderer, because it is told which
// renderer goes. Indexing the cache below creates an empty map the first time a renderer is seen.
GlyphTextures& GlyphTexturesFor(SDL_Renderer* renderer) {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        GuiAddRendererReleaseHook(&ReleaseGlyphTextures);
    }
    GlyphTextures& textures = GlyphTextureCache()[renderer];
    if (textures.size() >= MaxGlyphTextures) {
        // The frame being built may still use them.
        for (auto& entry : textures) GuiRetireTexture(renderer, entry.second);
        textures.clear();
    }
    return textures;
}

}  // namespace

// Restarts the steady second that update and render measure from lastActivityTicks, so the caret
// stays solid while the user works. It asks for no redraw itself; the handlers call invalidate.
void GuiTextCtrl::refreshBlink() {
    lastActivityTicks = tickSource();
    caretVisible = true;
}

// The cursor counts characters while the text is stored in bytes, so both are converted: inserting
// "ä" adds two bytes but moves the cursor by one. The glyphs describe the old text until the
// layout call at the end. A selection is not looked at here, so callers that replace one delete it
// first.
void GuiTextCtrl::insertAtCursor(const std::string& s) {
    spliceText(utf8_char_index_to_byte_offset(text, cursor), 0, s);
    cursor += utf8_char_count(s);
    updateCharPositions_FT(face, text);
}

// selStart is the fixed end of the selection and selEnd follows the caret. With the caret at 5 and
// no selection, two steps left with Shift give 5:4 and then 5:3, so selStart may be the larger one
// and readers must take the minimum and maximum.
void GuiTextCtrl::extendOrMove(size_t target, bool extend) {
    if (extend) {
        // The anchor has to be read from the cursor before the next line moves it.
        if (selStart == -1 || selEnd == -1) selStart = static_cast<int>(cursor);
        cursor = target;
        selEnd = static_cast<int>(cursor);
        setSelectionBytes();
    } else {
        cursor = target;
        resetSelection();
    }
}

// Finds the glyph on a given line whose left edge is closest to cx, both in unscrolled
// coordinates. Baselines less than 2 px apart count as one line, and of two equally near glyphs
// the earlier wins. The result is -1 if no line lies there, as above the first or below the last.
int GuiTextCtrl::nearestOnBaseline(int baseline, int cx) const {
    int best = -1, bestDistance = 0;
    for (size_t k = 0; k < glyphs.size(); ++k) {
        if (std::abs(glyphs[k].baseline - baseline) >= 2) continue;
        const int distance = std::abs(glyphs[k].x - cx);
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(k);
            bestDistance = distance;
        }
    }
    return best;
}

// Takes a snapshot, lets one handler work and compares the text afterwards. Recording an undo
// state and calling onChange therefore happen here in one place, and the key and mouse handlers
// need not report their edits. An event that leaves the text equal, such as typing an "a" over a
// selected "a", records nothing.
void GuiTextCtrl::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    UndoState before = captureUndoState();
    EditKind kind = EditKind::Other;
    // The kind goes to recordUndo with the snapshot. Return, Tab, cut and paste keep Other, while
    // typing over a selection still counts as Typing.
    if (e.type == SDL_TEXTINPUT) kind = EditKind::Typing;
    if (e.type == SDL_KEYDOWN && !HasCtrl(e.key.keysym.mod) &&
        (e.key.keysym.sym == SDLK_BACKSPACE || e.key.keysym.sym == SDLK_DELETE))
        kind = EditKind::Deleting;
    const int undoRedoBefore = undoRedoCount;

    switch (e.type) {
    case SDL_TEXTINPUT:
        // A text event carries no modifiers, so the keyboard state is asked. Without this test a
        // Ctrl shortcut that also produces text would insert it.
        if (!readOnly && focused && !HasCtrl(SDL_GetModState())) {
            deleteSelectionIfAny();
            insertAtCursor(e.text.text);
            ensureCursorVisible();
            resetSelection();
        }
        break;
    case SDL_KEYDOWN:
        if (!focused) break;
        if (HasCtrl(e.key.keysym.mod))
            handleCtrlKey(e.key);
        else
            handleKey(e.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
        handleMouseDown(e.button);
        break;
    case SDL_MOUSEBUTTONUP:
        handleMouseUp(e.button);
        break;
    case SDL_MOUSEMOTION:
        handleMotion(e.motion);
        break;
    case SDL_MOUSEWHEEL:
        handleWheel(e.wheel);
        break;
    default:
        break;
    }

    // An undo or redo changes the text too, but also undoRedoCount. Without the first test,
    // stepping back would be recorded as a new edit.
    if (undoRedoCount == undoRedoBefore && text != before.text) {
        recordUndo(before, kind);
        if (onChange) onChange();
    }
    // The snapshot is a full copy of the text. It goes through wipe last, because recordUndo still
    // reads it.
    wipe(before.text);
}

// Keys without Ctrl. The editing keys test readOnly themselves, while the movement keys work in a
// read-only field as well. Moves go through extendOrMove, so Shift extends the selection and its
// absence drops it.
void GuiTextCtrl::handleKey(const SDL_KeyboardEvent& key) {
    invalidate();
    const bool shift = HasShift(key.keysym.mod);
    // The length before the key acts. The branches below use it where no edit has come before, so
    // it still matches the text there.
    const size_t count = charCount_;
    const int lh = lineHeight();
    switch (key.keysym.sym) {
    case SDLK_RETURN:
        if (multiLine && !readOnly) {
            deleteSelectionIfAny();
            insertAtCursor("\n");
            ensureCursorVisible();
        }
        break;
    case SDLK_BACKSPACE:
        // The order of the tests matters: a read-only field must not reach the deletion. A deleted
        // selection uses up the key, so the character before it stays.
        if (readOnly || deleteSelectionIfAny()) break;
        if (cursor > 0) {
            // Turns one character into its byte range. In "a€" with the caret at 2 the range runs
            // from byte 1 to byte 4, and the three bytes of the euro sign go together.
            const size_t from = utf8_char_index_to_byte_offset(text, cursor - 1);
            const size_t to = utf8_char_index_to_byte_offset(text, cursor);
            spliceText(from, to - from, {});
            --cursor;
            // The glyphs must match the shortened text and the moved cursor before the caret is
            // scrolled into view.
            updateCharPositions_FT(face, text);
            ensureCursorVisible();
            resetSelection();
        }
        break;
    case SDLK_DELETE:
        if (readOnly) break;
        if (deleteSelectionIfAny()) {
            ensureCursorVisible();
        } else if (cursor < count) {
            // The cursor keeps its index, since the characters behind the removed one move up to
            // it.
            const size_t from = utf8_char_index_to_byte_offset(text, cursor);
            const size_t to = utf8_char_index_to_byte_offset(text, cursor + 1);
            spliceText(from, to - from, {});
            updateCharPositions_FT(face, text);
            resetSelection();
            ensureCursorVisible();
        }
        break;
    case SDLK_TAB:
        if (readOnly) break;
        deleteSelectionIfAny();
        insertAtCursor("\t");
        resetSelection();
        ensureCursorVisible();
        break;
    case SDLK_LEFT:
        if (shift) {
            extendOrMove(cursor > 0 ? cursor - 1 : 0, true);
        } else {
            // Without Shift the caret moves one character from where it stands and the selection
            // is dropped; it does not jump to the selection's edge.
            if (cursor > 0) --cursor;
            resetSelection();
        }
        ensureCursorVisible();
        break;
    case SDLK_RIGHT:
        if (cursor < count) {
            extendOrMove(cursor + 1, shift);
            ensureCursorVisible();
        }
        break;
    case SDLK_HOME:
    case SDLK_END:
        if (!glyphs.empty()) {
            // After the last character the cursor equals glyphs.size() and has no glyph of its
            // own, so the last glyph gives the line. Home and End work by baseline, which makes a
            // wrapped row count as a line of its own.
            const int baseline = glyphs[std::min(cursor, glyphs.size() - 1)].baseline;
            size_t target = key.keysym.sym == SDLK_HOME ? 0 : count;
            if (key.keysym.sym == SDLK_HOME) {
                for (size_t k = 0; k < glyphs.size(); ++k)
                    if (std::abs(glyphs[k].baseline - baseline) < 2) {
                        target = k;
                        break;
                    }
            } else {
                // Walks backwards to the last glyph of the line. caretAtLineEnd then chooses the
                // caret index for that glyph.
                for (size_t k = glyphs.size(); k-- > 0;)
                    if (std::abs(glyphs[k].baseline - baseline) < 2) {
                        target = std::min<size_t>(caretAtLineEnd(static_cast<int>(k)), count);
                        break;
                    }
            }
            extendOrMove(target, shift);
            ensureCursorVisible();
        }
        break;
    case SDLK_UP:
    case SDLK_DOWN:
        if (!glyphs.empty()) {
            const bool down = key.keysym.sym == SDLK_DOWN;
            int cx = 0, cb = 0;
            caretPoint(true, cx, cb);
            // One line height up or down from the caret's baseline. On the first or last line
            // nothing is found and the caret stays.
            const int found = nearestOnBaseline(down ? cb + lh : cb - lh, cx);
            if (found >= 0) {
                extendOrMove(static_cast<size_t>(found), shift);
                refreshBlink();
            }
            // The baseline is read again because the cursor may have moved. Scrolling starts one
            // line early, within 19 px of the edge: with y 10, h 200, a line height of 20, a line
            // top at 180 and no scrolling, the line's foot at 200 passes the limit of 191 and the
            // view moves on by 20.
            const int lineTop = glyphs[std::min(cursor, glyphs.size() - 1)].baseline - ascender();
            if (down && lineTop + lh - scrollY >= y + h - 19)
                scrollY = snapScrollY(std::min(scrollY + lh, keyScrollLimit()), lh);
            else if (!down && lineTop - scrollY <= y + 19)
                scrollY = snapScrollY(std::max(0, scrollY - lh), lh);
            ensureCursorVisible();
        }
        break;
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
        // The line height divides below, and keyScrollLimit reads the last glyph, so neither may
        // be missing.
        if (!glyphs.empty() && lh >= 1) {
            const bool down = key.keysym.sym == SDLK_PAGEDOWN;
            // Whole lines per page with 40 px held back: a control 240 px high with lines of 20 px
            // moves by 10. A low control still moves by one line.
            const int n = h > 40 ? std::max(1, (h - 40) / lh) : 1;
            int cx = 0, cb = 0;
            caretPoint(true, cx, cb);
            const int found = nearestOnBaseline(down ? cb + n * lh : cb - n * lh, cx);
            // A page that reaches past the text goes to its very start or end. The view then
            // scrolls by the same number of lines as the caret, held between 0 and the limit.
            extendOrMove(found >= 0 ? static_cast<size_t>(found) : (down ? count : 0), shift);
            scrollY = snapScrollY(std::clamp(scrollY + (down ? n * lh : -n * lh), 0, keyScrollLimit()), lh);
            ensureCursorVisible();
            refreshBlink();
        }
        break;
    case SDLK_SCROLLLOCK:
        SDL_GetMouseState(nullptr, nullptr);
        break;
    default:
        break;
    }
    refreshBlink();
}

// Keys with Ctrl. Copying and selecting work in a read-only field, while cut and paste leave at
// once. The arrow keys here scroll the view and leave the caret and selection alone.
void GuiTextCtrl::handleCtrlKey(const SDL_KeyboardEvent& key) {
    invalidate();
    const int lh = lineHeight();
    switch (key.keysym.sym) {
    case SDLK_a:
        selectAll();
        break;
    case SDLK_c: {
        std::string selected = getSelectedText();
        // With nothing selected the clipboard keeps what it had.
        if (!selected.empty()) SDL_SetClipboardText(selected.c_str());
        break;
    }
    case SDLK_x: {
        if (readOnly) break;
        std::string selected = getSelectedText();
        if (!selected.empty()) {
            SDL_SetClipboardText(selected.c_str());
            deleteSelectionIfAny();
        }
        break;
    }
    case SDLK_v: {
        if (readOnly) break;
        // A large text arrives in pieces, which SDL's own read drops; one
        // that does not come leaves the field as it was.
        std::string pasted;
        GuiClipboard::TextRead read = GuiClipboard::getText(pasted);
        if (read != GuiClipboard::TextRead::Text)
            SDL_Log("Nicht eingefügt: %s", read == GuiClipboard::TextRead::TooLarge
                                               ? "Text in der Zwischenablage zu groß"
                                               : "Text der Zwischenablage nicht geliefert");
        if (!pasted.empty()) {
            deleteSelectionIfAny();
            // A single-line field holds no line breaks. Both bytes are replaced one for one, so a
            // CR LF pair becomes two spaces. Working on bytes cannot damage a character, since
            // UTF-8 uses no byte below 0x80 inside a longer sequence.
            if (!multiLine) {
                std::replace(pasted.begin(), pasted.end(), '\n', ' ');
                std::replace(pasted.begin(), pasted.end(), '\r', ' ');
            }
            insertAtCursor(pasted);
            resetSelection();
        }
        break;
    }
    case SDLK_z:
        if (HasShift(key.keysym.mod))
            redo();
        else
            undo();
        break;
    case SDLK_y:
        redo();
        break;
    case SDLK_HOME:
        ensureCursorVisible();
        break;
    case SDLK_END:
        scrollX = scrollY = 0;
        updateScrollbarsLayout();
        break;
    case SDLK_LEFT:
        scrollX = std::max(0, scrollX - 1);
        updateScrollbarsLayout();
        break;
    case SDLK_RIGHT:
        scrollX += 1;
        updateScrollbarsLayout();
        break;
    case SDLK_UP:
        if (lh >= 1) {
            scrollY = snapScrollY(std::max(0, scrollY - lh), lh);
            updateScrollbarsLayout();
        }
        break;
    case SDLK_DOWN:
        // keyScrollLimit reads the last glyph, so an empty text must not get there.
        if (!glyphs.empty()) {
            scrollY = snapScrollY(std::min(scrollY + lh, keyScrollLimit()), lh);
            updateScrollbarsLayout();
        }
        break;
    default:
        break;
    }
}

// A press takes the focus first, even one that lands on a scroll bar. It then goes to a bar,
// selects a word on a double click, or sets the caret and the anchor of a possible drag.
void GuiTextCtrl::handleMouseDown(const SDL_MouseButtonEvent& button) {
    if (button.button != SDL_BUTTON_LEFT) return;
    if (window) window->setFocus(this);
    // update compares this pointer with the control to decide whether the caret is shown.
    if (window && window->engine) window->engine->focusedEditor = this;
    focused = true;
    const int mx = button.x, my = button.y;
    if (pressScrollBars(mx, my, viewWidth(w), viewHeight(h), lineHeight())) {
        // Remembered so that the release ends the bar's drag and does not set the selection's end
        // to the character under the pointer.
        scrollBarPressed = true;
        return;
    }
    const Uint32 now = tickSource();
    // Two presses at most 399 ms and 3 px apart on both axes. The unsigned difference stays right
    // when the tick counter wraps round to 0.
    const bool doubleClick = static_cast<Uint32>(now - lastClickTicks) <= 399 && std::abs(mx - lastClickX) <= 3 &&
                             std::abs(my - lastClickY) <= 3;
    lastClickTicks = now;
    lastClickX = mx;
    lastClickY = my;
    const int i = getCharIndexAtMouse(mx, my);
    if (doubleClick) {
        const auto [start, end] = getWordBounds(i);
        selStart = start;
        selEnd = end;
        // The release after a double click would otherwise move selEnd to the character under the
        // pointer and cut the word short.
        wordSelecting = true;
        cursor = std::min(static_cast<size_t>(end), charCount_);
        normalizeSelection();
    } else {
        // Start and end alike mean an empty selection, which draws nothing but gives a following
        // drag its anchor.
        selStart = selEnd = i;
        cursor = static_cast<size_t>(i);
        setSelectionBytes();
        wordSelecting = false;
    }
    refreshBlink();
    invalidate();
}

void GuiTextCtrl::handleMouseUp(const SDL_MouseButtonEvent& button) {
    if (button.button == SDL_BUTTON_LEFT) {
        endScrollDrag();
        if (scrollBarPressed) {
            scrollBarPressed = false;
            return;
        }
    }
    if (wordSelecting) {
        wordSelecting = false;
        return;
    }
    selEnd = getCharIndexAtMouse(button.x, button.y);
    normalizeSelection();
    // The cursor follows selEnd after normalizing. A negative value must not reach the cast, which
    // would turn -1 into a huge index.
    cursor = static_cast<size_t>(std::max(0, selEnd));
    invalidate();
}

void GuiTextCtrl::handleMotion(const SDL_MouseMotionEvent& motion) {
    // A bar being dragged takes the motion first, so that it does not also select text.
    if (dragVScroll(motion.y, contentHeight(), lineHeight()) || dragHScroll(motion.x, contentWidth())) return;
    if (focused && (motion.state & SDL_BUTTON_LMASK)) {
        // Scrolling comes before the hit test, so that the character is looked up in the view as
        // it now stands. The cursor itself waits for the release; until then selEnd alone follows
        // the pointer.
        autoScrollWhileSelecting(motion.x, motion.y);
        selEnd = getCharIndexAtMouse(motion.x, motion.y);
        setSelectionBytes();
        refreshBlink();
        invalidate();
    }
}

void GuiTextCtrl::handleWheel(const SDL_MouseWheelEvent& wheel) {
    if (!multiLine) return;
    wheelScroll(wheel, lineHeight());
}

// The furthest the keys scroll: the last line's foot at the foot of the whole
// control, bars or not.
int GuiTextCtrl::keyScrollLimit() const { return std::max(0, glyphs.back().baseline - descender() + 10 - h - y); }

// Works out whether the caret should show and when the next pass is needed. It does not turn the
// caret itself: it asks for a redraw, and render flips caretVisible when it sees that the time is
// up.
void GuiTextCtrl::update(unsigned int now) {
    if (!window || !window->engine) return;
    GuiEngine* engine = window->engine;
    const bool hasKeyboard = engine->windowHasFocus || SDL_GetKeyboardFocus() != nullptr;
    const bool wanted = engine->focusedEditor == static_cast<IEditable*>(this) && hasKeyboard;
    if (wanted == active) {
        // Zero means that no change is pending. Focus that came back in time clears the wait here.
        activeChangeTicks = 0;
    } else if (activeChangeTicks == 0) {
        // Focus that leaves and returns within 50 ms leaves the caret alone.
        activeChangeTicks = now == 0 ? 1 : now;
        GuiEngine::requestPassAt(activeChangeTicks + 50);
    } else if (static_cast<Uint32>(now - activeChangeTicks) < 50) {
        GuiEngine::requestPassAt(activeChangeTicks + 50);
    } else {
        active = wanted;
        activeChangeTicks = 0;
        if (active) {
            caretVisible = true;
            lastBlinkTicks = now;
            // Puts the last activity a full second back, so a newly focused field starts to blink
            // at once: the caret shows now and turns 500 ms later.
            lastActivityTicks = now - 1000;
        }
        invalidate();
    }
    if (active && !(selStart >= 0 && selEnd >= 0 && selStart != selEnd)) {
        // The caret changes nothing outside the field, which paints its
        // whole rectangle: a blink redraws the field alone.
        auto caretChanged = [this] {
            // An opaque background covers whatever lies under the field. With a translucent one
            // the ground beneath has to be drawn again too.
            if (background.a == 255)
                damage();
            else
                invalidate();
        };
        // The pass of the next blink: a blink asked for now is drawn this
        // pass, and the drawing that turns the caret asks for the one after.
        if (static_cast<Uint32>(now - lastActivityTicks) >= 1000) {
            if (static_cast<Uint32>(now - lastBlinkTicks) >= 500)
                caretChanged();
            else
                GuiEngine::requestPassAt(lastBlinkTicks + 500);
        } else {
            if (!caretVisible) caretChanged();
            // Steady for a second after the last key, then off once 500 ms
            // have passed since the last turn.
            const Uint32 steadyEnd = lastActivityTicks + 1000, turn = lastBlinkTicks + 500;
            // The later of the two times, compared by signed difference so that a wrapped tick
            // counter does no harm. With the last key at 5000 and the last turn at 4700, the
            // steady time ends at 6000 and the turn was due at 5200, so the pass comes at 6000.
            GuiEngine::requestPassAt(static_cast<Sint32>(turn - steadyEnd) > 0 ? turn : steadyEnd);
        }
    }
}

void GuiTextCtrl::renderSelection(SDL_Renderer* renderer) {
    if (glyphs.empty() || selStart < 0 || selEnd < 0 || selStart == selEnd) return;
    const int lh = lineHeight(), asc = ascender();
    const bool centred = !multiLine && centreVertically;
    int bandTop = 0, bandBottom = 0;
    if (centred) textBand(bandTop, bandBottom);
    const int from = std::max(0, std::min(selStart, selEnd));
    // The last index is inclusive and held to the glyphs present: a selection of 2:5 paints glyphs
    // 2, 3 and 4.
    const int to = std::min(std::max(selStart, selEnd), static_cast<int>(glyphs.size())) - 1;
    SDL_SetRenderDrawColor(renderer, selectionColour.r, selectionColour.g, selectionColour.b, selectionColour.a);
    for (int k = from; k <= to; ++k) {
        const CharMetrics& g = glyphs[k];
        const bool nextOnLine = k + 1 < static_cast<int>(glyphs.size()) && glyphs[k + 1].baseline == g.baseline;
        // Reaching to the next glyph's left edge leaves no gaps between the rectangles. The last
        // glyph of a line uses its own width, and a line break, which has none, still shows as 1
        // px.
        const int width = nextOnLine ? glyphs[k + 1].x - g.x : std::max(1, g.width);
        SDL_Rect r{g.x - scrollX, g.baseline - asc - 3 - scrollY, width, lh};
        if (centred) {
            // A centred single line gets one tall bar, at most 3 px from the control's edges and
            // wider if the text needs it. With y 100, h 24 and a text band of 106 to 118 it runs
            // from 103 to 121.
            const int top = std::max(y, std::min(bandTop - 1, y + 3));
            const int bottom = std::min(y + h, std::max(bandBottom + 1, y + h - 3));
            r.y = top;
            r.h = bottom - top;
        }
        SDL_RenderFillRect(renderer, &r);
    }
}

void GuiTextCtrl::renderScrollbars(SDL_Renderer* renderer) {
    drawScrollBars(renderer, vScroll.track.x, hScroll.track.y);
}

// Paints from back to front: ground, selection, glyphs, caret, then bars or border. bandTop and
// bandEnd are in unscrolled coordinates and limit the drawing to whole lines, so no line of a
// multi-line text is cut at the view's edge.
void GuiTextCtrl::render(SDL_Renderer* renderer) {
    if (!renderer) return;
    FillRect(renderer, background, x, y, w, h);
    const int viewW = viewWidth(w), viewH = viewHeight(h);
    const int lh = lineHeight(), asc = ascender();
    const int top0 = y + textPadY() - 3;
    int bandTop = top0, bandEnd = top0 + lh;
    if (multiLine && lh > 0) {
        // Rounds the top up and the foot down to line boundaries. With y 0, top0 2, lines of 20,
        // scrollY 30 and a view of 100, a is 28 and bandTop 42, while b is 108 and bandEnd 122:
        // four lines, shown from 12 to 92.
        const int a = scrollY + y - top0;
        if (a >= 0) bandTop = top0 + std::max(0, (a + lh - 1) / lh * lh);
        const int b = y + viewH + scrollY - lh - top0;
        // Integer division rounds towards zero, so a negative b needs its own form to round down:
        // -5 with lines of 20 gives -20.
        const int floored = b >= 0 ? b / lh * lh : -((-b + lh - 1) / lh) * lh;
        bandEnd = top0 + std::max(0, floored) + lh;
    }
    if (bandEnd <= bandTop || lh <= 0) {
        if (multiLine) renderScrollbars(renderer);
        return;
    }
    // Keeps text and selection off the strips of the scroll bars.
    SDL_Rect clip{x, y, viewW, viewH};
    SDL_RenderSetClipRect(renderer, &clip);
    if (focused) renderSelection(renderer);

    // Baselines never decrease along the text, so the first drawn glyph is found by bisection.
    auto lineTop = [&](const CharMetrics& g) { return g.baseline - asc - 3; };
    auto first =
        std::partition_point(glyphs.begin(), glyphs.end(), [&](const CharMetrics& g) { return lineTop(g) < bandTop; });
    const bool hasSelection = selStart >= 0 && selEnd >= 0 && selStart != selEnd;
    for (auto it = first; it != glyphs.end(); ++it) {
        const CharMetrics& g = *it;
        const int top = lineTop(g);
        if (top >= bandEnd) break;
        if (g.codepoint == '\t' || g.codepoint == '\n') continue;
        if (top + lh > bandEnd) continue;
        const int gx = g.x - scrollX;
        if (gx + g.width <= x || gx >= x + viewW || top - scrollY + lh <= y || top - scrollY >= y + viewH) continue;
        const GlyphInfo& info = glyphInfo(static_cast<unsigned long>(g.codepoint));
        // A glyph without a bitmap, such as a space, has nothing to draw.
        if (info.coverage.empty()) continue;
        const int k = static_cast<int>(it - glyphs.begin());
        const SDL_Color colour = hasSelection && isIndexSelected(k) ? selectedTextColour : SDL_Color{0, 0, 0, 255};
        // The face is the control's own, even for a glyph that came from the fallback. glyphInfo
        // has run by now for this character.
        const GlyphTextureKey key{face, cachePixelSize_, static_cast<unsigned long>(g.codepoint),
                                  (Uint32(colour.r) << 16) | (Uint32(colour.g) << 8) | colour.b};
        GlyphTextures& textures = GlyphTexturesFor(renderer);
        auto found = textures.find(key);
        SDL_Texture* texture = found == textures.end() ? nullptr : found->second;
        if (!texture) {
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, info.width, info.rows, 32, SDL_PIXELFORMAT_RGBA32);
            if (!surface) continue;
            // Each pixel has the text colour, with the coverage as its alpha, so blending smooths
            // the edges over any ground. Rows are stepped by the surface's pitch, which may be
            // more than the width times four.
            for (int r = 0; r < info.rows; ++r) {
                auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + r * surface->pitch);
                for (int c = 0; c < info.width; ++c)
                    row[c] = SDL_MapRGBA(surface->format, colour.r, colour.g, colour.b,
                                         info.coverage[static_cast<size_t>(r) * info.width + c]);
            }
            texture = SDL_CreateTextureFromSurface(renderer, surface);
            SDL_FreeSurface(surface);
            // A failed glyph is skipped for this drawing. It was not stored, so the next redraw
            // tries again.
            if (!texture) continue;
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            textures.emplace(key, texture);
        }
        // g.x is already the bitmap's left edge, so info.left is not added. The 3 px are the same
        // shift that lineTop uses, which keeps glyphs, selection and caret on one line box.
        SDL_Rect dst{gx, g.baseline - scrollY - info.top - 3, info.width, info.rows};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }

    if (active && !hasSelection) {
        // An empty text has no glyph to give the caret a place, so it stands where the first line
        // would begin.
        int cx = x + 5, cb = y + textPadY() + asc;
        if (!glyphs.empty()) caretPoint(false, cx, cb);
        const int caretTop = cb - asc - 3;
        const Uint32 now = tickSource();
        if (static_cast<Uint32>(now - lastActivityTicks) < 1000) {
            caretVisible = true;
        } else if (static_cast<Uint32>(now - lastBlinkTicks) >= 500) {
            // The turn happens while drawing, under the same 500 ms rule by which update asked for
            // the redraw. The next pass is requested here to keep the blinking going.
            caretVisible = !caretVisible;
            lastBlinkTicks = now;
            GuiEngine::requestPassAt(now + 500);
        }
        if (caretVisible && caretTop >= bandTop && caretTop + lh <= bandEnd) {
            if (!multiLine && centreVertically) {
                int top = 0, bottom = 0;
                textBand(top, bottom);
                // In a centred single line the caret stands 2 px above and below the text band but
                // stays 2 px inside the control.
                const int from = std::max(y + 2, top - 2), to = std::min(y + h - 2, bottom + 2);
                FillRect(renderer, SDL_Color{0, 0, 0, 255}, cx - scrollX, from, 2, to - from);
            } else {
                FillRect(renderer, SDL_Color{0, 0, 0, 255}, cx - scrollX, caretTop - scrollY, 2, lh);
            }
        }
    }
    // The bars and the border lie partly outside the text's clip rectangle, so clipping ends
    // before they are drawn.
    SDL_RenderSetClipRect(renderer, nullptr);
    if (multiLine) {
        renderScrollbars(renderer);
    } else if (borderColour.a != 0) {
        SDL_SetRenderDrawColor(renderer, borderColour.r, borderColour.g, borderColour.b, borderColour.a);
        SDL_Rect frame = rect();
        SDL_RenderDrawRect(renderer, &frame);
    }
}

// Fills both debug lines but returns the first; the second is left in debugLine2_. The pointer
// leads into the control and its text changes with the next call. With the caret after the last
// character there is no code point to show.
const char* GuiTextCtrl::debugString() {
    std::snprintf(debugLine1_, sizeof debugLine1_, "CursorIndex %ld   SelIndex %d:%d   SelByte %d:%d",
                  static_cast<long>(cursor), selStart, selEnd, selStartByte, selEndByte);
    if (cursor < glyphs.size())
        std::snprintf(debugLine2_, sizeof debugLine2_, "Scroll %d:%d   CP %lu", scrollX, scrollY,
                      static_cast<unsigned long>(glyphs[cursor].codepoint));
    else
        std::snprintf(debugLine2_, sizeof debugLine2_, "Scroll %d:%d   CP invalid", scrollX, scrollY);
    return debugLine1_;
}
