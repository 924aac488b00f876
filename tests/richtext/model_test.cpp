// Positions (clamping and stepping), equality, and the run-list primitives.
#include "richtext/rich_text_internal.h"
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

namespace {

TEST(Model, DefaultDocument) {
    RtDocument d;
    ASSERT_EQ(d.blocks.size(), 1u);
    const RtBlock& b = d.block(0);
    EXPECT_EQ(b.kind, RtBlock::Paragraph);
    // The level has a fixed default even in a paragraph. It takes part in comparison, so a block
    // with another value would no longer equal the default one.
    EXPECT_EQ(b.level, 1);
    EXPECT_TRUE(b.runs.empty() && b.listLevels.empty() && b.extra.empty() && !b.continued);

    RtDocument objectOnly = Doc({ObjectBlock("Bild")});
    // An object block counts as length 1, so this range covers it whole. Removing the only block
    // leaves one empty paragraph rather than a document without blocks.
    EXPECT_EQ(objectOnly.erase({0, 0}, {0, 1}), (RtPos{0, 0}));
    EXPECT_EQ(objectOnly, RtDocument());
}

TEST(Model, Clamp) {
    // Offsets count bytes. Block 0 has a two-byte character at 1 to 3; in block 2 the placeholder
    // of the object takes three bytes, 1 to 4.
    const RtDocument d = Doc({Para({Text("a\xC3\xA9")}), ObjectBlock("O"), Para({Text("x"), Obj("L"), Text("y", true)}),
                              CodeBlock("\xC3\xA9"), Para({})});
    struct Case {
        RtPos in, out;
    };
    // A position inside a character or a placeholder moves back to its start: {0, 2} gives {0, 1},
    // and both {2, 2} and {2, 3} give {2, 1}. Offsets past the end go to the end, which is 1 for
    // an object block.
    const std::vector<Case> cases = {
        {{9, 0}, {4, 0}}, {{0, 2}, {0, 1}}, {{0, 3}, {0, 3}}, {{0, 99}, {0, 3}}, {{1, 7}, {1, 1}}, {{1, 0}, {1, 0}},
        {{2, 2}, {2, 1}}, {{2, 3}, {2, 1}}, {{2, 4}, {2, 4}}, {{3, 1}, {3, 0}},  {{3, 2}, {3, 2}}, {{4, 5}, {4, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.clamp(c.in), c.out) << c.in.block << "/" << c.in.offset;
    }
    // A block index past the last goes to the end of the last block whatever the offset says. The
    // cases above cannot show this, as their last block is empty and its end is 0.
    EXPECT_EQ(Doc({Para({Text("a")}), Para({Text("bc")})}).clamp({5, 0}), (RtPos{1, 2}));
}

TEST(Model, Stepping) {
    // Block 0 has valid offsets 0, 1, 4 and 5, since the object is crossed in one step. The
    // separator has two, before and after it.
    const RtDocument d = Doc({Para({Text("x"), Obj("L"), Text("y")}), Separator(), Para({Text("ab")})});
    EXPECT_EQ(d.next({0, 1}), (RtPos{0, 4}));
    EXPECT_EQ(d.prev({0, 4}), (RtPos{0, 1}));
    // Going from the end of one block to the start of the next is a step of its own.
    EXPECT_EQ(d.next({0, 5}), (RtPos{1, 0}));
    EXPECT_EQ(d.next({1, 0}), (RtPos{1, 1}));
    EXPECT_EQ(d.next({1, 1}), (RtPos{2, 0}));
    EXPECT_EQ(d.prev({2, 0}), (RtPos{1, 1}));
    EXPECT_EQ(d.prev({1, 1}), (RtPos{1, 0}));
    EXPECT_EQ(d.prev({1, 0}), (RtPos{0, 5}));
    // At either end of the document a step returns the position it was given, which is how a loop
    // can tell that it has arrived.
    EXPECT_EQ(d.next({2, 2}), (RtPos{2, 2}));
    EXPECT_EQ(d.prev({0, 0}), (RtPos{0, 0}));
    const RtDocument four = Doc({Para({}), Para({Text("abc")}), CodeBlock("xy"), Para({})});
    EXPECT_EQ(four.prev({3, 0}), (RtPos{2, 2}));
}

// Stepping never lands where clamping would move it, even in broken text: an
// object run followed by a stray continuation byte, a truncated sequence.
TEST(Model, SteppingInMalformedText) {
    // The last "b" is a literal of its own because a hex escape would otherwise take it as a
    // further digit.
    const RtDocument d = Doc({Para({Text("a"), Obj("L"), Text("\x80")}), CodeBlock("\xE2\x82"
                                                                                   "b")});
    // Walks the whole document forwards. The walk ends when next() stays in place, and before that
    // each step has to move strictly ahead.
    for (RtPos p{0, 0};;) {
        const RtPos n = d.next(p);
        EXPECT_EQ(d.clamp(n), n);
        if (n == p) break;
        EXPECT_TRUE(RtBefore(p, n));
        p = n;
    }
    // Offset 4 lies between the object and the stray byte, but clamping would not leave a position
    // there, so the step goes on to 5.
    EXPECT_EQ(d.next({0, 1}), (RtPos{0, 5}));
    // The two bytes of the truncated sequence are passed together, up to the start of the letter
    // after them.
    EXPECT_EQ(d.next({1, 0}), (RtPos{1, 2}));
}

TEST(Model, Equality) {
    const RtDocument base = Doc({Para({Text("a")}), Para({Text("b")})});
    RtDocument level = base;
    level.blocks[0].level = 2;
    RtDocument continued = base;
    continued.blocks[1].continued = true;
    RtDocument extra = base;
    extra.blocks[0].runs[0].style.extra = "{\"k\":1}";
    // Each variant differs from the base in a single member, so leaving that member out of the
    // comparison makes exactly its check fail.
    for (const RtDocument* other : {&level, &continued, &extra}) EXPECT_FALSE(base == *other);
    // Built separately, so it shares no blocks with the base: equality must go by content, not
    // only by shared storage.
    RtDocument same = Doc({Para({Text("a")}), Para({Text("b")})});
    EXPECT_EQ(base, same);
}

TEST(Model, PlainAndLength) {
    const RtBlock object = ObjectBlock("O");
    // No text, yet a length of 1, which leaves room for a caret before and after the object.
    EXPECT_EQ(object.plain(), "");
    EXPECT_EQ(object.length(), 1u);
    const RtBlock para = Para({Text("a"), Obj("L"), Text("b")});
    // plain() keeps the placeholder, so its offsets match positions in the block (1 + 3 + 1 = 5
    // bytes), while RunsPlainText puts the label in its place.
    EXPECT_EQ(para.plain(), "a" + kObj + "b");
    EXPECT_EQ(para.length(), 5u);
    EXPECT_EQ(RunsPlainText(para.runs), "aLb");
}

// Writing through a copy never changes the original: blocks are shared until
// written.
TEST(Model, CopiesShareUntilWritten) {
    RtDocument a = Doc({Para({Text("one")}), Para({Text("two")})});
    RtDocument b = a;
    EXPECT_TRUE(a.blocks.shares(0, b.blocks, 0));
    // Only the block written to gets storage of its own; the other one stays shared between both
    // documents.
    b.insertText({1, 3}, "!", {});
    EXPECT_EQ(a.block(1).plain(), "two");
    EXPECT_EQ(b.block(1).plain(), "two!");
    EXPECT_TRUE(a.blocks.shares(0, b.blocks, 0));
    EXPECT_FALSE(a.blocks.shares(1, b.blocks, 1));
    // Formatting that changes nothing writes nothing.
    b.setList({0, 0}, {0, 0}, RtDocument::NoList);
    EXPECT_TRUE(a.blocks.shares(0, b.blocks, 0));
}

TEST(Runs, Normalize) {
    // The empty run goes and the next two merge, but the object keeps the last run apart although
    // its style is the same.
    std::vector<RtRun> runs = {Text("", true), Text("a", true), Text("b", true), Obj("L"), Text("c", true)};
    RtNormalize(runs);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_TRUE(runs[1].isObject());
    EXPECT_EQ(runs[2].text, "c");

    RtRun withExtra = Text("y");
    withExtra.style.extra = "{\"k\":1}";
    RtRun withDatabase = Text("z");
    withDatabase.style.linkDatabase = "db";
    // No neighbours here may merge: they differ in extra members or in the link database, or have
    // an object between them.
    std::vector<RtRun> apart = {Text("x"), withExtra, Text("x"), withDatabase, Text("a"), Obj("L"), Text("b")};
    RtNormalize(apart);
    EXPECT_EQ(apart.size(), 7u);
}

TEST(Runs, SplitCopyEraseInsert) {
    std::vector<RtRun> runs = {Text("ab"), Obj("L"), Text("cd", true)};
    // The result is the index of the run that starts at the offset. Byte 2 is already a boundary,
    // so nothing is split.
    EXPECT_EQ(SplitRunsAt(runs, 2), 1u);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(SplitRunsAt(runs, 3), 2u);  // inside the object: after it
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(SplitRunsAt(runs, 1), 1u);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_EQ(runs[1].text, "b");
    EXPECT_EQ(runs[0].style, runs[1].style);
    // Past the end the result is the number of runs, which is a valid place to insert.
    EXPECT_EQ(SplitRunsAt(runs, 99), 4u);

    std::vector<RtRun> abcd = {Text("abcd")};
    // Takes out bytes 1 and 2. The two remnants have the same style and are joined again into one
    // run.
    EraseRuns(abcd, 1, 3);
    ASSERT_EQ(abcd.size(), 1u);
    EXPECT_EQ(abcd[0].text, "ad");
    // Erasing everything leaves no runs at all, not a run with empty text.
    EraseRuns(abcd, 0, 2);
    EXPECT_TRUE(abcd.empty());

    std::vector<RtRun> scratch = {Text("abc"), Text("def", true)};
    // The range 1 to 4 cuts into both runs; each part keeps its own piece, "bc" and "d".
    const std::vector<RtRun> copied = CopyRuns(scratch, 1, 4);
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].text, "bc");
    EXPECT_EQ(copied[1].text, "d");

    std::vector<RtRun> empty;
    InsertRuns(empty, 0, {Text("a", true), Text("b", true)});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].text, "ab");
    std::vector<RtRun> bold = {Text("ab", true)};
    // The insertion splits the run into "a" and "b". As the new text has the same style, all three
    // end up as one run.
    InsertRuns(bold, 1, {Text("X", true)});
    ASSERT_EQ(bold.size(), 1u);
    EXPECT_EQ(bold[0].text, "aXb");

    // Empty code gives an empty run list, in keeping with the rule that runs are never left with
    // empty text.
    EXPECT_EQ(BlockRuns(CodeBlock("")).size(), 0u);
    EXPECT_EQ(BlockRuns(CodeBlock("x")).size(), 1u);
    EXPECT_EQ(BlockRuns(Separator()).size(), 0u);
}

}  // namespace
