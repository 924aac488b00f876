// Undo steps, their merging, the step bound, and what snapshots share.
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The editor's edit entry point in small: snapshot, apply, record on change.
struct Editor {
    // Every edit goes through edit(), so these three stay in step: doc holds the blocks, caret the
    // position the last edit returned, and history the states to go back to.
    RtDocument doc;
    RtPos caret;
    RtHistory history;

    // An edit becomes an undo step only if it changed the blocks. One that leaves them equal, such
    // as a backspace that finds nothing to delete, records nothing, even if the caret moved.
    template <class Edit>
    void edit(RtHistory::Kind kind, Edit&& apply) {
        // Taken before apply() runs, since the lambdas change doc and caret by reference. The
        // caret fills both positions of the state because this editor has no selection.
        const RtHistory::State before{doc.blocks, caret, caret};
        apply();
        if (!(doc.blocks == before.blocks)) history.record(before, kind);
    }
    void type(const std::string& text) {
        edit(RtHistory::Typing, [&] { caret = doc.insertText(caret, text, {}); });
    }
    void backspace() {
        edit(RtHistory::Deleting, [&] { caret = doc.backspace(caret); });
    }
    void bold() {
        edit(RtHistory::Other, [&] { doc.toggleFlag({0, 0}, doc.end(), RtDocument::Bold); });
    }
    void italic() {
        edit(RtHistory::Other, [&] { doc.toggleFlag({0, 0}, doc.end(), RtDocument::Italic); });
    }
    // Leaves the caret where it is and only resets the kind, which is enough to stop the next
    // typed character from merging into the run before it.
    void moveCaret() { history.lastKind = RtHistory::Other; }
    bool undo() {
        // Goes in as the current state, which the history needs for redo, and comes out as the
        // restored one. When undo fails, doc and caret are not assigned.
        RtHistory::State s{doc.blocks, caret, caret};
        if (!history.undo(s)) return false;
        doc.blocks = s.blocks;
        caret = s.caret;
        return true;
    }
    // Counts the steps by using them up, so afterwards the document is at the oldest state kept.
    int undoAll() {
        int n = 0;
        while (undo()) ++n;
        return n;
    }
};

TEST(History, StepsAndMerging) {
    struct Case {
        const char* name;
        std::function<void(Editor&)> run;
        int steps;
    };
    const std::vector<Case> cases = {
        {"three typed characters",
         [](Editor& e) {
             e.type("a");
             e.type("b");
             e.type("c");
         },
         1},
        {"typing, backspace, typing",
         [](Editor& e) {
             // The first two characters share a Typing step, the backspace starts a Deleting step,
             // and the last character starts a new Typing step: three.
             e.type("a");
             e.type("b");
             e.backspace();
             e.type("c");
         },
         3},
        {"bold then italic",
         [](Editor& e) {
             e.type("a");
             e.moveCaret();
             // Two steps of kind Other in a row stay apart, unlike typing, so the typed character,
             // bold and italic make three.
             e.bold();
             e.italic();
         },
         3},
        {"typing, caret move, typing",
         [](Editor& e) {
             e.type("a");
             e.moveCaret();
             e.type("b");
         },
         2},
        {"clear ends a run",
         [](Editor& e) {
             e.type("a");
             // If the run outlived the clear, the next character would merge into a step that is
             // gone and the count would be 0 instead of 1.
             e.history.clear();
             e.type("b");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        c.run(e);
        EXPECT_EQ(e.undoAll(), c.steps);
    }
    Editor e;
    e.type("a");
    e.type("b");
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.doc, RtDocument());
    EXPECT_EQ(e.caret, (RtPos{0, 0}));
}

TEST(History, UndoRedo) {
    RtHistory h;
    // The two positions differ, so a state restored with them swapped or copied from one another
    // would not compare equal.
    RtHistory::State current{Doc({Para({Text("x")})}).blocks, {0, 1}, {0, 0}};
    const RtHistory::State fresh = current;
    EXPECT_FALSE(h.undo(current));
    EXPECT_FALSE(h.redo(current));
    EXPECT_EQ(current, fresh);

    const RtHistory::State before{RtDocument().blocks, {0, 0}, {0, 0}};
    // Only the state before the edit is recorded. The state after it reaches the redo stack
    // through the undo call, which is why redo can give back fresh.
    h.record(before, RtHistory::Typing);
    ASSERT_TRUE(h.undo(current));
    EXPECT_EQ(current, before);
    ASSERT_TRUE(h.redo(current));
    EXPECT_EQ(current, fresh);
    ASSERT_TRUE(h.undo(current));
    // Any record after an undo empties the redo stack, also a merged one.
    h.lastKind = RtHistory::Typing;
    h.record(current, RtHistory::Typing);
    EXPECT_TRUE(h.redoStack.empty());
    EXPECT_FALSE(h.redo(current));
}

TEST(History, KeepsTheNewest500) {
    Editor e;
    e.type("a");
    // With the typed character this makes 502 records. The bound of 500 drops the two oldest: the
    // state before typing and the state before the first toggle.
    for (int i = 0; i < 501; ++i) e.bold();
    EXPECT_EQ(e.history.undoStack.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(e.undo());
    EXPECT_FALSE(e.undo());
    // 501 toggles: the oldest kept state is after the first toggle.
    EXPECT_TRUE(e.doc.block(0).runs[0].style.bold);
}

// A formatting step on one paragraph of many costs that paragraph, not the
// document: every other block of every snapshot is the document's own.
TEST(History, SnapshotsShareUnchangedBlocks) {
    Editor e;
    std::vector<RtBlock> blocks;
    for (int i = 0; i < 100; ++i) blocks.push_back(Para({Text("Absatz " + std::to_string(i))}));
    e.doc = Doc(blocks);
    // Step i formats the first three bytes of paragraph i only, so paragraphs 50 to 99 stay
    // untouched throughout.
    for (size_t i = 0; i < 50; ++i)
        e.edit(RtHistory::Other, [&] { e.doc.toggleFlag({i, 0}, {i, 3}, RtDocument::Bold); });
    ASSERT_EQ(e.history.undoStack.size(), 50u);
    for (size_t s = 0; s < 50; ++s) {
        // Snapshot s was taken before step s. Blocks 0 to s-1 already had their final form, so
        // they are shared with the document; blocks s to 49 are not. That gives 50 for s = 0 and 1
        // for s = 49.
        const RtBlockList& snapshot = e.history.undoStack[s].blocks;
        size_t own = 0;
        for (size_t i = 0; i < 100; ++i)
            if (!snapshot.shares(i, e.doc.blocks, i)) ++own;
        EXPECT_EQ(own, 50 - s);  // the blocks changed since: from s on
    }
    const RtDocument last = e.doc;
    EXPECT_EQ(e.undoAll(), 50);
    EXPECT_EQ(e.doc, Doc(blocks));
    EXPECT_FALSE(e.doc == last);
}

}  // namespace
