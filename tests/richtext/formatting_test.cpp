// Style flags, links, lists, block kinds, separators and objects.
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

namespace {

// Checks the operations that change how text and blocks look: style flags, links, lists, block
// kinds and inserted separators or objects. Most tests build a small document, apply an operation
// to a range and compare the blocks that result. Ranges may be given in either order, and runs
// that end up with equal style are expected to merge, which the whole-document comparisons rely
// on. Offsets count bytes within a block, with an inline object taking three.
TEST(Formatting, StyleAt) {
    RtRun link = Link("link", "https://x.example/", true);
    const RtDocument d = Doc({Para({link, Text("plain")}), Para({link})});
    struct Case {
        RtPos at;
        bool bold;
        std::string url;
    };
    // Bold carries over at the edge of a link but the address does not; only a position inside the
    // link reports it.
    const std::vector<Case> cases = {
        {{0, 4}, true, ""},                    // end of the link, plain text follows
        {{0, 2}, true, "https://x.example/"},  // inside the link
        {{1, 0}, true, ""},                    // start of a block that starts with a link
        {{0, 6}, false, ""},                   // inside the plain text
    };
    for (const Case& c : cases) {
        const RtStyle s = d.styleAt(c.at);
        EXPECT_EQ(s.bold, c.bold) << c.at.offset;
        EXPECT_EQ(s.url, c.url) << c.at.offset;
    }
    EXPECT_EQ(Doc({CodeBlock("x")}).styleAt({0, 1}), RtStyle());
}

TEST(Formatting, HasAndToggleFlag) {
    const RtDocument withObject = Doc({Para({Text("ab", true), Obj("L")})});
    // The range ends at 5, two letters plus three for the object, and the object does not stop it
    // from counting as bold.
    EXPECT_TRUE(withObject.hasFlag({0, 0}, {0, 5}, RtDocument::Bold));
    const RtDocument nothing = Doc({Para({}), CodeBlock("x")});
    // With no text that could carry the flag the answer is false, not true for want of a
    // counterexample.
    EXPECT_FALSE(nothing.hasFlag({0, 0}, {1, 1}, RtDocument::Bold));

    RtDocument d = Doc({Para({Text("ab", true), Text("cd")})});
    // Part of the range lacks bold, so the toggle sets it throughout; the next call finds it
    // everywhere and clears it. An empty range changes nothing.
    d.toggleFlag({0, 0}, {0, 4}, RtDocument::Bold);
    EXPECT_EQ(d, Doc({Para({Text("abcd", true)})}));
    d.toggleFlag({0, 0}, {0, 4}, RtDocument::Bold);
    EXPECT_EQ(d, Doc({Para({Text("abcd")})}));
    d.toggleFlag({0, 1}, {0, 1}, RtDocument::Bold);
    EXPECT_EQ(d, Doc({Para({Text("abcd")})}));
    // The reversed range splits the run into a, bc and d.
    d.toggleFlag({0, 3}, {0, 1}, RtDocument::Italic);
    ASSERT_EQ(d.block(0).runs.size(), 3u);
    EXPECT_TRUE(d.block(0).runs[1].style.italic);
    EXPECT_EQ(d.block(0).runs[1].text, "bc");
}

TEST(Formatting, Links) {
    RtRun docLink = Text("abcdef");
    docLink.style.linkDatabase = "db";
    docLink.style.linkDocument = "doc";
    RtDocument d = Doc({Para({docLink})});
    // The new address replaces the document link in the middle run only, so a run never points to
    // both.
    d.setLink({0, 2}, {0, 4}, "https://y.example/");
    ASSERT_EQ(d.block(0).runs.size(), 3u);
    EXPECT_EQ(d.block(0).runs[0].style.linkDocument, "doc");
    EXPECT_EQ(d.block(0).runs[1].style.url, "https://y.example/");
    EXPECT_TRUE(d.block(0).runs[1].style.linkDocument.empty());
    EXPECT_EQ(d.block(0).runs[2].style.linkDocument, "doc");
    d.removeLink({0, 0}, {0, 6});
    EXPECT_EQ(d, Doc({Para({Text("abcdef")})}));

    // The text is ab-cde. The runs cd and e share an address and form one link from 3 to 6 despite
    // different styles; the dash keeps ab apart even though its address is the same.
    const RtDocument broken = Doc({Para({Link("ab", "u"), Text("-"), Link("cd", "u", true), Link("e", "u")})});
    RtPos s, e;
    ASSERT_TRUE(broken.linkRange({0, 4}, s, e));
    EXPECT_EQ(s, (RtPos{0, 3}));
    EXPECT_EQ(e, (RtPos{0, 6}));
    ASSERT_TRUE(broken.linkRange({0, 2}, s, e));  // the exact end of the first group
    EXPECT_EQ(s, (RtPos{0, 0}));
    EXPECT_EQ(e, (RtPos{0, 2}));
    EXPECT_TRUE(broken.isLinkAt({0, 6}));
    EXPECT_FALSE(Doc({Para({Text("x")})}).linkRange({0, 0}, s, e));
}

TEST(Formatting, Lists) {
    RtDocument d = Doc({Para({Text("a")}, {true}), Para({Text("b")}, {false, false}), Separator()});
    // true asks for numbering. The second block is not numbered at its innermost level, so that
    // level is switched and the outer one stays; the separator is skipped.
    d.toggleList({0, 0}, {2, 0}, true);
    EXPECT_EQ(d.block(0).listLevels, std::vector<bool>{true});
    EXPECT_EQ(d.block(1).listLevels, (std::vector<bool>{false, true}));
    // Now both text blocks are numbered, so the toggle takes them out of the list entirely, outer
    // levels included.
    d.toggleList({0, 0}, {2, 0}, true);
    EXPECT_TRUE(d.block(0).listLevels.empty());
    EXPECT_TRUE(d.block(1).listLevels.empty());

    RtDocument onlySeparators = Doc({Separator()});
    onlySeparators.toggleList({0, 0}, {0, 1}, false);
    EXPECT_EQ(onlySeparators, Doc({Separator()}));

    RtBlock item = Para({Text("a")}, {true});
    item.continued = true;
    RtDocument n = Doc({item});
    // The added level copies the kind of the innermost one, and continued is kept.
    n.indent({0, 0}, {0, 0}, 1);
    EXPECT_EQ(n.block(0).listLevels, (std::vector<bool>{true, true}));
    EXPECT_TRUE(n.block(0).continued);
    n.indent({0, 0}, {0, 0}, -5);
    // The two outdents together remove both levels, and continued cannot outlive the last of them.
    n.indent({0, 0}, {0, 0}, -1);
    EXPECT_TRUE(n.block(0).listLevels.empty());
    EXPECT_FALSE(n.block(0).continued);

    RtDocument deep = Doc({Para({Text("a")}, std::vector<bool>(16, false))});
    // Sixteen levels is the maximum; a further indent is ignored.
    deep.indent({0, 0}, {0, 0}, 1);
    EXPECT_EQ(deep.block(0).listLevels.size(), 16u);
    RtDocument plain;
    // A paragraph outside any list becomes a bullet item, as there is no kind to copy.
    plain.indent({0, 0}, {0, 0}, 1);
    EXPECT_EQ(plain.block(0).listLevels, std::vector<bool>{false});

    RtBlock cont = Para({Text("x")}, {false});
    cont.continued = true;
    RtDocument set = Doc({cont});
    // Switching a level to numbered also starts the item afresh by clearing continued.
    set.setList({0, 0}, {0, 0}, RtDocument::Numbered);
    EXPECT_EQ(set.block(0).listLevels, std::vector<bool>{true});
    EXPECT_FALSE(set.block(0).continued);
}

TEST(Formatting, BlockKinds) {
    RtDocument d = Doc({CodeBlock("x\ny"), Para({Text("p")})});
    // Levels are clamped to 1 to 3, so 7 becomes 3 and the 0 below becomes 1. The code's newline
    // survives in the heading text.
    d.setHeading({0, 0}, {1, 0}, 7);
    EXPECT_EQ(d, Doc({Heading({Text("x\ny")}, 3), Heading({Text("p")}, 3)}));
    d.setHeading({0, 0}, {0, 0}, 0);
    EXPECT_EQ(d.block(0).level, 1);
    d.setParagraph({0, 0}, {1, 0});
    EXPECT_EQ(d.block(0).kind, RtBlock::Paragraph);
    EXPECT_EQ(d.block(0).level, 1);
    EXPECT_EQ(d.block(1).level, 3);  // the level stays

    RtDocument code = Doc({Para({Text("a"), Obj("L")}), Separator(), Para({Text("b")}), Para({Text("c")})});
    RtPos a{3, 1}, b{0, 0};
    // Neighbouring text blocks merge into one code block, but a separator stays and divides them.
    // The positions are rewritten in document order: the end of c, formerly block 3 offset 1, is
    // now block 2 offset 3, after b, newline and c.
    code.setCode(a, b);
    EXPECT_EQ(code, Doc({CodeBlock("aL"), Separator(), CodeBlock("b\nc")}));
    EXPECT_EQ(a, (RtPos{0, 0}));
    EXPECT_EQ(b, (RtPos{2, 3}));
}

TEST(Formatting, InsertBlocks) {
    RtDocument first = Doc({Para({Text("abc")})});
    // At the start of a paragraph the object goes in front, without leaving an empty block behind
    // it.
    EXPECT_EQ(first.insertObject({0, 0}, "{}", "O"), (RtPos{1, 0}));
    EXPECT_EQ(first, Doc({ObjectBlock("O", "{}"), Para({Text("abc")})}));
    // At the end of the last paragraph an empty one is added, so the caret has a text block to go
    // to.
    EXPECT_EQ(first.insertObject({1, 3}, "{}", "P"), (RtPos{3, 0}));
    EXPECT_EQ(first, Doc({ObjectBlock("O", "{}"), Para({Text("abc")}), ObjectBlock("P", "{}"), Para({})}));
    RtDocument middle = Doc({Para({Text("abc")})});
    EXPECT_EQ(middle.insertObject({0, 1}, "{}", "O"), (RtPos{2, 0}));
    EXPECT_EQ(middle, Doc({Para({Text("a")}), ObjectBlock("O", "{}"), Para({Text("bc")})}));
    RtDocument empty = Doc({Para({Text("x")}), Para({}), Para({Text("y")})});
    // An empty paragraph is replaced by the object, and the caret moves to the block that already
    // follows.
    EXPECT_EQ(empty.insertObject({1, 0}, "{}", "O"), (RtPos{2, 0}));
    EXPECT_EQ(empty, Doc({Para({Text("x")}), ObjectBlock("O", "{}"), Para({Text("y")})}));

    RtDocument separators;
    EXPECT_EQ(separators.insertSeparator({0, 0}), (RtPos{1, 0}));
    EXPECT_EQ(separators, Doc({Separator(), Para({})}));
    // The empty paragraph is used up again and a new one ends the document, so repeated separators
    // leave no gaps between them.
    EXPECT_EQ(separators.insertSeparator({1, 0}), (RtPos{2, 0}));
    EXPECT_EQ(separators, Doc({Separator(), Separator(), Para({})}));
}

}  // namespace
