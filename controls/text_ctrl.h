// The plain-text entry field: single- or multi-line, read-only, masked or
// wrapping, drawn glyph by glyph with FreeType, with caret, selection,
// clipboard, scroll bars and a bounded undo history. Edits reach the owner
// only through onChange.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "controls/scroll_area.h"
#include "gui/widget.h"

// Decodes one UTF-8 character; a malformed byte gives U+FFFD and length 1,
// an empty input U+FFFD and length 0.
int read_utf8_char(const char* s, size_t n, unsigned long* cp);
size_t utf8_char_count(const std::string& s);
size_t utf8_char_index_to_byte_offset(const std::string& s, size_t index);
bool pointInRect(int px, int py, int x, int y, int w, int h);

struct CharMetrics {
    int x = 0;               // window x of the glyph's left edge (pen x for tabs and line breaks)
    int baseline = 0;        // window y of the pen line
    int width = 0;           // max(bitmap width, advance); 40 for a tab, 0 for a line break
    uint64_t codepoint = 0;  // the character, or the mask character
};

class GuiTextCtrl : public GuiObject, public IEditable, public GuiScrollArea {
public:
    static constexpr unsigned MultiLine = 1;
    static constexpr unsigned ReadOnly = 2;
    static constexpr unsigned Masked = 4;
    static constexpr unsigned Wrap = 8;
    static constexpr int MaxUndoStates = 200;
    static constexpr Uint32 MergeWindowMs = 1500;

    struct UndoState {
        std::string text;
        int64_t cursor = 0;
        int selStart = -1;
        int selEnd = -1;
    };
    enum class EditKind { Typing = 0, Deleting = 1, Other = 2 };

    GuiTextCtrl(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color colour, FT_Face face, unsigned flags);
    ~GuiTextCtrl() override;

    // The clock every timing decision reads (typing merge, double clicks,
    // blinking); tests replace it.
    static Uint32 (*tickSource)();

    std::vector<CharMetrics> glyphs;
    size_t cursor = 0;
    int selStart = -1, selEnd = -1;
    Uint32 lastActivityTicks = 0;
    Uint32 lastBlinkTicks = 0;
    bool caretVisible = true;
    bool active = false;
    Uint32 activeChangeTicks = 0;
    int selStartByte = -1, selEndByte = -1;
    Uint32 lastClickTicks = 0;
    int lastClickX = -1, lastClickY = -1;
    bool wordSelecting = false;
    // The bars under the names the text control's owners know.
    GuiScrollBar& vScrollBar = vScroll;
    GuiScrollBar& hScrollBar = hScroll;
    bool scrollBarPressed = false;
    bool multiLine = false, readOnly = false, masked = false, wrap = false;
    std::string text;
    std::function<void()> onChange;
    FT_Face face;
    SDL_Color background{255, 255, 255, 255};  // a read-only form row is grey
    SDL_Color selectionColour{0, 0, 255, 255};
    SDL_Color selectedTextColour{255, 255, 255, 255};
    SDL_Color borderColour{122, 122, 122, 255};
    bool centreVertically = true;
    FT_Face inkFace = nullptr;
    int inkPixelSize = -1;
    int capHeight = 0, inkDescent = 0;
    std::vector<UndoState> undoStack, redoStack;
    EditKind lastEditKind = EditKind::Other;
    int64_t lastEditCursor = -1;
    Uint32 lastEditTicks = 0;
    bool restoringUndo = false;
    int undoRedoCount = 0;

    // Editing and queries
    void setText(const std::string& s);
    void appendText(const std::string& s);
    int getCursor() const { return static_cast<int>(cursor); }
    std::pair<int, int> getSelection() const { return {selStart, selEnd}; }
    void resetSelection();
    // Everything selected, the caret after the last character (Ctrl+A).
    void selectAll();
    bool isIndexSelected(int i) const;
    void normalizeSelection();
    std::string getSelectedText();
    bool deleteSelectionIfAny();
    std::pair<int, int> getWordBounds(int i) const;
    int getCharIndexAtMouse(int mx, int my) const;
    int caretAtLineEnd(int k) const;
    size_t charCount() const { return charCount_; }

    // Undo
    UndoState captureUndoState() const;
    // One undo or redo: the newest state of `from` becomes the text, the text goes onto `to`.
    bool stepHistory(std::vector<UndoState>& from, std::vector<UndoState>& to);
    void recordUndo(const UndoState& before, EditKind kind);
    bool undo();
    bool redo();
    void restoreUndoState(const UndoState& state);
    void clearUndo();

    // Layout and scrolling
    void updateCharPositions_FT(FT_Face face, const std::string& s);
    void updateScrollbarsLayout();
    void ensureCursorVisible();
    void autoScrollWhileSelecting(int mx, int my);
    int textPadY();
    void textBand(int& top, int& bottom);
    void measureInk();
    int FT_CapHeight();
    int FT_InkDescent();
    int lineHeight() const;
    int ascender() const;
    int descender() const;
    int contentWidth() const;
    int contentHeight() const;

    // Input and drawing
    void renderSelection(SDL_Renderer* renderer);
    void renderScrollbars(SDL_Renderer* renderer);
    const char* debugString();

    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& value) override;
    bool wantsMouseWheel() const override { return multiLine; }
    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiTextCtrl"; }
    void update(unsigned int now) override;
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void loseFocus() override { resetSelection(); }
    void refreshLayout() override;

private:
    struct GlyphInfo {
        FT_Face from = nullptr;  // the control's face, or the fallback for a glyph it lacks
        FT_UInt index = 0;
        bool loaded = false;
        int advance = 0, left = 0, top = 0, width = 0, rows = 0, pitch = 0;
        std::vector<unsigned char> coverage;  // 8-bit grey, rows x width
    };
    // Rasterised glyphs of the current face and size: a relayout of a long
    // text and every redraw read these instead of asking FreeType again.
    const GlyphInfo& glyphInfo(unsigned long codepoint);
    void dropGlyphCacheIfStale();
    void setSelectionBytes();
    void handleKey(const SDL_KeyboardEvent& key);
    void handleCtrlKey(const SDL_KeyboardEvent& key);
    void handleMouseDown(const SDL_MouseButtonEvent& button);
    void handleMouseUp(const SDL_MouseButtonEvent& button);
    void handleMotion(const SDL_MouseMotionEvent& motion);
    void handleWheel(const SDL_MouseWheelEvent& wheel);
    void insertAtCursor(const std::string& s);
    void extendOrMove(size_t target, bool extend);
    void caretPoint(bool verticalMove, int& cx, int& cb) const;
    int nearestOnBaseline(int baseline, int cx) const;
    void refreshBlink();
    int keyScrollLimit() const;
    void scrolled() override { updateScrollbarsLayout(); }
    // Every change of the text goes through here (see wipe).
    void spliceText(size_t from, size_t eraseBytes, const std::string& insert);
    void wipe(std::string& s) const;
    void wipeStates(std::vector<UndoState>& states) const;

    int measureContentWidth() const;
    int measureContentHeight() const;

    size_t charCount_ = 0;
    int contentWidth_ = 0, contentHeight_ = 0;
    std::unordered_map<unsigned long, GlyphInfo> glyphCache_;
    FT_Face cacheFace_ = nullptr;
    int cachePixelSize_ = -1;
    unsigned long maskChar_ = '*';
    char debugLine1_[128] = {};
    char debugLine2_[128] = {};
};
