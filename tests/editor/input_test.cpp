// Keyboard and mouse: the key table, undo steps, caret geometry under the
// pointer, clicks by count, drags, links, objects, the wheel and tooltips.
#include "tests/editor/editor_support.h"

namespace {

using Input = EditorTest;

// Feeds keys, text, mouse buttons, motion and the wheel to an editor and checks document,
// selection, scroll position, tooltips and callbacks. The key table calls handleKey directly
// because it needs the return value; typing, clicks and drags elsewhere are routed through the
// root window with the fixture's helpers. Block and Describe serve the table: one builds a block
// from kind and text, the other writes a document as a short string to compare. Tests that aim at
// a place in the text lay it out or draw it first, since the points are taken from the line
// geometry.
RtBlock Block(int kind, const std::string& text, std::vector<bool> levels = {}) {
    RtBlock b;
    b.kind = kind;
    if (kind == RtBlock::Code)
        b.codeText = text;
    else if (!text.empty())
        b.runs.push_back(RtRun{text, RtStyle{}, "", ""});
    b.listLevels = std::move(levels);
    return b;
}

// Writes each block as its kind, then L and the list depth if it is in a list, then a colon and
// the text, with | between blocks. "0L2:ab" is a paragraph two list levels deep, "2:a\tb" is code
// and "3:" a separator. Styles, heading levels and the choice of bullet or number do not appear,
// so the table cannot tell them apart: Ctrl+1 and Ctrl+2 both give "1:ab".
std::string Describe(const RichTextEditor& e) {
    std::string out;
    for (size_t i = 0; i < e.doc.blocks.size(); ++i) {
        const RtBlock& b = e.doc.block(i);
        if (i > 0) out += "|";
        out += std::to_string(b.kind);
        if (!b.listLevels.empty()) out += "L" + std::to_string(b.listLevels.size());
        out += ":" + (b.kind == RtBlock::Code ? b.codeText : b.plain());
    }
    return out;
}

TEST_F(Input, KeyTable) {
    make(400, 300);
    struct Case {
        const char* what;
        std::vector<RtBlock> blocks;
        // The selection before the key. Equal positions mean a bare caret; a caret before its
        // anchor means a selection made backwards.
        RtPos anchor, caret;
        SDL_Keycode key;
        // KMOD_SHIFT has the bits of both shift keys and KMOD_LSHIFT one of them; the table uses
        // both forms, so the editor has to accept either.
        Uint16 mod;
        // The expected return value of handleKey. False goes with an unchanged document and
        // selection in this table, but true does not promise a change: Ctrl+Z with nothing to undo
        // is handled as well.
        bool handled;
        std::string doc;  // after the key
        RtPos wantAnchor, wantCaret;
    };
    using B = RtBlock;
    // The order of the cases matters, because the clipboard lives on from one case to the next.
    // "ctrl insert copies" puts "xy" there, and the two paste cases after it insert exactly that,
    // so a case that cuts or copies must not come between them. Word steps stop where the next
    // word starts: in "eins zwei" Ctrl+Right goes from 0 to 5, and Ctrl+Delete at 0 therefore
    // takes the blank along and leaves "zwei".
    const std::vector<Case> cases = {
        {"tab in a paragraph", {Block(B::Paragraph, "ab")}, {0, 1}, {0, 1}, SDLK_TAB, 0, false, "0:ab", {0, 1}, {0, 1}},
        {"tab in code", {Block(B::Code, "ab")}, {0, 1}, {0, 1}, SDLK_TAB, 0, true, "2:a\tb", {0, 2}, {0, 2}},
        {"tab in a list",
         {Block(B::Paragraph, "ab", {false})},
         {0, 1},
         {0, 1},
         SDLK_TAB,
         0,
         true,
         "0L2:ab",
         {0, 1},
         {0, 1}},
        {"shift tab in a list",
         {Block(B::Paragraph, "ab", {false, false})},
         {0, 1},
         {0, 1},
         SDLK_TAB,
         KMOD_SHIFT,
         true,
         "0L1:ab",
         {0, 1},
         {0, 1}},
        {"shift tab in code",
         {Block(B::Code, "ab")},
         {0, 1},
         {0, 1},
         SDLK_TAB,
         KMOD_SHIFT,
         false,
         "2:ab",
         {0, 1},
         {0, 1}},
        {"backspace", {Block(B::Paragraph, "abc")}, {0, 2}, {0, 2}, SDLK_BACKSPACE, 0, true, "0:ac", {0, 1}, {0, 1}},
        {"backspace over a selection",
         {Block(B::Paragraph, "abcd")},
         {0, 1},
         {0, 3},
         SDLK_BACKSPACE,
         0,
         true,
         "0:ad",
         {0, 1},
         {0, 1}},
        {"ctrl backspace a word",
         {Block(B::Paragraph, "eins zwei")},
         {0, 9},
         {0, 9},
         SDLK_BACKSPACE,
         KMOD_LCTRL,
         true,
         "0:eins ",
         {0, 5},
         {0, 5}},
        {"ctrl backspace at a block start",
         {Block(B::Paragraph, "ab"), Block(B::Paragraph, "cd")},
         {1, 0},
         {1, 0},
         SDLK_BACKSPACE,
         KMOD_LCTRL,
         true,
         "0:abcd",
         {0, 2},
         {0, 2}},
        {"delete", {Block(B::Paragraph, "abc")}, {0, 0}, {0, 0}, SDLK_DELETE, 0, true, "0:bc", {0, 0}, {0, 0}},
        {"ctrl delete a word",
         {Block(B::Paragraph, "eins zwei")},
         {0, 0},
         {0, 0},
         SDLK_DELETE,
         KMOD_LCTRL,
         true,
         "0:zwei",
         {0, 0},
         {0, 0}},
        {"shift delete without selection",
         {Block(B::Paragraph, "abc")},
         {0, 0},
         {0, 0},
         SDLK_DELETE,
         KMOD_LSHIFT,
         true,
         "0:bc",
         {0, 0},
         {0, 0}},
        {"shift delete cuts",
         {Block(B::Paragraph, "abc")},
         {0, 0},
         {0, 2},
         SDLK_DELETE,
         KMOD_LSHIFT,
         true,
         "0:c",
         {0, 0},
         {0, 0}},
        {"return splits",
         {Block(B::Paragraph, "abcd")},
         {0, 1},
         {0, 3},
         SDLK_RETURN,
         0,
         true,
         "0:a|0:d",
         {1, 0},
         {1, 0}},
        {"keypad enter splits",
         {Block(B::Paragraph, "ab")},
         {0, 1},
         {0, 1},
         SDLK_KP_ENTER,
         0,
         true,
         "0:a|0:b",
         {1, 0},
         {1, 0}},
        {"shift return breaks the line",
         {Block(B::Paragraph, "ab")},
         {0, 1},
         {0, 1},
         SDLK_RETURN,
         KMOD_LSHIFT,
         true,
         "0:a\nb",
         {0, 2},
         {0, 2}},
        {"shift return in code splits",
         {Block(B::Code, "ab")},
         {0, 1},
         {0, 1},
         SDLK_RETURN,
         KMOD_LSHIFT,
         true,
         "2:a\nb",
         {0, 2},
         {0, 2}},
        {"insert alone", {Block(B::Paragraph, "ab")}, {0, 1}, {0, 1}, SDLK_INSERT, 0, true, "0:ab", {0, 1}, {0, 1}},
        {"home", {Block(B::Paragraph, "abc")}, {0, 2}, {0, 2}, SDLK_HOME, 0, true, "0:abc", {0, 0}, {0, 0}},
        {"shift end",
         {Block(B::Paragraph, "abc")},
         {0, 1},
         {0, 1},
         SDLK_END,
         KMOD_LSHIFT,
         true,
         "0:abc",
         {0, 1},
         {0, 3}},
        {"end before a hard break",
         {Block(B::Paragraph, "ab\ncd")},
         {0, 0},
         {0, 0},
         SDLK_END,
         0,
         true,
         "0:ab\ncd",
         {0, 2},
         {0, 2}},
        {"ctrl end",
         {Block(B::Paragraph, "ab"), Block(B::Paragraph, "cd")},
         {0, 0},
         {0, 0},
         SDLK_END,
         KMOD_LCTRL,
         true,
         "0:ab|0:cd",
         {1, 2},
         {1, 2}},
        {"ctrl shift home",
         {Block(B::Paragraph, "ab"), Block(B::Paragraph, "cd")},
         {1, 1},
         {1, 1},
         SDLK_HOME,
         KMOD_LCTRL | KMOD_LSHIFT,
         true,
         "0:ab|0:cd",
         {1, 1},
         {0, 0}},
        {"right collapses to the end",
         {Block(B::Paragraph, "abcd")},
         {0, 1},
         {0, 3},
         SDLK_RIGHT,
         0,
         true,
         "0:abcd",
         {0, 3},
         {0, 3}},
        {"left collapses to the start",
         {Block(B::Paragraph, "abcd")},
         {0, 3},
         {0, 1},
         SDLK_LEFT,
         0,
         true,
         "0:abcd",
         {0, 1},
         {0, 1}},
        {"shift right extends",
         {Block(B::Paragraph, "abcd")},
         {0, 1},
         {0, 1},
         SDLK_RIGHT,
         KMOD_LSHIFT,
         true,
         "0:abcd",
         {0, 1},
         {0, 2}},
        {"right crosses blocks",
         {Block(B::Paragraph, "a"), Block(B::Paragraph, "b")},
         {0, 1},
         {0, 1},
         SDLK_RIGHT,
         0,
         true,
         "0:a|0:b",
         {1, 0},
         {1, 0}},
        {"ctrl right by word",
         {Block(B::Paragraph, "eins zwei")},
         {0, 0},
         {0, 0},
         SDLK_RIGHT,
         KMOD_LCTRL,
         true,
         "0:eins zwei",
         {0, 5},
         {0, 5}},
        {"ctrl left by word",
         {Block(B::Paragraph, "eins zwei")},
         {0, 9},
         {0, 9},
         SDLK_LEFT,
         KMOD_LCTRL,
         true,
         "0:eins zwei",
         {0, 5},
         {0, 5}},
        {"ctrl 1 heading",
         {Block(B::Paragraph, "ab")},
         {0, 1},
         {0, 1},
         SDLK_1,
         KMOD_LCTRL,
         true,
         "1:ab",
         {0, 1},
         {0, 1}},
        {"ctrl 0 paragraph",
         {Block(B::Heading, "ab")},
         {0, 1},
         {0, 1},
         SDLK_0,
         KMOD_LCTRL,
         true,
         "0:ab",
         {0, 1},
         {0, 1}},
        {"ctrl a",
         {Block(B::Paragraph, "ab"), Block(B::Paragraph, "cd")},
         {0, 1},
         {0, 1},
         SDLK_a,
         KMOD_LCTRL,
         true,
         "0:ab|0:cd",
         {0, 0},
         {1, 2}},
        {"ctrl delete at a block end",
         {Block(B::Paragraph, "ab"), Block(B::Paragraph, "cd")},
         {0, 2},
         {0, 2},
         SDLK_DELETE,
         KMOD_LCTRL,
         true,
         "0:abcd",
         {0, 2},
         {0, 2}},
        {"ctrl x cuts", {Block(B::Paragraph, "abc")}, {0, 0}, {0, 2}, SDLK_x, KMOD_LCTRL, true, "0:c", {0, 0}, {0, 0}},
        {"ctrl c copies",
         {Block(B::Paragraph, "abc")},
         {0, 0},
         {0, 2},
         SDLK_c,
         KMOD_LCTRL,
         true,
         "0:abc",
         {0, 0},
         {0, 2}},
        {"ctrl insert copies",
         {Block(B::Paragraph, "xyz")},
         {0, 0},
         {0, 2},
         SDLK_INSERT,
         KMOD_LCTRL,
         true,
         "0:xyz",
         {0, 0},
         {0, 2}},
        {"shift insert pastes",
         {Block(B::Paragraph, "abc")},
         {0, 3},
         {0, 3},
         SDLK_INSERT,
         KMOD_LSHIFT,
         true,
         "0:abcxy",
         {0, 5},
         {0, 5}},
        {"ctrl v pastes over the selection",
         {Block(B::Paragraph, "abc")},
         {0, 0},
         {0, 1},
         SDLK_v,
         KMOD_LCTRL,
         true,
         "0:xybc",
         {0, 2},
         {0, 2}},
        {"ctrl 2 heading",
         {Block(B::Paragraph, "ab")},
         {0, 1},
         {0, 1},
         SDLK_2,
         KMOD_LCTRL,
         true,
         "1:ab",
         {0, 1},
         {0, 1}},
        {"ctrl shift b still bold, text unchanged",
         {Block(B::Paragraph, "ab")},
         {0, 0},
         {0, 2},
         SDLK_b,
         KMOD_LCTRL | KMOD_LSHIFT,
         true,
         "0:ab",
         {0, 0},
         {0, 2}},
        {"ctrl z with nothing to undo",
         {Block(B::Paragraph, "ab")},
         {0, 1},
         {0, 1},
         SDLK_z,
         KMOD_LCTRL,
         true,
         "0:ab",
         {0, 1},
         {0, 1}},
        {"up on the first line",
         {Block(B::Paragraph, "abc")},
         {0, 2},
         {0, 2},
         SDLK_UP,
         0,
         true,
         "0:abc",
         {0, 0},
         {0, 0}},
        {"shift down on the last line",
         {Block(B::Paragraph, "abc")},
         {0, 1},
         {0, 1},
         SDLK_DOWN,
         KMOD_LSHIFT,
         true,
         "0:abc",
         {0, 1},
         {0, 3}},
        {"page up at the top",
         {Block(B::Paragraph, "abc")},
         {0, 2},
         {0, 2},
         SDLK_PAGEUP,
         0,
         true,
         "0:abc",
         {0, 0},
         {0, 0}},
        {"end on a separator", {Block(B::Separator, "")}, {0, 0}, {0, 0}, SDLK_END, 0, true, "3:", {0, 1}, {0, 1}},
        {"home on a separator", {Block(B::Separator, "")}, {0, 1}, {0, 1}, SDLK_HOME, 0, true, "3:", {0, 0}, {0, 0}},
        {"alt makes it unhandled",
         {Block(B::Paragraph, "abc")},
         {0, 2},
         {0, 2},
         SDLK_BACKSPACE,
         KMOD_LALT,
         false,
         "0:abc",
         {0, 2},
         {0, 2}},
        {"a letter without ctrl",
         {Block(B::Paragraph, "abc")},
         {0, 2},
         {0, 2},
         SDLK_b,
         0,
         false,
         "0:abc",
         {0, 2},
         {0, 2}},
        {"ctrl q is not ours",
         {Block(B::Paragraph, "abc")},
         {0, 2},
         {0, 2},
         SDLK_q,
         KMOD_LCTRL,
         false,
         "0:abc",
         {0, 2},
         {0, 2}},
    };
    for (const Case& c : cases) {
        RtDocument d;
        // Works on a copy of the case's blocks, so the edits leave the const table as it is.
        d.blocks = RtBlockList(std::vector<RtBlock>(c.blocks));
        // Loading a document also drops the undo history of the case before. Without that, the
        // Ctrl+Z case would bring back an older text.
        ed->setDocument(d);
        // Has to come after setDocument, which puts the caret at the start of the document.
        ed->anchor = c.anchor;
        ed->caret = c.caret;
        SDL_Keysym k{};
        // The other fields stay zero, so a case is decided by its key and modifiers alone.
        k.sym = c.key;
        k.mod = c.mod;
        // These checks are not fatal and print the case's name, so one failing case does not hide
        // the ones after it.
        EXPECT_EQ(ed->handleKey(k), c.handled) << c.what;
        EXPECT_EQ(Describe(*ed), c.doc) << c.what;
        EXPECT_EQ(ed->anchor, c.wantAnchor) << c.what;
        EXPECT_EQ(ed->caret, c.wantCaret) << c.what;
    }
}

TEST_F(Input, UndoStepsOfTypingAndSelectAll) {
    make();
    // Letters typed in a row merge into one undo step: the second undo below takes away all of
    // "abc" at once.
    type("a");
    type("b");
    type("c");
    EXPECT_EQ(value(), "abc");
    key(SDLK_a, KMOD_LCTRL);
    type("x");
    EXPECT_EQ(value(), "x");
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(value(), "abc");  // the text typed over everything is its own step
    // The undo restores the selection that the x had replaced, here the whole text.
    EXPECT_EQ(ed->anchor, (RtPos{0, 0}));
    EXPECT_EQ(ed->caret, (RtPos{0, 3}));
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(value(), "");
    key(SDLK_y, KMOD_LCTRL);
    EXPECT_EQ(value(), "abc");
    // A click between two letters makes two steps.
    ed->setDocument(Paragraphs({"abc"}));
    ed->layOut();
    type("1");
    // After the "1" the caret stands at offset 1. The click at content x 0 moves it to 0 and
    // closes the step, so the "2" gives "21abc" and one undo removes just the 2.
    press(wx(0), wy(ed->layouts[0].y + 5));
    release(wx(0), wy(ed->layouts[0].y + 5));
    type("2");
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(value(), "1abc");
}

TEST_F(Input, PendingBoldAppliesToTheNextLetterOnly) {
    make();
    ed->setDocument(Paragraphs({"ab"}));
    ed->caret = ed->anchor = RtPos{0, 2};
    // With nothing selected, Ctrl+B does not touch the document. It sets a pending style for the
    // next typed letter, so flagActive is true while modified stays false.
    key(SDLK_b, KMOD_LCTRL);
    EXPECT_TRUE(ed->flagActive(RtDocument::Bold));
    EXPECT_FALSE(ed->modified);
    type("c");
    // Offset 3 is the end of "abc", where styleAt answers for the letter before it, the typed c.
    EXPECT_TRUE(ed->doc.styleAt(RtPos{0, 3}).bold);
    key(SDLK_b, KMOD_LCTRL);
    // Moving the caret drops a pending style, so it cannot turn up later at some other place.
    key(SDLK_LEFT);
    EXPECT_FALSE(ed->hasPendingStyle);
}

TEST_F(Input, VerticalMovesKeepTheirColumn) {
    make(400, 40);
    ed->setDocument(Paragraphs({"eine lange Zeile mit Text", "kurz", "noch eine lange Zeile"}));
    ed->layOut();
    // Offset 15 lies well beyond the 4 letters of "kurz", so the first Down has to stop at that
    // line's end.
    ed->caret = ed->anchor = RtPos{0, 15};
    key(SDLK_DOWN);
    EXPECT_EQ(ed->caret, (RtPos{1, 4}));  // the short line's end
    // The second Down aims at the column where the moves began, not at the end of "kurz". An
    // editor that took the column from the current caret would land near offset 4.
    key(SDLK_DOWN);
    SDL_Rect a, b;
    ed->caretRect(RtPos{0, 15}, a);
    ed->caretRect(ed->caret, b);
    // A caret can stand only between letters, and these differ in width from line to line, so the
    // columns agree within a few pixels and not exactly.
    EXPECT_LE(std::abs(a.x - b.x), 6);
    // There is no line below the last one, so Down goes to the end of the document. Up on the
    // first line goes to its start in the same way.
    key(SDLK_DOWN);
    EXPECT_EQ(ed->caret, ed->doc.end());
    key(SDLK_HOME, KMOD_LCTRL);
    key(SDLK_UP);
    EXPECT_EQ(ed->caret, (RtPos{0, 0}));
    // Page Down in a 40 px editor moves one line (skip 22 + 2 into 40, less one).
    ed->caret = ed->anchor = RtPos{0, 0};
    key(SDLK_PAGEDOWN);
    EXPECT_EQ(ed->caret.block, 1u);
}

TEST_F(Input, HitsAndCaretPlaces) {
    make(400, 300);
    RtDocument d;
    RtBlock text = Block(RtBlock::Paragraph, "ab\tcd");
    RtBlock sep;
    sep.kind = RtBlock::Separator;
    d.blocks = RtBlockList{text, sep};
    ed->setDocument(d);
    ed->layOut();
    const auto& bl = ed->layouts[0];
    // The tab is a fragment of its own between "ab" and "cd" and covers offsets 2 to 3. The points
    // below are computed from its edges, hence the fatal check that it is the tab.
    const auto& tab = bl.lines[0].frags[1];
    ASSERT_TRUE(tab.isTab);
    int y0 = bl.y + 5;
    // Content coordinates as hitTest takes them, not window points, so wx and wy are not used
    // here. A point near the left edge of the tab gives the offset before it, 2, and one near the
    // right edge the offset behind it, 3. The separator answers in the same way with 0 and 1.
    // Points outside the text go to the nearest place: far right to the line's end, far below to
    // the document's end.
    struct Case {
        int x, y;
        RtPos want;
    } cases[] = {
        {-5, y0, {0, 0}},
        {tab.x + 1, y0, {0, 2}},
        {tab.x + tab.width - 1, y0, {0, 3}},
        {1000, y0, {0, 5}},
        {10, 2, {0, 0}},  // above the first block
        {10, ed->layouts[1].y + 2, {1, 0}},
        {ed->textWidth() - 5, ed->layouts[1].y + 2, {1, 1}},
        {10, ed->contentHeight + 50, {1, 1}},
    };
    // clamp turns the answer into a valid position before the comparison, so this does not require
    // hitTest itself to stay in range.
    for (const Case& c : cases) EXPECT_EQ(ed->doc.clamp(ed->hitTest(c.x, c.y)), c.want) << c.x << "," << c.y;
}

TEST_F(Input, WrappedCaretAndEnsureVisible) {
    // Narrow enough to wrap the paragraph and low enough that its end lies below the view; both
    // parts of the test need this.
    make(120, 60);
    ed->setDocument(Paragraphs({"eins zwei drei vier fünf sechs sieben acht neun zehn"}));
    ed->layOut();
    const auto& lines = ed->layouts[0].lines;
    ASSERT_GT(lines.size(), 2u);
    SDL_Rect r;
    ASSERT_TRUE(ed->caretRect(RtPos{0, lines[0].end}, r));
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, ed->layouts[0].y + lines[1].y);
    // End stops before the blank where the line wrapped.
    ed->caret = ed->anchor = RtPos{0, 0};
    key(SDLK_END);
    // The line's end counts the blank at the wrap. End stops one before it, since the end offset
    // itself would show the caret on the next line.
    EXPECT_EQ(ed->caret.offset, lines[0].end - 1);
    // A caret below the view scrolls it 4 px above the bottom edge.
    ed->caret = ed->anchor = ed->doc.end();
    ed->ensureCursorVisible();
    ASSERT_TRUE(ed->caretRect(ed->caret, r));
    // In this 60 px editor the caret's lower edge comes to rest at 56.
    EXPECT_EQ(r.y + r.h - ed->scrollY, ed->h - 4);
}

TEST_F(Input, ClicksByCountAndDrags) {
    make(400, 300);
    ed->setDocument(Paragraphs({"eins zwei drei vier", "fünf"}));
    ed->layOut();
    const auto& bl = ed->layouts[0];
    TTF_Font* f = bl.lines[0].frags[0].font;
    int y = wy(bl.y + 5);
    // The width of a prefix gives a point inside a word: "eins zw" ends at offset 7 within "zwei"
    // (5 to 9), and the longer prefix at offset 17 within "vier" (15 to 19). This holds while the
    // whole line uses the one font.
    int inZwei = wx(ed->measure(f, "eins zw"));
    int inVier = wx(ed->measure(f, "eins zwei drei vi"));
    // A double click selects the word. The button stays down until the release further below, so
    // the motions in between extend the selection by whole words.
    press(inZwei, y, SDL_BUTTON_LEFT, 2);
    EXPECT_EQ(ed->anchor, (RtPos{0, 5}));
    EXPECT_EQ(ed->caret, (RtPos{0, 9}));
    motion(inVier, y, true);
    EXPECT_EQ(ed->anchor, (RtPos{0, 5}));
    // The pointer is in the middle of "vier", and the selection still runs to the word's end.
    EXPECT_EQ(ed->caret, (RtPos{0, 19}));
    motion(wx(1), y, true);  // backwards: the first word stays selected
    // Going back past the starting word turns the selection round: the anchor jumps from 5 to 9,
    // the far end of "zwei", so that word stays inside while the caret goes to the start of
    // "eins".
    EXPECT_EQ(ed->anchor, (RtPos{0, 9}));
    EXPECT_EQ(ed->caret, (RtPos{0, 0}));
    release(wx(1), y);
    // The third click selects the whole block, 0 to 19, and leaves "fünf" in the next one alone.
    press(inZwei, y, SDL_BUTTON_LEFT, 3);
    EXPECT_EQ(ed->anchor, (RtPos{0, 0}));
    EXPECT_EQ(ed->caret, (RtPos{0, 19}));
    release(inZwei, y);
    // A right click inside the selection keeps it; outside moves the caret.
    press(inVier, y, SDL_BUTTON_RIGHT);
    // A caret placed by the click would be at offset 17, so 19 shows that the selection was left
    // alone.
    EXPECT_EQ(ed->caret, (RtPos{0, 19}));
    press(inVier, wy(ed->layouts[1].y + 5), SDL_BUTTON_RIGHT);
    EXPECT_EQ(ed->anchor, ed->caret);
    EXPECT_EQ(ed->caret.block, 1u);
    // The wheel scrolls 48 px a step and never past the document.
    ed->setDocument(Paragraphs(std::vector<std::string>(40, "Zeile")));
    ed->layOut();
    Route(root, MouseWheel(app->main->windowId, wx(10), wy(10), -1));
    EXPECT_EQ(ed->scrollY, 48);
    // A hundred steps would be 4800 px. The position stops where the last line meets the lower
    // edge of the view, and the large step back up stops at 0.
    for (int i = 0; i < 100; ++i) Route(root, MouseWheel(app->main->windowId, wx(10), wy(10), -1));
    EXPECT_EQ(ed->scrollY, ed->contentHeight - ed->h);
    Route(root, MouseWheel(app->main->windowId, wx(10), wy(10), 1000));
    EXPECT_EQ(ed->scrollY, 0);
}

TEST_F(Input, ObjectsOpenAndDragOut) {
    make(400, 300);
    RtDocument d;
    d.insertObject(RtPos{0, 0}, "{\"anhang\":1}", "Bericht.pdf");
    ed->setDocument(d);
    ed->layOut();
    // Inserting an object may leave text blocks around it, so its index is searched for and not
    // assumed. The loop has no other end and counts on the insertion having worked.
    size_t ob = 0;
    while (ed->doc.block(ob).kind != RtBlock::Object) ++ob;
    std::vector<std::string> opened, dragged;
    ed->onObjectOpen = [&](const std::string& o) { opened.push_back(o); };
    ed->onObjectDrag = [&](const std::string& o) { dragged.push_back(o); };
    // A point 12 px right of and 6 px below the upper left corner of the object's box, in window
    // coordinates.
    int px = wx(ed->layouts[ob].textX + 12), py = wy(ed->layouts[ob].y + 6);
    EXPECT_EQ(ed->objectAt(px, py), "{\"anhang\":1}");
    // Beside the object the answer is an empty string, which is how callers tell that nothing is
    // there.
    EXPECT_EQ(ed->objectAt(wx(-10), py), "");
    // A single click selects it.
    press(px, py);
    release(px, py);
    // The click selects the object from offset 0 to 1 and does not place a bare caret.
    EXPECT_EQ(ed->anchor, (RtPos{ob, 0}));
    EXPECT_EQ(ed->caret, (RtPos{ob, 1}));
    EXPECT_TRUE(opened.empty());
    // A double click opens it on release.
    press(px, py, SDL_BUTTON_LEFT, 2);
    EXPECT_TRUE(opened.empty());
    // The release lies 40 px from the press and still opens the object: no motion event came
    // between them, so no drag began.
    release(px + 40, py);
    EXPECT_EQ(opened, std::vector<std::string>{"{\"anhang\":1}"});
    // 5 px is no drag, 6 px is.
    press(px, py);
    // Each axis counts for itself: 5 px across and 5 px up are about 7 px in a straight line, yet
    // no drag starts.
    motion(px + 5, py - 5, true);
    EXPECT_TRUE(dragged.empty());
    motion(px + 6, py, true);
    EXPECT_EQ(dragged, std::vector<std::string>{"{\"anhang\":1}"});
    motion(px + 20, py, true);
    // A press starts at most one drag, so moving on with the button held does not call the owner
    // again.
    EXPECT_EQ(dragged.size(), 1u);
    release(px + 20, py);
    // Tooltips name what a click does.
    motion(px, py, false);
    EXPECT_EQ(ed->tooltip, "Bericht.pdf (Doppelklick öffnet)");
    ed->clickActivates = true;
    // Another motion event makes the editor choose the tooltip again with the flag now set.
    motion(px + 1, py, false);
    EXPECT_EQ(ed->tooltip, "Bericht.pdf (Klick öffnet)");
    motion(wx(300), py, false);  // beside the box
    EXPECT_EQ(ed->tooltip, "");
}

TEST_F(Input, LinksActivateOnReleaseWithCtrlOrClickMode) {
    make(400, 300);
    RtDocument d;
    RtBlock b;
    RtRun web = StyledRun("Netz", false, "https://example.org");
    RtRun gap = StyledRun(" und ");
    RtRun docLink = StyledRun("Dokument");
    // A run can link to a web address through url or to a document through linkDatabase and
    // linkDocument. The tooltips below tell the two kinds apart.
    docLink.style.linkDatabase = "db";
    docLink.style.linkDocument = "doc-1";
    b.runs = {web, gap, docLink};
    d.blocks = RtBlockList{b};
    ed->setDocument(d);
    ed->layOut();
    std::vector<RtStyle> fired;
    ed->onLinkActivated = [&](const RtStyle& s) { fired.push_back(s); };
    TTF_Font* f = ed->layouts[0].lines[0].frags[0].font;
    int y = wy(ed->layouts[0].y + 5);
    // "Ne" ends inside the first link, and "Netz und Dok" ends inside "Dokument", which starts at
    // offset 9.
    int onWeb = wx(ed->measure(f, "Ne")), onDoc = wx(ed->measure(f, "Netz und Dok"));
    // Without Ctrl the click only places the caret.
    press(onWeb, y);
    release(onWeb, y);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(ed->caret, (RtPos{0, 2}));
    // Moves the caret away from offset 2, so that the check after the Ctrl click can tell whether
    // that click placed it there again.
    ed->caret = ed->anchor = RtPos{0, 0};
    // SDL mouse button events carry no modifiers, so Ctrl has to be set in SDL's global keyboard
    // state. It is cleared after the release; otherwise later clicks would count as Ctrl clicks
    // too.
    SDL_SetModState(KMOD_LCTRL);
    press(onWeb, y);
    EXPECT_TRUE(fired.empty());
    // Nothing fires on the press. The release comes 100 px further right, and the link that was
    // under the press is the one reported.
    release(onWeb + 100, y);
    SDL_SetModState(KMOD_NONE);
    // Fatal, because the next line reads fired[0].
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].url, "https://example.org");
    EXPECT_EQ(ed->caret, (RtPos{0, 0}));  // the caret did not move
    // Tooltips.
    struct Case {
        bool clickActivates;
        int x;
        const char* tip;
    } cases[] = {
        {false, onWeb, "https://example.org (Strg+Klick öffnet)"},
        {false, onDoc, "Dokumentenlink (Strg+Klick öffnet)"},
        {true, onWeb, "https://example.org (Klick öffnet)"},
        {true, onDoc, "Dokumentenlink (Klick zeigt es)"},
    };
    // The last case leaves clickActivates on. The plain click after the loop depends on that to
    // open the document link without Ctrl.
    for (const Case& c : cases) {
        ed->clickActivates = c.clickActivates;
        motion(c.x, y, false);
        EXPECT_EQ(ed->tooltip, c.tip);
    }
    press(onDoc, y);
    release(onDoc, y);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].linkDocument, "doc-1");
}

TEST_F(Input, ReadOnlyMovesButDoesNotEdit) {
    make();
    ed->setDocument(Paragraphs({"abc"}));
    ed->setReadOnly(true);
    // Letters, Backspace and Return arrive as ordinary events here, so the editor itself has to
    // refuse them; no command is called directly.
    type("x");
    key(SDLK_BACKSPACE);
    key(SDLK_RETURN);
    EXPECT_EQ(value(), "abc");
    // Moving the caret is no edit and still works when read-only.
    key(SDLK_END);
    EXPECT_EQ(ed->caret, (RtPos{0, 3}));
    EXPECT_FALSE(ed->modified);
}

TEST_F(Input, ScrollBarDragAndPage) {
    make(300, 100);
    ed->setDocument(Paragraphs(std::vector<std::string>(60, "Zeile")));
    // The bar's visibility is brought up to date by drawing, so a frame has to come before the
    // check and the clicks.
    draw();
    ASSERT_TRUE(ed->scrollBar.visible);
    int bx = ed->x + ed->w - 7;
    press(bx, ed->y + ed->h - 2);  // the track below the thumb pages down
    release(bx, ed->y + ed->h - 2);
    // A page is the editor's height less 40 px, but at least 20: here 100 - 40 = 60.
    EXPECT_EQ(ed->scrollY, ed->h - 40 > 20 ? ed->h - 40 : 20);
    ed->scrollY = 0;
    // Draws again after the direct change of scrollY, so that the thumb is back at the top, where
    // the next press expects it.
    draw();
    press(bx, ed->y + 2);
    EXPECT_TRUE(ed->scrollDragging);
    // The pointer is far below the editor. The drag goes on outside its bounds, and the position
    // stops at the largest scroll offset.
    SDL_Event m = MouseMotion(app->main->windowId, bx, ed->y + ed->h + 500);
    m.motion.state = SDL_BUTTON_LMASK;
    Route(root, m);
    EXPECT_EQ(ed->scrollY, ed->contentHeight - ed->h);
    release(bx, ed->y + ed->h + 500);
    EXPECT_FALSE(ed->scrollDragging);
    EXPECT_EQ(ed->anchor, ed->caret);  // no text was selected on the way
}

}  // namespace
