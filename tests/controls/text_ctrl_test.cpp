// The text control with the real Vera face: layout (tabs, the entry after a
// final line break, wrapping), keys, clipboard, mouse selection, undo merging
// and its bound, masking, and the look of single- and multi-line controls.
#include "controls/text_ctrl.h"

#include <gtest/gtest.h>

#include "gui/engine.h"
#include "tests/gui/test_app_support.h"

namespace {

// Drives text controls in an app window by handing SDL events straight to handleEvent, then reads
// text, caret, selection, glyphs, scroll offsets and undo stacks. The fixture points the control's
// clock at gNow, so undo merging, double clicks and the caret's blinking in render follow what a
// test adds to it, while update is given its time as an argument. Controls come from make, which
// also gives them the focus and counts their changes in one shared counter. Caret and selection
// are often set directly to reach a state without the keys that lead there.
Uint32 gNow = 100000;
Uint32 TestTicks() { return gNow; }

class TextCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        // tickSource is static and so shared by all text controls; TearDown has to put the real
        // clock back, or later tests would run on a clock that stands still.
        GuiTextCtrl::tickSource = TestTicks;
        // Being global, gNow keeps what the previous test added, so it is reset here. The start
        // far above zero lets a lastClickTicks of 0 mean a click long ago.
        gNow = 100000;
        app = std::make_unique<GuiTestApp>(640, 400);
        root = app->main->root;
        wid = app->main->windowId;
        ASSERT_NE(GuiDefaultFace, nullptr);
    }
    void TearDown() override {
        GuiTextCtrl::tickSource = [] { return SDL_GetTicks(); };
    }

    // The change callback is attached after construction, so changes counts what happens from then
    // on. A second make in the same test moves the focus to the new control and adds to the same
    // counter.
    GuiTextCtrl* make(unsigned flags, int w = 300, int h = 28, int x = 10, int y = 10) {
        auto* c = static_cast<GuiTextCtrl*>(root->addChild(
            new GuiTextCtrl(nullptr, 1, x, y, w, h, SDL_Color{255, 255, 255, 255}, GuiDefaultFace, flags)));
        root->setFocus(c);
        c->onChange = [this] { ++changes; };
        return c;
    }
    // The event is taken by value and GuiEvent points at that copy, which lives until handleEvent
    // returns. The window's own routing is bypassed, so the control gets the event wherever the
    // mouse or focus is.
    void send(GuiTextCtrl* c, SDL_Event e) {
        GuiEvent event;
        event.sdl = &e;
        event.windowId = static_cast<int>(wid);
        c->handleEvent(event);
    }
    void type(GuiTextCtrl* c, const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The event holds a small fixed buffer, 32 bytes with the terminator in SDL 2; a longer
        // string would be cut, so tests type short pieces.
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        send(c, e);
    }
    void key(GuiTextCtrl* c, SDL_Keycode k, Uint16 mod = KMOD_NONE) { send(c, KeyDown(wid, k, mod)); }
    // Press and release happen at the same gNow; a test that needs a gap between two clicks must
    // advance the clock itself.
    void click(GuiTextCtrl* c, int px, int py) {
        send(c, MouseButton(wid, SDL_MOUSEBUTTONDOWN, px, py));
        send(c, MouseButton(wid, SDL_MOUSEBUTTONUP, px, py));
    }
    // Window point in the middle of glyph k.
    int midX(GuiTextCtrl* c, int k) { return c->glyphs[k].x + c->glyphs[k].width / 2 - 1; }
    // Five px above the baseline lies within the letters of the line, so a click there hits that
    // line.
    int lineY(GuiTextCtrl* c, int k) { return c->glyphs[k].baseline - 5; }

    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    unsigned int wid = 0;
    int changes = 0;
};

TEST_F(TextCtrlTest, LayoutOfTabsLineBreaksAndCharmaps) {
    // The charmaps are printed while the control is being made, so the capture has to surround
    // make.
    testing::internal::CaptureStdout();
    GuiTextCtrl* c = make(GuiTextCtrl::MultiLine, 300, 120);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Charmap 0: platform_id = "), std::string::npos) << out;

    c->setText("ab\n");
    // Three characters give four glyphs: the extra one stands for the empty line after the break,
    // gives the caret a place there and is left out of charCount.
    ASSERT_EQ(c->glyphs.size(), 4u);
    EXPECT_EQ(c->charCount(), 3u);
    EXPECT_EQ(c->glyphs[3].codepoint, static_cast<uint64_t>(' '));
    EXPECT_EQ(c->glyphs[3].x, c->x + 5);
    EXPECT_EQ(c->glyphs[3].baseline, c->glyphs[0].baseline + c->lineHeight());
    EXPECT_EQ(c->glyphs[0].baseline, c->y + 5 + c->ascender());

    for (const char* s : {"\tx", "a\tx", "abc\tx"}) {
        c->setText(s);
        const size_t tab = std::string(s).find('\t');
        EXPECT_EQ(c->glyphs[tab].width, 40);
        // The pen moves exactly 40 px: the next glyph starts at tab x + 40 plus its own bearing.
        EXPECT_GE(c->glyphs[tab + 1].x - c->glyphs[tab].x, 40);
        EXPECT_LE(c->glyphs[tab + 1].x - c->glyphs[tab].x, 42);
    }
    // Malformed bytes are one character each.
    c->setText("a\xFF\xC3 b");
    // a, 0xFF, 0xC3, the space and b: 0xC3 would open a two-byte character, but the space does not
    // continue it, so it counts alone.
    EXPECT_EQ(c->charCount(), 5u);
    EXPECT_EQ(utf8_char_index_to_byte_offset("äb", 1), 2u);
    // The ä takes two bytes, so the text is three bytes long; an index past the end gives that
    // length.
    EXPECT_EQ(utf8_char_index_to_byte_offset("äb", 9), 3u);
}

TEST_F(TextCtrlTest, WrapMovesWholeWordsAndBreaksLongOnes) {
    GuiTextCtrl* c = make(GuiTextCtrl::MultiLine | GuiTextCtrl::Wrap, 80, 200);
    // The words start at characters 0, 4 and 11, which are the indices the loop below looks at;
    // first + 5 is the last letter of the same word.
    c->setText("aaa bbbbbb cccccc");
    const int b0 = c->glyphs[0].baseline, lh = c->lineHeight();
    // Each word that crosses the edge moves whole to the next line's start.
    for (int first : {4, 11}) {
        EXPECT_EQ(c->glyphs[first].baseline, b0 + (first == 4 ? lh : 2 * lh)) << first;
        EXPECT_LE(c->glyphs[first].x, c->x + 6) << first;
        EXPECT_EQ(c->glyphs[first + 5].baseline, c->glyphs[first].baseline) << first;
    }
    c->setText("wwwwwwwwwwwwwwwwwwwwwwww");
    EXPECT_GT(c->glyphs.back().baseline, c->glyphs.front().baseline) << "a word longer than the line breaks";
    // The sum comes to x + 79, so in this control of 80 px no glyph may reach beyond the right
    // edge.
    for (const CharMetrics& g : c->glyphs) EXPECT_LE(g.x + g.width, c->x + 5 + 80 - 22 + 16);
    c->setText("ab                                              ");
    EXPECT_EQ(c->glyphs.back().baseline, c->glyphs.front().baseline) << "trailing spaces never wrap";
}

TEST_F(TextCtrlTest, SelectionKeysAndEnds) {
    GuiTextCtrl* c = make(0);
    c->setText("abcdefgh");
    c->cursor = 2;
    for (int i = 0; i < 3; ++i) key(c, SDLK_RIGHT, KMOD_LSHIFT);
    EXPECT_EQ(c->getSelection(), std::make_pair(2, 5));
    EXPECT_EQ(c->getCursor(), 5);
    // Without Shift, Left goes one back from the caret, 5 to 4, and not to the start of the
    // selection at 2.
    key(c, SDLK_LEFT);
    EXPECT_EQ(c->getCursor(), 4);
    EXPECT_EQ(c->getSelection(), std::make_pair(-1, -1));

    key(c, SDLK_END);
    EXPECT_EQ(c->getCursor(), 8);
    c->cursor = 8;
    c->selStart = 6;
    c->selEnd = 8;
    key(c, SDLK_RIGHT);
    EXPECT_EQ(c->getSelection(), std::make_pair(6, 8)) << "Right at the end keeps the selection";
    key(c, SDLK_HOME);
    EXPECT_EQ(c->getCursor(), 0);
    c->selStart = 0;
    c->selEnd = 3;
    key(c, SDLK_LEFT);
    EXPECT_EQ(c->getSelection(), std::make_pair(-1, -1)) << "Left at 0 clears";

    // Return does nothing in a single-line control, Tab inserts a tab.
    key(c, SDLK_RETURN);
    key(c, SDLK_TAB);
    // The caret stood at 0 after Home and Left, hence the tab in front; Return has left no trace.
    EXPECT_EQ(c->text, "\tabcdefgh");
}

TEST_F(TextCtrlTest, UpDownPagesAndTheLastEmptyLine) {
    GuiTextCtrl* c = make(GuiTextCtrl::MultiLine, 300, 100);
    std::string many;
    // Thirty lines that all end in a break make a 31st, empty one, which the caret must be able to
    // reach.
    for (int i = 0; i < 30; ++i) many += "Zeile " + std::to_string(i) + "\n";
    c->setText(many);
    c->cursor = 2;
    key(c, SDLK_UP);
    EXPECT_EQ(c->getCursor(), 2) << "Up on the first line moves nothing";
    key(c, SDLK_PAGEUP);
    EXPECT_EQ(c->getCursor(), 0);
    key(c, SDLK_PAGEDOWN);
    EXPECT_GT(c->getCursor(), 0);
    // Paging leaves the scroll offset at a whole number of lines, so no line is cut at the top;
    // the same holds at the end of the text.
    EXPECT_EQ(c->scrollY % c->lineHeight(), 0);
    // Forty presses are more than there are lines, so the last ones also show that Down at the end
    // moves nothing.
    for (int i = 0; i < 40; ++i) key(c, SDLK_DOWN);
    EXPECT_EQ(c->getCursor(), static_cast<int>(c->charCount())) << "ends on the empty last line";
    key(c, SDLK_PAGEDOWN);
    EXPECT_EQ(c->getCursor(), static_cast<int>(c->charCount()));
    EXPECT_EQ(c->scrollY % c->lineHeight(), 0);
    EXPECT_GT(c->scrollY, 0);
}

TEST_F(TextCtrlTest, TypingMergesOnlyWhileContinuingWithinTheWindow) {
    GuiTextCtrl* c = make(0);
    type(c, "a");
    type(c, "b");
    type(c, "c");
    EXPECT_EQ(changes, 3);
    key(c, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(c->text, "") << "three quick characters are one step";
    key(c, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(c->text, "abc");
    // Ctrl+Y finds nothing left to redo and must leave the text alone.
    key(c, SDLK_y, KMOD_LCTRL);
    EXPECT_EQ(c->text, "abc");

    c->setText("");
    // Setting the text from the program empties the history, which lets each part of this test
    // start anew.
    EXPECT_TRUE(c->undoStack.empty());
    type(c, "x");
    type(c, "y");
    gNow += 2000;
    type(c, "z");
    key(c, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(c->text, "xy") << "a pause of 2 s starts a new step";

    // Typing over a selection is a new step, however quick.
    c->setText("");
    type(c, "one");
    key(c, SDLK_LEFT, KMOD_LSHIFT);
    // The text is now "onE". Had this merged with the typing before it, the undo below would give
    // an empty text instead of "one".
    type(c, "E");
    key(c, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(c->text, "one");
    // A caret that jumped breaks the run too.
    c->setText("");
    type(c, "ab");
    key(c, SDLK_LEFT);
    type(c, "X");
    key(c, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(c->text, "ab");

    // Backspace runs merge; the bound keeps the latest 200 states.
    c->setText("abcdef");
    c->cursor = 6;
    key(c, SDLK_BACKSPACE);
    key(c, SDLK_BACKSPACE);
    key(c, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(c->text, "abcdef");
    c->setText("");
    // The 2 s between the characters make 250 separate steps. With 200 states kept, the oldest 50
    // are gone, so undoing all the rest stops at 50 characters.
    for (int i = 0; i < 250; ++i) {
        gNow += 2000;
        type(c, "x");
    }
    EXPECT_EQ(c->undoStack.size(), 200u);
    int undone = 0;
    while (c->undo()) ++undone;
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(c->text, std::string(50, 'x'));
}

TEST_F(TextCtrlTest, ProgramTextIsNeverUndoneAndReportsRealChanges) {
    GuiTextCtrl* c = make(0);
    c->setText("eins");
    EXPECT_EQ(changes, 1);
    // Setting the same text again is no change and calls no callback; appending nothing is treated
    // alike below.
    c->setText("eins");
    EXPECT_EQ(changes, 1);
    key(c, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(c->text, "eins");
    c->appendText("");
    EXPECT_EQ(changes, 1);
    c->appendText(" zwei");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(c->getCursor(), 9);
    std::string value;
    EXPECT_TRUE(c->getValueText(value));
    EXPECT_EQ(value, "eins zwei");

    GuiTextCtrl* ro = make(GuiTextCtrl::ReadOnly, 100, 28, 10, 60);
    // The state is pushed by hand so that undo has something to return to: its refusal then comes
    // from the read-only flag and not from an empty stack.
    ro->undoStack.push_back({"alt", 0, -1, -1});
    EXPECT_FALSE(ro->undo());
    type(ro, "x");
    key(ro, SDLK_BACKSPACE);
    EXPECT_EQ(ro->text, "");
}

TEST_F(TextCtrlTest, PasteIntoOneLineJoinsLinesAndUndoesInOneStep) {
    GuiTextCtrl* c = make(0);
    c->setText("[]");
    c->cursor = 1;
    struct {
        const char* clip;
        const char* expected;
    } cases[] = {{"erste\nzweite", "[erste zweite]"}, {"a\r\nb", "[a  b]"}};
    // The line break becomes a space, and \r\n becomes two, one for each character. Undo must
    // return the whole paste at once, and redo must give the joined text, not the raw clipboard.
    for (const auto& k : cases) {
        c->setText("[]");
        c->cursor = 1;
        ASSERT_EQ(SDL_SetClipboardText(k.clip), 0) << SDL_GetError();
        key(c, SDLK_v, KMOD_LCTRL);
        EXPECT_EQ(c->text, k.expected);
        key(c, SDLK_z, KMOD_LCTRL);
        EXPECT_EQ(c->text, "[]");
        key(c, SDLK_z, KMOD_LCTRL | KMOD_RSHIFT);
        EXPECT_EQ(c->text, k.expected);
    }
    GuiTextCtrl* multi = make(GuiTextCtrl::MultiLine, 200, 100, 10, 60);
    SDL_SetClipboardText("a\nb");
    key(multi, SDLK_v, KMOD_RCTRL);
    EXPECT_EQ(multi->text, "a\nb");
}

TEST_F(TextCtrlTest, MaskedShowsBulletsCopiesNothingButGivesItsValue) {
    GuiTextCtrl* c = make(GuiTextCtrl::Masked | GuiTextCtrl::MultiLine);
    EXPECT_TRUE(c->secretValue);
    // Masked wins over MultiLine when both are given.
    EXPECT_FALSE(c->multiLine);
    type(c, "geheim\n1");
    for (const CharMetrics& g : c->glyphs) EXPECT_EQ(g.codepoint, 0x2022u);
    // Eight characters, eight bullets: the break shows as a bullet as well, and the extra entry
    // after a final break has no place here.
    EXPECT_EQ(c->glyphs.size(), 8u);
    std::string value;
    EXPECT_TRUE(c->getValueText(value));
    EXPECT_EQ(value, "geheim\n1");
    // A known text goes into the clipboard first, so that a copy or cut of the masked value would
    // show as a change.
    SDL_SetClipboardText("vorher");
    key(c, SDLK_a, KMOD_LCTRL);
    EXPECT_EQ(c->getSelectedText(), "");
    key(c, SDLK_c, KMOD_LCTRL);
    key(c, SDLK_x, KMOD_LCTRL);
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "vorher");
    // SDL hands out a copy that the caller must release with SDL_free.
    SDL_free(clip);
    EXPECT_EQ(c->text, "geheim\n1");
    // Backspace with a selection removes one character and the selection.
    key(c, SDLK_BACKSPACE);
    EXPECT_EQ(c->text, "geheim\n");
    EXPECT_EQ(c->getSelection(), std::make_pair(-1, -1));
    EXPECT_FALSE(c->undoStack.empty());
    c->setText("");
    // Both stacks must be empty, or undo could bring an earlier masked value back.
    EXPECT_TRUE(c->undoStack.empty() && c->redoStack.empty());
}

TEST_F(TextCtrlTest, ClicksDoubleClicksAndDrags) {
    GuiTextCtrl* c = make(0);
    c->setText("alpha beta, gamma delta");
    const int y = lineY(c, 0);
    struct {
        Uint32 gap;
        int dx;
        bool word;
    } cases[] = {{300, 2, true}, {450, 0, false}, {300, 5, false}, {399, 3, true}, {400, 0, false}};
    // A second click counts as double when it comes less than 400 ms later and, in these rows, at
    // most 3 px away: 399 ms and 3 px select the word, 400 ms or 5 px do not. The word is 6..10,
    // without the comma at 10.
    for (const auto& k : cases) {
        // Forgets the last click of the previous row, so that this row's first click starts a new
        // pair.
        c->lastClickTicks = 0;
        click(c, midX(c, 7), y);
        gNow += k.gap;
        click(c, midX(c, 7) + k.dx, y);
        if (k.word)
            EXPECT_EQ(c->getSelection(), std::make_pair(6, 10)) << k.gap << "/" << k.dx;
        else
            EXPECT_EQ(c->selStart, c->selEnd) << k.gap << "/" << k.dx;
        gNow += 1000;
    }
    // A double click on the space after a word selects that word.
    click(c, midX(c, 5), y);
    gNow += 100;
    click(c, midX(c, 5), y);
    EXPECT_EQ(c->getSelection(), std::make_pair(0, 5));
    EXPECT_EQ(c->getSelectedText(), "alpha");
    gNow += 1000;

    // Drag from 10 back to 4: selection 4..10, caret 10.
    send(c, MouseButton(wid, SDL_MOUSEBUTTONDOWN, c->glyphs[10].x, y));
    SDL_Event motion = MouseMotion(wid, c->glyphs[4].x, y);
    // Marks the left button as held, which makes the motion part of a drag.
    motion.motion.state = SDL_BUTTON_LMASK;
    send(c, motion);
    send(c, MouseButton(wid, SDL_MOUSEBUTTONUP, c->glyphs[4].x, y));
    EXPECT_EQ(c->getSelection(), std::make_pair(4, 10));
    EXPECT_EQ(c->getCursor(), 10);

    GuiTextCtrl* multi = make(GuiTextCtrl::MultiLine, 300, 150, 10, 60);
    multi->setText("eins\nzwei");
    gNow += 1000;
    click(multi, multi->x + 40, multi->y + 140);
    EXPECT_EQ(multi->getCursor(), 9) << "a click below the last line goes to the end";
}

TEST_F(TextCtrlTest, ScrollBarPageAndWheel) {
    GuiTextCtrl* c = make(GuiTextCtrl::MultiLine, 200, 120);
    std::string many;
    for (int i = 0; i < 40; ++i) many += "Zeile " + std::to_string(i) + "\n";
    c->setText(many);
    ASSERT_TRUE(c->vScrollBar.visible);
    ASSERT_FALSE(c->hScrollBar.visible);
    const int lh = c->lineHeight();
    // A reference, so the release below is placed by the thumb as it stands by then, not as it was
    // at the press.
    const SDL_Rect& thumb = c->vScrollBar.thumb;
    send(c, MouseButton(wid, SDL_MOUSEBUTTONDOWN, thumb.x + 3, thumb.y + thumb.h + 5));
    send(c, MouseButton(wid, SDL_MOUSEBUTTONUP, thumb.x + 3, thumb.y + thumb.h + 5));
    EXPECT_EQ(c->scrollY, 120 - lh) << "the view height less one line";
    EXPECT_EQ(c->getCursor(), 0) << "a press on the bar leaves the caret";

    c->scrollY = 0;
    SDL_Event wheel = MouseWheel(wid, c->x + 20, c->y + 20, -2);
    send(c, wheel);
    EXPECT_EQ(c->scrollY, 2 * lh);

    // Shift with a vertical notch scrolls both ways at once.
    c->setText(std::string(300, 'w') + "\n" + many);
    c->scrollX = c->scrollY = 0;
    // SDL's wheel event has no modifier field, so Shift is set in SDL's global keyboard state; it
    // has to be cleared again or later events would see it held.
    SDL_SetModState(KMOD_LSHIFT);
    send(c, MouseWheel(wid, c->x + 20, c->y + 20, -1));
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(c->scrollY, lh);
    EXPECT_EQ(c->scrollX, 40);
}

TEST_F(TextCtrlTest, CaretFollowsFocusAfterDebounceAndBlinks) {
    GuiTextCtrl* c = make(0);
    app->windowHasFocus = true;
    app->focusedEditor = c;
    // The control first sees the focus at 1000 and takes it once it has lasted 50 ms: not yet at
    // 1049, but at 1050.
    c->update(1000);
    EXPECT_FALSE(c->active);
    c->update(1049);
    EXPECT_FALSE(c->active);
    c->update(1050);
    EXPECT_TRUE(c->active);
    EXPECT_TRUE(c->caretVisible);
    // Gone and back within 50 ms: undisturbed.
    app->focusedEditor = nullptr;
    c->update(2000);
    app->focusedEditor = c;
    c->update(2030);
    // 2100 is more than 50 ms after the loss at 2000; the return at 2030 must have called that
    // loss off.
    c->update(2100);
    EXPECT_TRUE(c->active);

    // Visible at once after gaining the focus, first off 500 ms later.
    app->focusedEditor = nullptr;
    c->update(3000);
    c->update(3050);
    EXPECT_FALSE(c->active);
    app->focusedEditor = c;
    c->update(4000);
    c->update(4050);
    ASSERT_TRUE(c->active);
    SDL_Renderer* r = app->main->renderer;
    // The blink counts from 4050, when the control became active, not from 4000, when the focus
    // came: the caret is on at 4549 and off at 4550.
    gNow = 4549;
    c->render(r);
    EXPECT_TRUE(c->caretVisible);
    gNow = 4550;
    c->render(r);
    EXPECT_FALSE(c->caretVisible);
    // Typing (a key press, then its text) keeps it steady for a second.
    key(c, SDLK_a);
    type(c, "a");
    // The steps add up to 999 ms after the key, the last moment of the steady second; one more
    // turns the caret off.
    for (Uint32 step : {600u, 399u}) {
        gNow += step;
        c->render(r);
        EXPECT_TRUE(c->caretVisible) << step;
    }
    gNow += 1;
    c->render(r);
    EXPECT_FALSE(c->caretVisible) << "blinks 1 s after the last key";

    // A blink asks for the field alone to be drawn again; a field that lets
    // what is below show through asks for the whole window.
    for (Uint8 alpha : {255, 128}) {
        c->background.a = alpha;
        // Emptied before the update, so that the one entry expected for an opaque field can only
        // come from the blink.
        root->damaged.clear();
        GuiEngine::finishFrame();
        GuiEngine::finishFrame();
        c->update(gNow + 500);
        EXPECT_EQ(root->damaged.size(), alpha == 255 ? 1u : 0u) << int(alpha);
        EXPECT_EQ(GuiEngine::sDamageRequested, alpha == 255) << int(alpha);
        EXPECT_EQ(GuiEngine::sFrameRequested, alpha != 255) << int(alpha);
    }
}

TEST_F(TextCtrlTest, Screenshot) {
    GuiTextCtrl* single = make(0, 300, 28, 10, 10);
    single->setText("Grüße aus Köln – „Wissen“");
    GuiTextCtrl* masked = make(GuiTextCtrl::Masked, 300, 28, 10, 50);
    masked->setText("Passwort");
    GuiTextCtrl* multi = make(GuiTextCtrl::MultiLine, 300, 120, 10, 90);
    std::string many;
    for (int i = 0; i < 12; ++i) many += "Zeile " + std::to_string(i) + "\tmit Tab und einem recht langen Text\n";
    multi->setText(many);
    GuiTextCtrl* wrapped = make(GuiTextCtrl::MultiLine | GuiTextCtrl::Wrap, 280, 120, 330, 90);
    wrapped->setText(
        "Ein umbrechendes Feld bricht lange Zeilen an Leerzeichen um, "
        "und ein Wortungetüm wie Donaudampfschifffahrtsgesellschaft bricht zwischen Zeichen.");
    root->setFocus(single);
    app->windowHasFocus = true;
    app->focusedEditor = single;
    single->selStart = 0;
    single->selEnd = 5;
    app->passes(3);
    SDL_Renderer* r = app->main->renderer;
    ASSERT_TRUE(SaveScreenshot(r, 640, 400, "controls_text_ctrl"));
    SDL_Color frame = PixelAt(r, 10, 20);
    EXPECT_EQ(frame.r, 122);
    SDL_Color bar =
        PixelAt(r, multi->vScrollBar.track.x + 5, multi->vScrollBar.track.y + multi->vScrollBar.track.h - 2);
    // Two px above the track's end the thumb does not reach, since the text is shown from its top.
    EXPECT_EQ(bar.r, 230);
}

}  // namespace
