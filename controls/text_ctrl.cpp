// The text control's model: UTF-8 helpers, glyph layout with wrapping, hit
// testing, selection, undo history and scrolling.
#include "controls/text_ctrl.h"

#include <algorithm>
#include <cstdio>

#include "core/crypto.h"
#include "gui/text.h"

namespace {

// Keeps a UTF-8 text and lays it out as a list of positioned glyphs, which hit testing, caret
// placement and scrolling then read. The cursor and selection count characters, while splicing
// works on byte offsets, so the two are converted whenever a selection is used. An edit replaces
// the text, recounts its characters and rebuilds the glyphs; the caret may be scrolled into view
// only after that. Undo and redo are two stacks of whole-text snapshots that trade entries. In a
// masked control, text buffers being discarded go through wipe first.
Uint32 SdlTicks() { return SDL_GetTicks(); }

// Newline, tab and the other control codes are separators through the first test. Whatever is not
// listed, including non-ASCII punctuation, counts as part of a word.
bool IsWordSeparator(uint64_t c) {
    if (c < 32) return true;
    switch (c) {
    case ' ':
    case '!':
    case '"':
    case '\'':
    case '(':
    case ')':
    case ',':
    case '-':
    case '.':
    case ':':
    case ';':
    case '?':
        return true;
    default:
        return false;
    }
}

}  // namespace

// The clock is a replaceable pointer, so the time-based merging of undo steps can be driven by
// another tick source.
Uint32 (*GuiTextCtrl::tickSource)() = SdlTicks;

// Decodes one character and returns the bytes it used, 0 only for empty input. A bad lead byte, a
// cut-off sequence or a wrong continuation byte gives U+FFFD and uses one byte, so decoding
// resumes at the next byte. For E2 82 AC the value goes 0x02, 0x82, 0x20AC and the result is 3.
int read_utf8_char(const char* s, size_t n, unsigned long* cp) {
    if (n == 0) {
        *cp = 0xFFFD;
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int len = 0;
    unsigned long value = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        value = b0 & 0x07;
    }
    if (len == 0 || static_cast<size_t>(len) > n) {
        *cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    *cp = value;
    return len;
}

size_t utf8_char_count(const std::string& s) {
    size_t count = 0;
    unsigned long cp = 0;
    // Each malformed byte counts as one character, just as in the layout loop, so character
    // indices and glyph indices agree.
    for (size_t i = 0; i < s.size(); ++count) i += std::max(1, read_utf8_char(s.data() + i, s.size() - i, &cp));
    return count;
}

// An index past the end gives the byte size. In "aéb", character 2 is at byte 3 because é takes
// two bytes.
size_t utf8_char_index_to_byte_offset(const std::string& s, size_t index) {
    size_t offset = 0;
    unsigned long cp = 0;
    for (size_t k = 0; k < index && offset < s.size(); ++k)
        offset += std::max(1, read_utf8_char(s.data() + offset, s.size() - offset, &cp));
    return std::min(offset, s.size());
}

bool pointInRect(int px, int py, int x, int y, int w, int h) { return x <= px && px < x + w && y <= py && py < y + h; }

GuiTextCtrl::GuiTextCtrl(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color colour, FT_Face face_,
                         unsigned flags)
    : GuiObject(parent_, id_, x_, y_, w_, h_, colour), GuiScrollArea(12, 20), face(face_) {
    masked = (flags & Masked) != 0;
    // The order matters: masking rules out multiple lines, and wrapping in turn needs multiple
    // lines.
    multiLine = (flags & MultiLine) != 0 && !masked;
    readOnly = (flags & ReadOnly) != 0;
    wrap = (flags & Wrap) != 0 && multiLine;
    // A masked control's value is a password: reports show a placeholder.
    secretValue = masked;
    pressesInsideTrackOnly = true;
    if (face) {
        // Tests read these lines from stdout to see which face a field got; keep them.
        for (int i = 0; i < face->num_charmaps; ++i)
            std::printf("Charmap %d: platform_id = %d, encoding_id = %d\n", i, face->charmaps[i]->platform_id,
                        face->charmaps[i]->encoding_id);
        std::fflush(stdout);
    }
    lastActivityTicks = lastBlinkTicks = tickSource();
    caretVisible = true;
    refreshLayout();
}

GuiTextCtrl::~GuiTextCtrl() {
    wipe(text);
    wipeStates(undoStack);
    wipeStates(redoStack);
}

// The contents are unusable afterwards, so callers overwrite or drop the string. Growing to the
// capacity does not reallocate, so it is the original buffer that gets overwritten.
void GuiTextCtrl::wipe(std::string& s) const {
    if (!masked) return;
    // Bytes past the size (left by an erase) are part of the secret too.
    s.resize(s.capacity());
    CryptoCleanse(s);
}

// Replaces eraseBytes bytes at byte offset `from` with `insert`: on "abcdef", (2, 3, "X") gives
// "abXf". Both offsets must fall on character boundaries. Only the text and its character count
// are updated; the caller still has to fix the cursor, the selection and the glyphs.
void GuiTextCtrl::spliceText(size_t from, size_t eraseBytes, const std::string& insert) {
    // A new buffer of the final size: editing in place could reallocate and
    // free a copy of a password that nobody wipes.
    from = std::min(from, text.size());
    // Relies on `from` being clamped already, otherwise the unsigned subtraction could wrap
    // around.
    eraseBytes = std::min(eraseBytes, text.size() - from);
    std::string next;
    next.reserve(text.size() - eraseBytes + insert.size());
    next.append(text, 0, from);
    next.append(insert);
    next.append(text, from + eraseBytes, std::string::npos);
    wipe(text);
    text = std::move(next);
    charCount_ = utf8_char_count(text);
}

void GuiTextCtrl::wipeStates(std::vector<UndoState>& states) const {
    // Wiping has to come before clear(), which destroys the strings and leaves nothing to
    // overwrite.
    for (UndoState& state : states) wipe(state.text);
    states.clear();
}

int GuiTextCtrl::lineHeight() const {
    // FreeType gives these metrics in 1/64 pixel, so the shift yields whole pixels: 1152 becomes
    // 18. Without a sized face the result is 0, which the scrolling code checks for.
    return face && face->size ? static_cast<int>(face->size->metrics.height >> 6) : 0;
}
int GuiTextCtrl::ascender() const {
    return face && face->size ? static_cast<int>(face->size->metrics.ascender >> 6) : 0;
}
int GuiTextCtrl::descender() const {
    // Normally negative, since FreeType measures upwards from the baseline; this is why the layout
    // code subtracts it to get a distance below the line.
    return face && face->size ? static_cast<int>(face->size->metrics.descender >> 6) : 0;
}

bool GuiTextCtrl::getValueText(std::string& out) const {
    out = text;
    return true;
}

bool GuiTextCtrl::setValueText(const std::string& value) {
    setText(value);
    return true;
}

void GuiTextCtrl::refreshLayout() {
    updateCharPositions_FT(face, text);
    updateScrollbarsLayout();
}

// ---- text and selection

void GuiTextCtrl::setText(const std::string& s) {
    clearUndo();
    // Compared before the text is replaced. Setting an equal text still clears the history and the
    // selection but does not call onChange.
    const bool same = s == text;
    std::string old = std::move(text);
    text = s;
    wipe(old);
    charCount_ = utf8_char_count(text);
    cursor = std::min(cursor, charCount_);
    resetSelection();
    updateCharPositions_FT(face, text);
    invalidate();
    if (!same && onChange) onChange();
}

void GuiTextCtrl::appendText(const std::string& s) {
    if (s.empty()) return;
    clearUndo();
    spliceText(text.size(), 0, s);
    cursor = charCount_;
    // The glyphs must be rebuilt before ensureCursorVisible, which looks up the caret's position
    // in them.
    updateCharPositions_FT(face, text);
    resetSelection();
    ensureCursorVisible();
    invalidate();
    if (onChange) onChange();
}

void GuiTextCtrl::resetSelection() {
    // -1 marks an unset end, in characters and in bytes alike; the two pairs must be reset
    // together.
    selStart = selEnd = -1;
    selStartByte = selEndByte = -1;
    invalidate();
}

void GuiTextCtrl::selectAll() {
    if (text.empty()) return;
    selStart = 0;
    cursor = charCount_;
    selEnd = static_cast<int>(cursor);
    setSelectionBytes();
    invalidate();
}

// The end is exclusive, and the ends may be in either order because a selection can be made
// backwards.
bool GuiTextCtrl::isIndexSelected(int i) const {
    if (selStart < 0 || selEnd < 0 || selStart == selEnd) return false;
    return std::min(selStart, selEnd) <= i && i < std::max(selStart, selEnd);
}

void GuiTextCtrl::setSelectionBytes() {
    selStartByte = selStart < 0 ? -1 : static_cast<int>(utf8_char_index_to_byte_offset(text, selStart));
    selEndByte = selEnd < 0 ? -1 : static_cast<int>(utf8_char_index_to_byte_offset(text, selEnd));
}

// Orders the ends and recomputes their byte offsets from the current text. If just one end is
// unset it is taken as 0. The cursor does not move, so it may end up at either end of the
// selection.
void GuiTextCtrl::normalizeSelection() {
    if (selStart == -1 && selEnd == -1) return;
    if (selStart < 0) selStart = 0;
    if (selEnd < 0) selEnd = 0;
    if (selEnd < selStart) std::swap(selStart, selEnd);
    setSelectionBytes();
    invalidate();
}

std::string GuiTextCtrl::getSelectedText() {
    // A masked control's content can never leave it.
    if (masked) return {};
    normalizeSelection();
    if (selStart < 0 || selStart == selEnd || selStartByte < 0 || selEndByte <= selStartByte) return {};
    return text.substr(selStartByte, selEndByte - selStartByte);
}

bool GuiTextCtrl::deleteSelectionIfAny() {
    // getSelectedText also normalizes the selection, which is what makes the byte offsets used
    // next ordered and up to date.
    if (getSelectedText().empty()) return false;
    spliceText(selStartByte, selEndByte - selStartByte, {});
    cursor = std::min(static_cast<size_t>(selStart), charCount_);
    updateCharPositions_FT(face, text);
    resetSelection();
    invalidate();
    return true;
}

// Returns a half-open range of glyph indices. From a separator it goes back to the word before: in
// "ab, cd", index 3 is the space and the result is {0, 2}. With no word at or before i the range
// is empty, {i, i}.
std::pair<int, int> GuiTextCtrl::getWordBounds(int i) const {
    if (glyphs.empty() || i < 0) return {0, 0};
    const int count = static_cast<int>(glyphs.size());
    i = std::min(i, count - 1);
    auto isWord = [&](int k) { return !IsWordSeparator(glyphs[k].codepoint); };
    int j = i;
    while (j >= 0 && !isWord(j)) --j;
    if (j < 0) return {i, i};
    int start = j;
    while (start > 0 && isWord(start - 1)) --start;
    int end = j + 1;
    while (end < count && isWord(end)) ++end;
    return {start, end};
}

// Gives the caret index for a click past the end of the line whose last glyph is k. After a
// newline or a wrapped line, k + 1 would already be drawn on the next line, so k itself is
// returned. The final glyph of the text has no next line and gives k + 1.
int GuiTextCtrl::caretAtLineEnd(int k) const {
    if (k >= 0 && k < static_cast<int>(glyphs.size()) && glyphs[k].codepoint == '\n') return k;
    if (wrap && k != static_cast<int>(glyphs.size()) - 1) return k;
    return k + 1;
}

int GuiTextCtrl::getCharIndexAtMouse(int mx, int my) const {
    const int count = static_cast<int>(charCount_);
    if (glyphs.empty()) return count;
    const int lh = lineHeight(), asc = ascender();
    const int yy = my + scrollY;
    size_t first = glyphs.size();
    // A single line ignores the vertical position, so a drag that strays above or below still
    // follows the mouse.
    if (!multiLine) {
        first = 0;
    } else {
        for (size_t k = 0; k < glyphs.size(); ++k) {
            const int top = glyphs[k].baseline - asc - 3;
            if (top <= yy && yy <= top + lh) {
                first = k;
                break;
            }
        }
        if (first == glyphs.size()) return count;
    }
    const int baseline = glyphs[first].baseline;
    const double px = mx + scrollX;
    size_t k = first;
    for (; k < glyphs.size() && glyphs[k].baseline == baseline; ++k) {
        const bool nextOnLine = k + 1 < glyphs.size() && glyphs[k + 1].baseline == baseline;
        // The caret goes to the nearer side of a glyph. With neighbours at x 10 and 18 the
        // boundary is 14: a click at 13 returns k, a click at 15 moves on to k + 1.
        const double decision =
            nextOnLine ? (glyphs[k].x + glyphs[k + 1].x) / 2.0 : glyphs[k].x + glyphs[k].width / 2.0;
        if (decision > px) return static_cast<int>(k);
    }
    // Capped because a text ending in a newline has one more glyph than characters.
    return std::min(caretAtLineEnd(static_cast<int>(k) - 1), count);
}

// ---- undo

GuiTextCtrl::UndoState GuiTextCtrl::captureUndoState() const {
    return UndoState{text, static_cast<int64_t>(cursor), selStart, selEnd};
}

// Must be called after the edit, with the state captured before it: the cursor stored here is the
// one the edit left behind. An edit merges with the previous one if it is of the same kind, starts
// where that one ended, had no selection and came soon enough. Merging keeps the older snapshot,
// so one undo takes back the whole run.
void GuiTextCtrl::recordUndo(const UndoState& before, EditKind kind) {
    if (restoringUndo) return;
    // The age of the last edit is an unsigned difference, so it survives the tick counter
    // wrapping: 5 - 0xFFFFFFFB is 10.
    const Uint32 now = tickSource();
    const bool merge = kind != EditKind::Other && kind == lastEditKind && !undoStack.empty() &&
                       before.cursor == lastEditCursor && before.selStart < 0 &&
                       static_cast<Uint32>(now - lastEditTicks) <= MergeWindowMs;
    if (!merge) {
        undoStack.push_back(before);
        if (undoStack.size() > static_cast<size_t>(MaxUndoStates)) {
            wipe(undoStack.front().text);
            undoStack.erase(undoStack.begin());
        }
    }
    // Redo states continue from a text that this edit has just replaced, so they no longer apply,
    // even when the edit was merged.
    wipeStates(redoStack);
    lastEditKind = kind;
    lastEditTicks = now;
    lastEditCursor = static_cast<int64_t>(cursor);
}

bool GuiTextCtrl::undo() { return stepHistory(undoStack, redoStack); }

bool GuiTextCtrl::redo() { return stepHistory(redoStack, undoStack); }

// Moves one step along the history: the newest snapshot of `from` becomes the text, and the
// present state goes onto `to` so the step can be reversed. With A and B on the undo stack and C
// shown, undo shows B, leaves A, and puts C on the redo stack.
bool GuiTextCtrl::stepHistory(std::vector<UndoState>& from, std::vector<UndoState>& to) {
    if (readOnly || from.empty()) return false;
    UndoState state = std::move(from.back());
    from.pop_back();
    to.push_back(captureUndoState());
    ++undoRedoCount;
    // Has to be worked out before the restore, which makes both texts equal.
    const bool changed = state.text != text;
    restoreUndoState(state);
    wipe(state.text);
    if (changed && onChange) onChange();
    return true;
}

void GuiTextCtrl::restoreUndoState(const UndoState& state) {
    // While this is set recordUndo does nothing, so restoring a state cannot itself become a
    // history entry.
    restoringUndo = true;
    std::string old = std::move(text);
    text = state.text;
    wipe(old);
    charCount_ = utf8_char_count(text);
    cursor = std::min(static_cast<size_t>(std::max<int64_t>(0, state.cursor)), charCount_);
    resetSelection();
    const int count = static_cast<int>(charCount_);
    // A selection that does not fit the restored text is dropped rather than clamped.
    if (state.selStart >= 0 && state.selEnd >= 0 && state.selStart <= count && state.selEnd <= count) {
        selStart = state.selStart;
        selEnd = state.selEnd;
        setSelectionBytes();
    }
    updateCharPositions_FT(face, text);
    ensureCursorVisible();
    restoringUndo = false;
    // Forgetting the last edit makes the next one start its own undo step instead of merging with
    // one from before the restore.
    lastEditKind = EditKind::Other;
    lastEditCursor = -1;
    invalidate();
}

void GuiTextCtrl::clearUndo() {
    wipeStates(undoStack);
    wipeStates(redoStack);
    lastEditKind = EditKind::Other;
    lastEditCursor = -1;
}

// ---- glyphs and layout

void GuiTextCtrl::dropGlyphCacheIfStale() {
    // Cached glyphs are bitmaps of one face at one pixel size, so a change of either empties the
    // cache. The mask character is chosen again too: a bullet if the face has one, otherwise '*'.
    const int size = face && face->size ? face->size->metrics.y_ppem : -1;
    if (face == cacheFace_ && size == cachePixelSize_) return;
    glyphCache_.clear();
    cacheFace_ = face;
    cachePixelSize_ = size;
    maskChar_ = face && FT_Get_Char_Index(face, 0x2022) != 0 ? 0x2022 : '*';
}

const GuiTextCtrl::GlyphInfo& GuiTextCtrl::glyphInfo(unsigned long codepoint) {
    // A glyph that fails to load keeps its entry with `loaded` false, so it is not tried again
    // until the cache is emptied.
    auto [it, fresh] = glyphCache_.try_emplace(codepoint);
    GlyphInfo& info = it->second;
    if (!fresh || !face) return info;
    // The glyph may come from another face than the control's own. The index is valid in that face
    // alone, so the two are stored together.
    info.from = GuiTextFaceFor(face, static_cast<uint32_t>(codepoint));
    info.index = FT_Get_Char_Index(info.from, codepoint);
    if (FT_Load_Glyph(info.from, info.index, FT_LOAD_RENDER) != 0) return info;
    const FT_GlyphSlot slot = info.from->glyph;
    info.loaded = true;
    info.advance = static_cast<int>(slot->advance.x >> 6);
    info.left = slot->bitmap_left;
    info.top = slot->bitmap_top;
    info.width = static_cast<int>(slot->bitmap.width);
    info.rows = static_cast<int>(slot->bitmap.rows);
    if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && info.width > 0 && info.rows > 0) {
        info.pitch = info.width;
        info.coverage.resize(static_cast<size_t>(info.width) * info.rows);
        // Copied because FreeType reuses the glyph slot on the next load. Going row by row drops
        // any padding, since the slot's pitch can be larger than the width.
        for (int r = 0; r < info.rows; ++r)
            std::copy_n(slot->bitmap.buffer + r * slot->bitmap.pitch, info.width,
                        info.coverage.begin() + static_cast<size_t>(r) * info.width);
    }
    return info;
}

// Places one glyph per character, so a character index is also a glyph index. Positions ignore
// scrolling; readers apply scrollX and scrollY themselves. Anything that changes the text, the
// face or the control's position or size must run this again before the glyphs are used.
void GuiTextCtrl::updateCharPositions_FT(FT_Face layoutFace, const std::string& s) {
    face = layoutFace;
    dropGlyphCacheIfStale();
    measureInk();
    glyphs.clear();
    glyphs.reserve(s.size() + 1);
    const int left = x + 5;
    int penX = left;
    int baseline = y + textPadY() + ascender();
    const int lh = lineHeight();
    const int wrapRight = left + std::max(1, w - 22);
    const bool kerning = face && FT_HAS_KERNING(face);
    FT_UInt previous = 0;
    int lastBreak = -1, breakX = left, lineStart = 0;
    bool prevWasSpace = false;
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        unsigned long c = 0;
        i += std::max(1, read_utf8_char(s.data() + i, s.size() - i, &c));
        // Replaced before the newline and tab tests, so those characters in a password show as
        // ordinary mask characters too.
        if (masked) c = maskChar_;
        if (c == '\n') {
            // The newline gets a glyph of width 0 to keep the indices in step and give the caret a
            // place at the line's end.
            glyphs.push_back({penX, baseline, 0, c});
            baseline += lh;
            penX = left;
            lastBreak = -1;
            lineStart = static_cast<int>(glyphs.size());
            previous = 0;
            prevWasSpace = true;
            continue;
        }
        if (c == '\t') {
            glyphs.push_back({penX, baseline, 40, c});
            penX += 40;
            lastBreak = static_cast<int>(glyphs.size());
            breakX = penX;
            previous = 0;
            prevWasSpace = true;
            continue;
        }
        const bool isSpace = c == ' ';
        const GlyphInfo& g = glyphInfo(c);
        if (previous && kerning && !isSpace && !prevWasSpace && g.from == face) {
            FT_Vector delta{0, 0};
            if (FT_Get_Kerning(face, previous, g.index, FT_KERNING_DEFAULT, &delta) == 0)
                penX += static_cast<int>(delta.x >> 6);
        }
        const int advance = g.loaded ? g.advance : 0;
        const int width = g.loaded ? std::max(g.width, g.advance) : 0;
        // A space never starts a new line; it may hang over the edge, and the word after it wraps
        // instead.
        if (wrap && !isSpace && penX + advance > wrapRight) {
            bool placed = false;
            // Moves the unfinished word down, from just after the last space or tab. With left 5
            // and breakX 45 the shift is 40, so a glyph at x 61 goes to 21 on the next line and a
            // pen at 69 to 29.
            if (lineStart < lastBreak) {
                const int shift = breakX - left;
                for (size_t k = static_cast<size_t>(lastBreak); k < glyphs.size(); ++k) {
                    glyphs[k].x -= shift;
                    glyphs[k].baseline += lh;
                }
                penX -= shift;
                baseline += lh;
                placed = penX + advance <= wrapRight;
                lineStart = lastBreak;
                lastBreak = -1;
            }
            // Reached when the word has no break before it or is still too long after moving: the
            // line then breaks at this very character. The lineStart test prevents empty lines, so
            // a glyph wider than the whole line is still placed.
            if (!placed && lineStart < static_cast<int>(glyphs.size())) {
                baseline += lh;
                penX = left;
                lastBreak = -1;
                lineStart = static_cast<int>(glyphs.size());
            }
        }
        // x includes the glyph's left bearing while the pen advances without it, so a glyph's x is
        // not always the pen position.
        glyphs.push_back({penX + (g.loaded ? g.left : 0), baseline, width, c});
        previous = g.from == face ? g.index : 0;  // kerning pairs are the face's own
        penX += advance;
        prevWasSpace = isSpace;
        if (isSpace) {
            lastBreak = static_cast<int>(glyphs.size());
            breakX = penX;
        }
    }
    charCount_ = count;
    // An extra glyph on the empty last line gives a caret at the end of the text somewhere to
    // stand. It is not counted in charCount_.
    if (!masked && !s.empty() && s.back() == '\n') glyphs.push_back({penX, baseline, 0, ' '});
    // Measured once the glyphs are final and before the scroll bars are laid out from the stored
    // sizes.
    contentWidth_ = measureContentWidth();
    contentHeight_ = measureContentHeight();
    updateScrollbarsLayout();
    invalidate();
}

// Measures how far sample letters really reach above and below the baseline, once per face and
// pixel size. If they give nothing usable, the values are estimated from the face's own metrics.
void GuiTextCtrl::measureInk() {
    if (!face || !face->size) return;
    const int size = face->size->metrics.y_ppem;
    if (face == inkFace && size == inkPixelSize) return;
    inkFace = face;
    inkPixelSize = size;
    capHeight = inkDescent = 0;
    for (char c : std::string("Hbdkl"))
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) capHeight = std::max(capHeight, face->glyph->bitmap_top);
    for (char c : std::string("gjpqy"))
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0)
            inkDescent = std::max(inkDescent, static_cast<int>(face->glyph->bitmap.rows) - face->glyph->bitmap_top);
    if (capHeight < 1) capHeight = ascender() * 3 / 4;
    if (inkDescent < 1) inkDescent = -descender();
}

int GuiTextCtrl::FT_CapHeight() {
    measureInk();
    return capHeight;
}

int GuiTextCtrl::FT_InkDescent() {
    measureInk();
    return inkDescent;
}

// Centres the visible ink rather than the face's full line height. With h 30, capHeight 12,
// inkDescent 4 and ascender 15 the result is 19 - 15 + 3 = 7. textBand then gives y + 7 to y + 23,
// whose middle is y + 15.
int GuiTextCtrl::textPadY() {
    if (multiLine || !centreVertically) return 5;
    measureInk();
    return (h + capHeight - inkDescent) / 2 - ascender() + 3;
}

void GuiTextCtrl::textBand(int& top, int& bottom) {
    const int c = y + textPadY() + ascender() - 3;
    top = c - capHeight;
    bottom = c + inkDescent;
}

// ---- scrolling

int GuiTextCtrl::contentWidth() const { return contentWidth_; }

int GuiTextCtrl::contentHeight() const { return contentHeight_; }

// Both depend on the glyphs only; the scrolling operations read them many
// times per keystroke, so they are measured once per layout.
int GuiTextCtrl::measureContentWidth() const {
    int right = x;
    for (size_t k = 0; k < glyphs.size(); ++k) {
        // Within a line, the next glyph's x is taken as the right edge; the last glyph counts as
        // at least 1 px wide, so a trailing newline still takes up room.
        const bool nextOnLine = k + 1 < glyphs.size() && glyphs[k + 1].baseline == glyphs[k].baseline;
        right = std::max(right, nextOnLine ? glyphs[k + 1].x : glyphs[k].x + std::max(1, glyphs[k].width));
    }
    return std::max(0, right - x);
}

int GuiTextCtrl::measureContentHeight() const {
    if (glyphs.empty()) return 0;
    int lowest = glyphs.front().baseline;
    for (const CharMetrics& g : glyphs) lowest = std::max(lowest, g.baseline);
    return std::max(0, lowest - descender() + 10 - y);
}

void GuiTextCtrl::updateScrollbarsLayout() {
    invalidate();
    if (!multiLine) return;
    layoutScrollBars(rect(), contentWidth(), contentHeight(), lineHeight(), !wrap);
}

void GuiTextCtrl::ensureCursorVisible() {
    const int lh = lineHeight();
    if (glyphs.empty() || lh < 1) return;
    int cx = 0, cb = 0;
    caretPoint(false, cx, cb);
    // The caret keeps 20 px from every edge of the view.
    const int viewW = viewWidth(w), viewH = viewHeight(h);
    const int lineTop = cb - ascender() - 3;
    // The offsets are first moved to reveal the caret, then the vertical one is snapped using the
    // line height, and both are clamped last because the earlier steps may overshoot the content.
    scrollX = revealOffset(scrollX, cx - x, 0, viewW, 20);
    scrollY = snapScrollY(revealOffset(scrollY, lineTop - y, lh, viewH, 20), lh);
    // Clamped for the bars shown now before the layout may change them.
    clampScroll(viewW, viewH, contentWidth(), contentHeight(), lh, !wrap);
    updateScrollbarsLayout();
    invalidate();
}

void GuiTextCtrl::autoScrollWhileSelecting(int mx, int my) {
    const int lh = lineHeight();
    const int viewW = viewWidth(w), viewH = viewHeight(h);
    const int oldX = scrollX, oldY = scrollY;
    const int maxY = maxScrollY(contentHeight(), viewH, lh);
    // The scroll speed grows with the distance past the margin: 7 px gives 1 line, 16 px gives 2,
    // and 32 px or more gives the limit of 4.
    auto lines = [](int d) { return d > 7 ? std::min(d / 8, 4) : 1; };
    if (my <= y + 23)
        scrollY = std::max(0, scrollY - lines((y + 24) - my) * lh);
    else if (my >= y + viewH - 23)
        scrollY = std::min(maxY, scrollY + lines(my - (y + viewH - 24)) * lh);
    // The same idea sideways, in pixels: 4 up to a distance of 15, then a quarter of the distance,
    // so 40 gives 10, with 40 as the limit from 160 on.
    auto pixels = [](int d) { return d > 15 ? std::min(d / 4, 40) : 4; };
    const int maxX = std::max(0, contentWidth() - viewW);
    if (mx <= x + 23)
        scrollX = std::max(0, scrollX - pixels((x + 24) - mx));
    else if (mx >= x + viewW - 23)
        scrollX = std::min(maxX, scrollX + pixels(mx - (x + viewW - 24)));
    scrollY = snapScrollY(scrollY, lh);
    if (scrollX == oldX && scrollY == oldY) return;
    updateScrollbarsLayout();
    invalidate();
}

void GuiTextCtrl::caretPoint(bool verticalMove, int& cx, int& cb) const {
    if (glyphs.empty()) {
        cx = x + 5;
        cb = y + 5 + ascender();
        return;
    }
    // The caret stands at the left of the glyph it precedes. After a trailing newline the cursor
    // equals charCount_, which is the index of the extra glyph on the last line, so this case
    // covers it.
    if (cursor < glyphs.size()) {
        cx = glyphs[cursor].x;
        cb = glyphs[cursor].baseline;
        return;
    }
    const CharMetrics& last = glyphs.back();
    if (verticalMove && last.codepoint == '\n') {
        cx = x + 5;
        cb = last.baseline + lineHeight();
        return;
    }
    cx = last.x + last.width;
    cb = last.baseline;
}
