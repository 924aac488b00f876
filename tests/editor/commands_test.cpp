// Editing commands and undo: the edit funnel, links, code blocks, new
// documents, and what reaches onChange.
#include "tests/editor/editor_support.h"

namespace {

// Calls the editing commands directly on the editor, mostly without key events, and checks text,
// selection, undo history and the number of onChange calls. Tests load a document, set anchor and
// caret as the selection, then run commands. An edit and its undo each raise the counter, while
// loading a document and commands that alter nothing leave it alone.
class Commands : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        make();
        ed->onChange = [this] { ++changes; };
    }
    int changes = 0;
};

TEST_F(Commands, TypingOverThreeBlocksIsOneStep) {
    ed->setDocument(Paragraphs({"eins", "zwei", "drei"}));
    ed->anchor = RtPos{0, 2};
    ed->caret = RtPos{2, 2};
    // Typing replaces the selection: "ei" from block 0 and "ei" from block 2 join around the X,
    // and the caret lands at offset 3, behind it.
    ed->insertTyped("X");
    EXPECT_EQ(value(), "eiXei");
    EXPECT_EQ(ed->anchor, (RtPos{0, 3}));
    EXPECT_EQ(ed->caret, (RtPos{0, 3}));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(ed->modified);
    ed->undo();
    EXPECT_EQ(value(), "eins | zwei | drei");
    // Undo brings back the selection as well as the text, with its direction.
    EXPECT_EQ(ed->anchor, (RtPos{0, 2}));
    EXPECT_EQ(ed->caret, (RtPos{2, 2}));
    EXPECT_EQ(changes, 2);
    ed->redo();
    EXPECT_EQ(value(), "eiXei");
}

TEST_F(Commands, NothingChangedRecordsNothing) {
    ed->setDocument(Paragraphs({"abc"}));
    ed->undo();  // nothing to undo
    EXPECT_EQ(changes, 0);
    ed->caret = ed->anchor = RtPos{0, 1};
    ed->setLink("");  // no link here, no url
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(ed->history.undoStack.empty());
    ed->setDocument(RtDocument());
    EXPECT_EQ(ed->doc.blocks.size(), 1u);
    EXPECT_EQ(ed->caret, (RtPos{0, 0}));
    EXPECT_FALSE(ed->modified);
    EXPECT_EQ(changes, 0);
}

TEST_F(Commands, Links) {
    RtDocument d;
    RtBlock b;
    b.runs = {StyledRun("vor "), StyledRun("Verweis", false, "https://a.example"), StyledRun(" nach")};
    d.blocks = RtBlockList{b};
    ed->setDocument(d);
    // The link covers offsets 4 to 11, so 6 is inside it. The checks at 5 and 10 lie near its two
    // ends and show that the whole link changed.
    ed->caret = ed->anchor = RtPos{0, 6};
    EXPECT_EQ(ed->linkUrlAtCursor(), "https://a.example");
    ed->setLink("https://b.example");  // the whole link under the caret
    EXPECT_EQ(ed->doc.styleAt(RtPos{0, 5}).url, "https://b.example");
    EXPECT_EQ(ed->doc.styleAt(RtPos{0, 10}).url, "https://b.example");
    ed->setLink("");
    EXPECT_FALSE(ed->doc.isLinkAt(RtPos{0, 5}));
    EXPECT_FALSE(ed->doc.isLinkAt(RtPos{0, 10}));
    // Outside any link the url itself is inserted as one.
    ed->caret = ed->anchor = ed->doc.end();
    ed->setLink("https://c.example");
    EXPECT_EQ(value(), "vor Verweis nachhttps://c.example");
    EXPECT_EQ(ed->caret, ed->doc.end());
    // "vor Verweis nach" has 16 characters, so offset 20 falls within the inserted address.
    EXPECT_EQ(ed->doc.styleAt(RtPos{0, 20}).url, "https://c.example");
}

TEST_F(Commands, CodeKeepsTheSelectionDirection) {
    ed->setDocument(Paragraphs({"eins", "zwei"}));
    ed->anchor = RtPos{1, 2};
    ed->caret = RtPos{0, 1};  // made backwards
    ed->setCode();
    ASSERT_EQ(ed->doc.block(0).kind, RtBlock::Code);
    // The caret stays the start of the selection, now inside the code block.
    EXPECT_EQ(ed->caret, (RtPos{0, 1}));
    // Both paragraphs become one code text, "eins\nzwei". "zwei" starts at 4 + 1 = 5, so offset 2
    // in the old block 1 is now 5 + 2 = 7.
    EXPECT_EQ(ed->anchor, (RtPos{0, 7}));
}

TEST_F(Commands, FormattingSeparatorsObjectsAndLists) {
    ed->setDocument(Paragraphs({"eins", "zwei"}));
    ed->anchor = RtPos{0, 0};
    ed->caret = RtPos{1, 1};
    ed->toggleList(true);
    EXPECT_EQ(ed->doc.block(0).listLevels, std::vector<bool>{true});
    ed->indent(+1);
    // Block 1 is checked because indenting must reach the whole selection, not just the block
    // where it starts.
    EXPECT_EQ(ed->doc.block(1).listLevels.size(), 2u);
    ed->toggleFlag(RtDocument::Italic);
    EXPECT_TRUE(ed->flagActive(RtDocument::Italic));
    ed->setHeading(2);
    EXPECT_EQ(ed->doc.block(0).kind, RtBlock::Heading);
    ed->setParagraph();
    EXPECT_EQ(ed->doc.block(0).kind, RtBlock::Paragraph);
    ed->caret = ed->anchor = RtPos{0, 2};
    ed->insertSeparator();
    bool separator = false;
    for (const RtBlock& b : ed->doc.blocks) separator |= b.kind == RtBlock::Separator;
    EXPECT_TRUE(separator);
    ed->insertObject("{\"anhang\":2}", "a.pdf");
    EXPECT_TRUE(ed->selectObject("{\"anhang\":2}"));
    EXPECT_EQ(ed->doc.block(ed->caret.block).kind, RtBlock::Object);
    // An object block has two caret places, 0 before it and 1 behind it; selecting the object
    // spans both.
    EXPECT_EQ(ed->caret.offset, 1u);
    EXPECT_EQ(ed->anchor.offset, 0u);
    RtPos before = ed->caret;
    EXPECT_FALSE(ed->selectObject("{\"fehlt\":1}"));
    EXPECT_EQ(ed->caret, before);
    // One onChange call for each undo step keeps these counts equal over all the commands above.
    int steps = static_cast<int>(ed->history.undoStack.size());
    EXPECT_EQ(steps, changes);
}

TEST_F(Commands, TheScreenplayFindsTheEditorByName) {
    GuiObject* found = root->findByName("editor");
    ASSERT_EQ(found, ed);
    EXPECT_TRUE(found->setValueText("a\nb"));
    std::string v;
    EXPECT_TRUE(found->getValueText(v));
    EXPECT_EQ(v, "a | b");
}

}  // namespace
