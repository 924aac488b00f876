// Layout: lines and fragments, wrapping, markers, and the reuse of block
// layouts between runs.
#include "tests/editor/editor_support.h"

#include <functional>

namespace {

using Layout = EditorTest;

// Each entry of levels is one nesting depth, outermost first: true numbers the item, false gives
// it a bullet. So {true, true} is a numbered item inside a numbered one.
RtBlock ListItem(const std::string& text, std::vector<bool> levels, bool continued = false) {
    RtBlock b;
    b.runs.push_back(RtRun{text, RtStyle{}, "", ""});
    b.listLevels = std::move(levels);
    b.continued = continued;
    return b;
}

// Empty text gives a block with no runs at all, not one with an empty run.
RtBlock Para(const std::string& text) {
    RtBlock b;
    if (!text.empty()) b.runs.push_back(RtRun{text, RtStyle{}, "", ""});
    return b;
}

TEST_F(Layout, ListMarkers) {
    make();
    const std::string dot = "\xE2\x80\xA2", circle = "\xE2\x97\xA6", square = "\xE2\x96\xAA";
    struct Case {
        const char* what;
        std::vector<RtBlock> blocks;
        std::vector<std::string> markers;
    };
    // The markers stand one per block, in block order. In the first case the bullet at the same
    // depth ends the count, so "d" starts again at "1."; in the nested case "d" goes on to "2."
    // because deeper items leave the outer count alone, while "e" opens a new inner list at "1.".
    // Bullets change with depth and the fourth depth comes round to the first sign.
    const std::vector<Case> cases = {
        {"numbers, a bullet between, numbers again",
         {ListItem("a", {true}), ListItem("b", {true}), ListItem("c", {false}), ListItem("d", {true})},
         {"1.", "2.", dot, "1."}},
        {"nested",
         {ListItem("a", {true}), ListItem("b", {true, true}), ListItem("c", {true, true}), ListItem("d", {true}),
          ListItem("e", {true, true})},
         {"1.", "1.", "2.", "2.", "1."}},
        {"a paragraph restarts", {ListItem("a", {true}), Para("x"), ListItem("b", {true})}, {"1.", "", "1."}},
        {"a continuation does not",
         {ListItem("a", {true}), ListItem("x", {true}, true), ListItem("b", {true})},
         {"1.", "", "2."}},
        {"bullets by depth",
         {ListItem("a", {false}), ListItem("b", {false, false}), ListItem("c", {false, false, false}),
          ListItem("d", {false, false, false, false})},
         {dot, circle, square, dot}},
    };
    for (const Case& c : cases) {
        RtDocument d;
        d.blocks = RtBlockList(std::vector<RtBlock>(c.blocks));
        ed->setDocument(d);
        ed->layOut();
        std::vector<std::string> markers;
        // Blocks without a marker add an empty string, so the two vectors line up block by block.
        for (const auto& bl : ed->layouts) markers.push_back(bl.marker);
        EXPECT_EQ(markers, c.markers) << c.what;
    }
}

TEST_F(Layout, LinesOfAParagraph) {
    make(300, 200);
    ed->setDocument(Paragraphs({""}));
    ed->layOut();
    // Even an empty paragraph needs one line of full font height, or the caret would have nowhere
    // to stand.
    ASSERT_EQ(ed->layouts[0].lines.size(), 1u);
    EXPECT_EQ(ed->layouts[0].lines[0].height, TTF_FontLineSkip(EditorFont(0, false, false, 15)));

    ed->setDocument(Paragraphs({"a\n"}));
    ed->layOut();
    // This reference points into the editor's layouts, so read it before the next document is set
    // or laid out.
    const auto& lines = ed->layouts[0].lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].hardBreak);
    // The end offset is exclusive and counts the newline: "a\n" gives a first line from 0 to 2 and
    // an empty second line from 2 to 2.
    EXPECT_EQ(lines[0].end, 2u);
    EXPECT_EQ(lines[1].start, 2u);
    EXPECT_EQ(lines[1].end, 2u);
}

TEST_F(Layout, TrailingBlanksNeverWrap) {
    make(300, 200);
    TTF_Font* font = EditorFont(0, false, false, 15);
    int avail = ed->textWidth();
    // The longest run of 'a' that fits the column.
    std::string word;
    while (ed->measure(font, word + "a") <= avail) word += "a";
    // The word already fills the column, so a single added blank may reach past the edge; such
    // blanks hang there instead of opening a second line.
    for (const std::string& text : {word, word + " ", word + "     "}) {
        ed->setDocument(Paragraphs({text}));
        ed->layOut();
        EXPECT_EQ(ed->layouts[0].lines.size(), 1u) << text.size();
    }
    // One letter more and there is no blank to break at, so the first line ends after the last
    // letter that fits, at offset word.size().
    ed->setDocument(Paragraphs({word + "a"}));
    ed->layOut();
    EXPECT_EQ(ed->layouts[0].lines.size(), 2u);  // cut between clusters
    EXPECT_EQ(ed->layouts[0].lines[0].end, word.size());
}

TEST_F(Layout, AMegabyteOfBlanksIsOneLineAndCheapToDraw) {
    make(300, 200);
    ed->setDocument(Paragraphs({"Anfang" + std::string(1 << 20, ' ') + "Ende"}));
    draw();
    // The blanks stay at the end of the first line and "Ende" alone wraps to the second.
    ASSERT_EQ(ed->layouts[0].lines.size(), 2u);
    const RichTextEditor::Frag& f = ed->layouts[0].lines[0].frags[0];
    ASSERT_NE(f.texture, nullptr);
    EXPECT_LT(f.textureWidth, 100);  // "Anfang" only, not the blanks
    // Clicks still find their place.
    RtPos p = ed->hitTest(ed->measure(f.font, "Anfang   ") + 1, ed->layouts[0].y + 2);
    // Six letters and three blanks make offset 9; the click lands one pixel past the third blank,
    // so offsets must still be found in the part that has no texture.
    EXPECT_EQ(p.offset, 9u);
}

TEST_F(Layout, TypingLaysOutOnlyTheTouchedBlock) {
    make(400, 300);
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) texts.push_back("Absatz " + std::to_string(i % 7));  // many equal ones
    ed->setDocument(Paragraphs(texts));
    draw();
    // The counter is compared before and after the edit, so its absolute value does not matter; a
    // difference of one means that only block 100 was laid out again.
    size_t before = ed->blockLayoutCount;
    // The texture pointer serves as the identity of an untouched block's layout: if block 1 were
    // laid out anew, the pointer could change.
    SDL_Texture* kept = ed->layouts[1].lines[0].frags[0].texture;
    ASSERT_NE(kept, nullptr);
    // Caret and anchor are set together so that no selection is left for the typed letter to
    // replace.
    ed->caret = ed->anchor = RtPos{100, 3};
    ed->insertTyped("x");
    draw();
    EXPECT_EQ(ed->blockLayoutCount, before + 1);
    EXPECT_EQ(ed->layouts[1].lines[0].frags[0].texture, kept);
    // Equal paragraphs each keep a layout of their own.
    for (size_t i = 0; i < ed->layouts.size(); ++i)
        for (size_t j = i + 1; j < std::min(ed->layouts.size(), i + 20); ++j)
            if (ed->layouts[i].lines[0].frags[0].texture != nullptr) {
                // The texts repeat every seven blocks, so a window of 19 following blocks holds at
                // least two equal to block i, except near the end. A shared texture would mean
                // that two blocks own the same layout.
                ASSERT_NE(ed->layouts[i].lines[0].frags[0].texture, ed->layouts[j].lines[0].frags[0].texture);
            }
}

// Text that holds the bytes another signature uses between its fields must
// not make two different blocks look alike: a bold "a" and a plain "b"
// against one plain run spelling the first signature's tail.
TEST_F(Layout, SignaturesTellStoredSeparatorBytesFromFields) {
    make(400, 300);
    RtBlock two;
    two.runs = {StyledRun("a", true), StyledRun("b")};
    RtBlock one;
    // The literals are split because a hex escape takes every hex digit that follows: written in
    // one piece, the "b" would become part of the escape.
    one.runs = {StyledRun(std::string("a\x1F") + "b----" + "\x1E" + "b")};
    RtDocument first;
    first.blocks = RtBlockList{two};
    ed->setDocument(first);
    draw();
    RtDocument second;
    second.blocks = RtBlockList{one};
    // The same editor takes both documents in turn, so a layout kept from the first could be
    // picked up here. The text would then read "ab" instead of the stored bytes.
    ed->setDocument(second);
    draw();
    std::string shown;
    for (const auto& f : ed->layouts[0].lines[0].frags) shown += f.text;
    EXPECT_EQ(shown, one.runs[0].text);
}

TEST_F(Layout, TabsAreFourBlanksAndStandAlone) {
    make(400, 300);
    ed->setDocument(Paragraphs({"a\tb"}));
    ed->layOut();
    const auto& frags = ed->layouts[0].lines[0].frags;
    ASSERT_EQ(frags.size(), 3u);
    EXPECT_TRUE(frags[1].isTab);
    // The width comes from the font of the fragment before the tab, and does not depend on the
    // column where the tab stands.
    EXPECT_EQ(frags[1].width, 4 * ed->measure(frags[0].font, " "));
}

// A long body of wrapping paragraphs, headings, list items, code, a
// separator and a picture near the end: about 200 KB of text. Bodies of
// another word share no block layouts.
RtDocument LongBody(const std::string& picture, const std::string& word = "Knoten") {
    std::vector<RtBlock> blocks;
    for (size_t i = 0; i < 2000; ++i) {
        const std::string text =
            "Absatz " + std::to_string(i) + ": " + word + ", Replik und Konflikt über die Signatur der Tabelle hinweg";
        RtBlock b;
        // The order of these tests decides the kind: block 0 divides by 40 and 13 too, yet becomes
        // code. Blocks 1500 and 1990 are not multiples of 97, so the separator and the picture do
        // appear.
        if (i % 97 == 0) {
            b.kind = RtBlock::Code;
            b.codeText = "code\n" + text;
        } else if (i == 1500) {
            b.kind = RtBlock::Separator;
        } else if (i == 1990) {
            b.kind = RtBlock::Object;
            b.object = picture;
            b.label = "bild.png";
        } else {
            if (i % 40 == 0) {
                b.kind = RtBlock::Heading;
                b.level = 2;
            } else if (i % 13 == 0) {
                b.listLevels = {i % 2 == 0};
            }
            // Headings, list items and plain paragraphs all get their text here; code keeps its
            // text in codeText instead.
            b.runs.push_back(RtRun{text, RtStyle{}, "", ""});
            if (i % 7 == 0) b.runs.push_back(StyledRun(" und fett", true));
        }
        blocks.push_back(std::move(b));
    }
    RtDocument d;
    d.blocks = RtBlockList(std::move(blocks));
    return d;
}

// Whether the laid-out blocks stand where a layout of the whole body puts
// them, and no pending block reaches into the view.
void ExpectPlacedAsWhole(const RichTextEditor& ed, const RichTextEditor& whole, const char* what) {
    ASSERT_EQ(ed.layouts.size(), whole.layouts.size()) << what;
    // Only blocks before pendingFrom have a final place; those after it are left out of the
    // comparison. A failed ASSERT leaves this helper only, and the calling test runs on.
    for (size_t i = 0; i < ed.pendingFrom; ++i) {
        ASSERT_EQ(ed.layouts[i].y, whole.layouts[i].y) << what << ", block " << i;
        ASSERT_EQ(ed.layouts[i].height, whole.layouts[i].height) << what << ", block " << i;
        ASSERT_EQ(ed.layouts[i].lines.size(), whole.layouts[i].lines.size()) << what << ", block " << i;
    }
    if (!ed.layoutComplete()) {
        const RichTextEditor::BlockLayout& next = ed.layouts[ed.pendingFrom];
        // The gap above the first pending block counts as part of it, so its top edge is y less
        // spaceBefore, and that must lie below the bottom of the view.
        EXPECT_GT(next.y - next.spaceBefore, ed.scrollY + ed.h) << what;
    }
}

TEST_F(Layout, ALongBodyIsLaidOutAsFarAsShownThenWhileIdle) {
    make(400, 300);
    const RtDocument body = LongBody(PictureObject(200, 80));
    ed->setDocument(body);
    draw();
    // The yardstick has the same size and picture loader but is never drawn; calling layOut()
    // directly lays out the whole body, where draw() stops once the view is filled.
    RichTextEditor whole(nullptr, 1, ed->x, ed->y, ed->w, ed->h);
    whole.imageLoader = FakePictureLoader;
    whole.setDocument(body);
    whole.layOut();
    ASSERT_TRUE(whole.layoutComplete());
    EXPECT_FALSE(ed->layoutComplete());
    EXPECT_LT(ed->pendingFrom, body.blocks.size() / 2);
    ExpectPlacedAsWhole(*ed, whole, "first frame");
    // The scroll range is an estimate until the rest is laid out.
    EXPECT_GT(ed->contentHeight, whole.contentHeight / 2);
    EXPECT_LT(ed->contentHeight, whole.contentHeight * 2);

    // Nothing is laid out while the user types; after a pause a step a pass.
    const Uint32 typed = SDL_GetTicks();
    type("x");
    whole.insertTyped("x");
    const size_t pending = ed->pendingFrom;
    // The time passed in was taken before the typing, so to the editor no pause has gone by yet.
    ed->update(typed);
    EXPECT_EQ(ed->pendingFrom, pending);
    int steps = 0;
    // One fixed time a second ahead makes every pass count as idle without sleeping, and the limit
    // of 100 steps keeps a layout that never finishes from hanging the test.
    for (Uint32 later = SDL_GetTicks() + 1000; !ed->layoutComplete() && steps < 100; ++steps) ed->update(later);
    EXPECT_TRUE(ed->layoutComplete());
    // More than one step shows that the rest is not laid out in a single long pass.
    EXPECT_GT(steps, 1);
    ExpectPlacedAsWhole(*ed, whole, "after the idle steps");
    EXPECT_EQ(ed->contentHeight, whole.contentHeight);
}

// While nothing moves the frame loop rests; the rest of a long body is laid
// out all the same, a step a pass.
TEST_F(Layout, WhileTheLoopRestsTheBodyIsLaidOut) {
    make(400, 300);
    ed->setDocument(LongBody(PictureObject(200, 80)));
    app->lowPower = true;
    app->drain();
    // Some work must still be open here, or the wait below would succeed without the loop doing
    // anything.
    ASSERT_FALSE(ed->layoutComplete());
    const Uint32 done = RunLoopUntil(
        *app, app->afterFrame, [&] { return ed->layoutComplete(); }, 4000);
    EXPECT_NE(done, 0u) << "the rest of the body waited for input";
}

TEST_F(Layout, ALongBodyPartlyLaidOutMovesAsAWholeOne) {
    make(400, 300);
    const std::string picture = PictureObject(200, 80);
    // Only the test's own editor sits in the window and gets routed keys; the yardstick is handed
    // the same key and modifiers directly, so both go through the same moves.
    auto keyBoth = [&](RichTextEditor& whole, SDL_Keycode k, Uint16 mod, int times) {
        for (int i = 0; i < times; ++i) {
            key(k, mod);
            SDL_Keysym sym{};
            sym.sym = k;
            sym.mod = mod;
            whole.handleKey(sym);
        }
    };
    struct Case {
        const char* what;
        std::function<void(RichTextEditor& whole)> act;
        bool sameScroll;
    };
    const std::vector<Case> cases = {
        {"Ctrl+End", [&](RichTextEditor& whole) { keyBoth(whole, SDLK_END, KMOD_CTRL, 1); }, true},
        {"Ctrl+End, typing, Ctrl+Home",
         [&](RichTextEditor& whole) {
             keyBoth(whole, SDLK_END, KMOD_CTRL, 1);
             type("Ende");
             whole.insertTyped("Ende");
             keyBoth(whole, SDLK_HOME, KMOD_CTRL, 1);
         },
         true},
        {"page down", [&](RichTextEditor& whole) { keyBoth(whole, SDLK_PAGEDOWN, KMOD_NONE, 12); }, true},
        {"line down and End",
         [&](RichTextEditor& whole) {
             keyBoth(whole, SDLK_DOWN, KMOD_SHIFT, 150);
             keyBoth(whole, SDLK_END, KMOD_NONE, 1);
         },
         true},
        {"the caret moved far",
         [&](RichTextEditor& whole) {
             ed->moveTo(RtPos{1200, 5}, false);
             whole.moveTo(RtPos{1200, 5}, false);
         },
         true},
        {"a picture near the end found",
         [&](RichTextEditor& whole) {
             EXPECT_TRUE(ed->selectObject(picture));
             EXPECT_TRUE(whole.selectObject(picture));
         },
         true},
        {"the wheel, then a click",
         [&](RichTextEditor& whole) {
             for (int i = 0; i < 300; ++i) Route(root, MouseWheel(app->main->windowId, wx(10), wy(10), -1));
             // The wheel went to one editor only, so the yardstick takes over its scroll position;
             // the click at the same point then has to hit the same text in both.
             whole.scrollY = ed->scrollY;
             press(wx(30), ed->y + 100);
             release(wx(30), ed->y + 100);
             whole.moveCursorTo(wx(30), ed->y + 100);
         },
         true},
        {"the scroll bar dragged down",
         [&](RichTextEditor&) {
             // Draw first, so that the thumb position read below belongs to this document.
             draw();
             const int bx = ed->x + ed->w - 7;
             press(bx, ed->scrollBar.thumbStart() + 2);
             SDL_Event m = MouseMotion(app->main->windowId, bx, ed->y + ed->h * 2 / 3);
             // The motion must carry the held left button to count as a drag.
             m.motion.state = SDL_BUTTON_LMASK;
             Route(root, m);
             release(bx, ed->y + ed->h * 2 / 3);
             // The yardstick is not scrolled, since the drag works on an estimated content height
             // and may end elsewhere than on a finished one. Caret, anchor and the places of the
             // blocks are still compared.
             EXPECT_GT(ed->scrollY, ed->h * 10);
         },
         false},
    };
    for (const Case& c : cases) {
        // The case name goes into the text of the body, so no layout from the case before can be
        // reused and the body starts out partly laid out again.
        const RtDocument body = LongBody(picture, c.what);
        ed->setDocument(body);
        draw();
        ASSERT_FALSE(ed->layoutComplete()) << c.what;
        RichTextEditor whole(nullptr, 1, ed->x, ed->y, ed->w, ed->h);
        whole.imageLoader = FakePictureLoader;
        whole.setDocument(body);
        whole.layOut();
        c.act(whole);
        // The action may have moved the view, so this draw lays out whatever the new position
        // needs before the comparison.
        draw();
        EXPECT_EQ(ed->caret, whole.caret) << c.what;
        EXPECT_EQ(ed->anchor, whole.anchor) << c.what;
        if (c.sameScroll) {
            EXPECT_EQ(ed->scrollY, whole.scrollY) << c.what;
        }
        ExpectPlacedAsWhole(*ed, whole, c.what);
    }
}

}  // namespace
