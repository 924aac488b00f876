// Typing, erasing, Backspace, Delete and Enter.
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

namespace {

// Checks the edits behind the typing keys by running one on a small document and comparing the
// returned caret and the whole document with what is expected. Positions are pairs of block index
// and byte offset; an object block has offset 0 before it and 1 after it. Several tests call the
// same document repeatedly, so each call starts from the result of the one before and their order
// matters.
TEST(TextEdits, InsertText) {
    RtDocument d = Doc({ObjectBlock("O")});
    // Both control characters are dropped, so the offset stays 0, yet the paragraph made to hold
    // the text remains in front of the object.
    EXPECT_EQ(d.insertText({0, 0}, "\x01\x02", {}), (RtPos{0, 0}));
    ASSERT_EQ(d.blocks.size(), 2u);
    EXPECT_EQ(d.block(0).kind, RtBlock::Paragraph);
    EXPECT_EQ(d.block(1).kind, RtBlock::Object);

    RtDocument p;
    // The line end \r\n is stored as \n, so four bytes typed move the caret by three.
    EXPECT_EQ(p.insertText({0, 0}, "a\r\nb", {}), (RtPos{0, 3}));
    EXPECT_EQ(p.block(0).plain(), "a\nb");
    RtStyle bold;
    bold.bold = true;
    // Typing bold inside plain text cuts the run into "a", "X" and "\nb". The "Y" that follows has
    // the same style and joins "X".
    EXPECT_EQ(p.insertText({0, 1}, "X", bold), (RtPos{0, 2}));
    ASSERT_EQ(p.block(0).runs.size(), 3u);
    EXPECT_EQ(p.insertText({0, 2}, "Y", bold), (RtPos{0, 3}));
    EXPECT_EQ(p.block(0).runs[1].text, "XY");

    RtDocument code = Doc({CodeBlock("ab")});
    EXPECT_EQ(code.insertText({0, 1}, "\r\n", bold), (RtPos{0, 2}));
    EXPECT_EQ(code.block(0).codeText, "a\nb");
}

TEST(TextEdits, EraseAcrossBlocks) {
    struct Case {
        const char* name;
        RtDocument doc;
        RtPos a, b, result;
        RtDocument expected;
    };
    RtBlock listed = Heading({Text("Kopf")}, 2);
    listed.listLevels = {true};
    RtBlock listedHead = Heading({Text("Kotz")}, 2);
    listedHead.listLevels = {true};
    // The block where the range starts decides the kind, level and list levels of the joined
    // block. In the first case "Ko" stays and "Absatz" loses its first four letters, which gives
    // "Kotz" in the listed heading. In code, objects turn into their labels: "a" and "d", "L", "e"
    // make "adLe".
    const std::vector<Case> cases = {
        {"heading into paragraph", Doc({listed, Para({Text("Absatz")})}), {0, 2}, {1, 4}, {0, 2}, Doc({listedHead})},
        {"object to the middle of the next paragraph",
         Doc({Para({Text("x")}), ObjectBlock("O"), Para({Text("abcd")})}),
         {1, 0},
         {2, 2},
         {1, 0},
         Doc({Para({Text("x")}), Para({Text("cd")})})},
        {"paragraph end to object start changes nothing",
         Doc({Para({Text("x")}), ObjectBlock("O")}),
         {0, 1},
         {1, 0},
         {0, 1},
         Doc({Para({Text("x")}), ObjectBlock("O")})},
        {"paragraph into code",
         Doc({Para({Text("ab", true)}), CodeBlock("cd")}),
         {0, 1},
         {1, 1},
         {0, 1},
         Doc({Para({Text("a", true), Text("d")})})},
        {"code into paragraph, objects as labels",
         Doc({CodeBlock("ab"), Para({Text("cd"), Obj("L"), Text("e")})}),
         {0, 1},
         {1, 1},
         {0, 1},
         Doc({CodeBlock("adLe")})},
        {"whole document from objects",
         Doc({ObjectBlock("A"), Para({Text("x")}), ObjectBlock("B")}),
         {0, 0},
         {2, 1},
         {0, 0},
         RtDocument()},
        {"same position", Doc({Para({Text("x")})}), {0, 1}, {0, 1}, {0, 1}, Doc({Para({Text("x")})})},
        {"reversed range in one block", Doc({Para({Text("abc")})}), {0, 3}, {0, 1}, {0, 1}, Doc({Para({Text("a")})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // erase changes the document, so it works on a copy of the constant case.
        RtDocument d = c.doc;
        EXPECT_EQ(d.erase(c.a, c.b), c.result);
        EXPECT_EQ(d, c.expected) << Describe(d);
    }
    RtBlock first = Heading({Text("a")}, 3);
    first.listLevels = {false, true};
    RtDocument all = Doc({first, Separator(), CodeBlock("z")});
    // When the first block holds text, it survives without its runs but keeps its heading level
    // and list levels.
    all.erase({0, 0}, all.end());
    RtBlock emptied = first;
    emptied.runs.clear();
    EXPECT_EQ(all, Doc({emptied}));
}

TEST(TextEdits, Backspace) {
    RtDocument nested = Doc({Para({Text("a")}), Para({Text("b")}, {false, true})});
    // At the start of a list item, Backspace first removes the innermost level, then the last one,
    // and joins the paragraph before only on the third press.
    EXPECT_EQ(nested.backspace({1, 0}), (RtPos{1, 0}));
    EXPECT_EQ(nested.block(1).listLevels, std::vector<bool>{false});
    EXPECT_EQ(nested.backspace({1, 0}), (RtPos{1, 0}));
    EXPECT_TRUE(nested.block(1).listLevels.empty());
    EXPECT_EQ(nested.backspace({1, 0}), (RtPos{0, 1}));
    EXPECT_EQ(nested, Doc({Para({Text("ab")})}));

    RtDocument heading = Doc({Para({Text("a")}), Heading({Text("b")})});
    // A heading turns into a paragraph first; joining "a" would take another press.
    EXPECT_EQ(heading.backspace({1, 0}), (RtPos{1, 0}));
    EXPECT_EQ(heading, Doc({Para({Text("a")}), Para({Text("b")})}));

    RtDocument afterObject = Doc({Para({Text("ab")}), ObjectBlock("O")});
    // From behind an object the object goes and the caret moves to the end of the text before it.
    // With nothing before it, the caret lands at the start of what follows.
    EXPECT_EQ(afterObject.backspace({1, 1}), (RtPos{0, 2}));
    EXPECT_EQ(afterObject, Doc({Para({Text("ab")})}));
    RtDocument firstObject = Doc({ObjectBlock("O"), Para({Text("x")})});
    EXPECT_EQ(firstObject.backspace({0, 1}), (RtPos{0, 0}));
    EXPECT_EQ(firstObject, Doc({Para({Text("x")})}));

    RtDocument afterSeparator = Doc({Separator(), Para({Text("x")})});
    EXPECT_EQ(afterSeparator.backspace({1, 0}), (RtPos{0, 0}));
    EXPECT_EQ(afterSeparator, Doc({Para({Text("x")})}));

    RtDocument beforeObject = Doc({Para({Text("ab")}), ObjectBlock("O")});
    // In front of an object, the caret only steps back into a paragraph with text, while an empty
    // paragraph is removed.
    EXPECT_EQ(beforeObject.backspace({1, 0}), (RtPos{0, 2}));
    EXPECT_EQ(beforeObject.blocks.size(), 2u);
    RtDocument emptyBeforeObject = Doc({Para({}), ObjectBlock("O")});
    EXPECT_EQ(emptyBeforeObject.backspace({1, 0}), (RtPos{0, 0}));
    EXPECT_EQ(emptyBeforeObject, Doc({ObjectBlock("O")}));

    // The "x" is 1 byte, the joined emoji 4 + 3 + 4 = 11 and the object 3, which makes 15.
    // Backspace takes the object and then the whole emoji at once, so the caret goes from 15 to 12
    // to 1.
    RtDocument cluster = Doc({Para({Text("x\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), Obj("L")})});
    EXPECT_EQ(cluster.backspace({0, 15}), (RtPos{0, 12}));
    EXPECT_EQ(cluster.backspace({0, 12}), (RtPos{0, 1}));
    EXPECT_EQ(cluster.backspace({0, 0}), (RtPos{0, 0}));
    EXPECT_EQ(cluster, Doc({Para({Text("x")})}));
}

TEST(TextEdits, DeleteForward) {
    RtDocument objectAfter = Doc({Para({Text("a")}), ObjectBlock("O"), Para({Text("b")})});
    // The caret stays put while the object, then the paragraph break, is removed. At the end of
    // the document Delete does nothing.
    EXPECT_EQ(objectAfter.deleteForward({0, 1}), (RtPos{0, 1}));
    EXPECT_EQ(objectAfter, Doc({Para({Text("a")}), Para({Text("b")})}));
    EXPECT_EQ(objectAfter.deleteForward({0, 1}), (RtPos{0, 1}));
    EXPECT_EQ(objectAfter, Doc({Para({Text("ab")})}));
    EXPECT_EQ(objectAfter.deleteForward({0, 2}), (RtPos{0, 2}));
    EXPECT_EQ(objectAfter, Doc({Para({Text("ab")})}));
    EXPECT_EQ(objectAfter.deleteForward({0, 0}), (RtPos{0, 0}));
    EXPECT_EQ(objectAfter, Doc({Para({Text("b")})}));

    RtDocument afterObject = Doc({ObjectBlock("O"), Para({}), Para({Text("x")})});
    // Behind an object, an empty paragraph is removed, but one with text stays because an object
    // block cannot take it in.
    EXPECT_EQ(afterObject.deleteForward({0, 1}), (RtPos{0, 1}));
    EXPECT_EQ(afterObject, Doc({ObjectBlock("O"), Para({Text("x")})}));
    EXPECT_EQ(afterObject.deleteForward({0, 1}), (RtPos{0, 1}));
    EXPECT_EQ(afterObject.blocks.size(), 2u);
    EXPECT_EQ(afterObject.deleteForward({0, 0}), (RtPos{0, 0}));
    EXPECT_EQ(afterObject, Doc({Para({Text("x")})}));
}

TEST(TextEdits, SplitBlock) {
    RtDocument code = Doc({CodeBlock("ab")});
    EXPECT_EQ(code.splitBlock({0, 1}), (RtPos{0, 2}));
    EXPECT_EQ(code.block(0).codeText, "a\nb");
    // Enter after a trailing newline leaves the code block: the newline is dropped and a paragraph
    // with the same list levels follows. An empty code block is left in the same way.
    RtBlock trailing = CodeBlock("a\n");
    trailing.listLevels = {true};
    RtDocument ending = Doc({trailing});
    EXPECT_EQ(ending.splitBlock({0, 2}), (RtPos{1, 0}));
    RtBlock after;
    after.listLevels = {true};
    RtBlock cut = trailing;
    cut.codeText = "a";
    EXPECT_EQ(ending, Doc({cut, after}));
    RtDocument emptyCode = Doc({CodeBlock("")});
    EXPECT_EQ(emptyCode.splitBlock({0, 0}), (RtPos{1, 0}));
    EXPECT_EQ(emptyCode, Doc({CodeBlock(""), Para({})}));

    RtBlock withExtra = Para({Text("abc")});
    withExtra.extra = "{\"k\":1}";
    RtDocument start = Doc({withExtra});
    // Splitting at the start moves the text to a new block, while extra stays with the emptied
    // first one.
    EXPECT_EQ(start.splitBlock({0, 0}), (RtPos{1, 0}));
    RtBlock emptied = withExtra;
    emptied.runs.clear();
    EXPECT_EQ(start, Doc({emptied, Para({Text("abc")})}));

    RtDocument emptyItem = Doc({Para({}, {false, true})});
    // In an empty list item, Enter drops the innermost level instead of adding a block.
    EXPECT_EQ(emptyItem.splitBlock({0, 0}), (RtPos{0, 0}));
    EXPECT_EQ(emptyItem.block(0).listLevels, std::vector<bool>{false});

    RtBlock head = Heading({Text("Titel")}, 2);
    RtDocument heading = Doc({head});
    // At the end of a heading a plain paragraph follows; in the middle both halves stay headings
    // of level 2.
    EXPECT_EQ(heading.splitBlock({0, 5}), (RtPos{1, 0}));
    EXPECT_EQ(heading, Doc({head, Para({})}));
    RtDocument middle = Doc({head});
    EXPECT_EQ(middle.splitBlock({0, 2}), (RtPos{1, 0}));
    EXPECT_EQ(middle, Doc({Heading({Text("Ti")}, 2), Heading({Text("tel")}, 2)}));

    RtDocument object = Doc({ObjectBlock("O")});
    // Offset 0 puts an empty paragraph before the object and offset 1 puts one after it, so text
    // can be typed on either side.
    EXPECT_EQ(object.splitBlock({0, 0}), (RtPos{1, 0}));
    EXPECT_EQ(object, Doc({Para({}), ObjectBlock("O")}));
    EXPECT_EQ(object.splitBlock({1, 1}), (RtPos{2, 0}));
    EXPECT_EQ(object, Doc({Para({}), ObjectBlock("O"), Para({})}));
}

// The main window builds a document of links line by line.
TEST(TextEdits, BuildingLineByLine) {
    RtDocument d;
    RtPos at{0, 0};
    for (const char* line : {"Eins", "Zwei", "Drei"}) {
        // The first line goes into the block the new document already has; splitting there would
        // leave an empty line at the top. The test on the caret works because no line is empty.
        if (!(at == RtPos{0, 0})) at = d.splitBlock(at);
        RtStyle link;
        link.linkDatabase = "db";
        link.linkDocument = line;
        at = d.insertText(at, line, link);
    }
    EXPECT_EQ(d.plainText({0, 0}, d.end()), "Eins\nZwei\nDrei");
    EXPECT_EQ(d.block(2).runs[0].style.linkDocument, "Drei");
}

}  // namespace
