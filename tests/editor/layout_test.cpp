// Layout: lines and fragments, wrapping, markers, and the reuse of block
// layouts between runs.
#include "tests/editor/editor_support.h"

namespace {

using Layout = EditorTest;

RtBlock ListItem(const std::string& text, std::vector<bool> levels, bool continued = false) {
    RtBlock b;
    b.runs.push_back(RtRun{text, RtStyle{}, "", ""});
    b.listLevels = std::move(levels);
    b.continued = continued;
    return b;
}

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
        for (const auto& bl : ed->layouts) markers.push_back(bl.marker);
        EXPECT_EQ(markers, c.markers) << c.what;
    }
}

TEST_F(Layout, LinesOfAParagraph) {
    make(300, 200);
    ed->setDocument(Paragraphs({""}));
    ed->layOut();
    ASSERT_EQ(ed->layouts[0].lines.size(), 1u);
    EXPECT_EQ(ed->layouts[0].lines[0].height, TTF_FontLineSkip(EditorFont(0, false, false, 15)));

    ed->setDocument(Paragraphs({"a\n"}));
    ed->layOut();
    const auto& lines = ed->layouts[0].lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].hardBreak);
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
    for (const std::string& text : {word, word + " ", word + "     "}) {
        ed->setDocument(Paragraphs({text}));
        ed->layOut();
        EXPECT_EQ(ed->layouts[0].lines.size(), 1u) << text.size();
    }
    ed->setDocument(Paragraphs({word + "a"}));
    ed->layOut();
    EXPECT_EQ(ed->layouts[0].lines.size(), 2u);  // cut between clusters
    EXPECT_EQ(ed->layouts[0].lines[0].end, word.size());
}

TEST_F(Layout, AMegabyteOfBlanksIsOneLineAndCheapToDraw) {
    make(300, 200);
    ed->setDocument(Paragraphs({"Anfang" + std::string(1 << 20, ' ') + "Ende"}));
    draw();
    ASSERT_EQ(ed->layouts[0].lines.size(), 2u);
    const RichTextEditor::Frag& f = ed->layouts[0].lines[0].frags[0];
    ASSERT_NE(f.texture, nullptr);
    EXPECT_LT(f.textureWidth, 100);  // "Anfang" only, not the blanks
    // Clicks still find their place.
    RtPos p = ed->hitTest(ed->measure(f.font, "Anfang   ") + 1, ed->layouts[0].y + 2);
    EXPECT_EQ(p.offset, 9u);
}

TEST_F(Layout, TypingLaysOutOnlyTheTouchedBlock) {
    make(400, 300);
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) texts.push_back("Absatz " + std::to_string(i % 7));  // many equal ones
    ed->setDocument(Paragraphs(texts));
    draw();
    size_t before = ed->blockLayoutCount;
    SDL_Texture* kept = ed->layouts[1].lines[0].frags[0].texture;
    ASSERT_NE(kept, nullptr);
    ed->caret = ed->anchor = RtPos{100, 3};
    ed->insertTyped("x");
    draw();
    EXPECT_EQ(ed->blockLayoutCount, before + 1);
    EXPECT_EQ(ed->layouts[1].lines[0].frags[0].texture, kept);
    // Equal paragraphs each keep a layout of their own.
    for (size_t i = 0; i < ed->layouts.size(); ++i)
        for (size_t j = i + 1; j < std::min(ed->layouts.size(), i + 20); ++j)
            if (ed->layouts[i].lines[0].frags[0].texture != nullptr) {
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
    one.runs = {StyledRun(std::string("a\x1F") + "b----" + "\x1E" + "b")};
    RtDocument first;
    first.blocks = RtBlockList{two};
    ed->setDocument(first);
    draw();
    RtDocument second;
    second.blocks = RtBlockList{one};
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
    EXPECT_EQ(frags[1].width, 4 * ed->measure(frags[0].font, " "));
}

}  // namespace
