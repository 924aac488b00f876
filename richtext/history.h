// The undo and redo steps of the rich-text editor: snapshots of the document
// with caret and anchor, taken before each edit, runs of typing or deleting
// merged into one step. A snapshot shares every block it has in common with
// the document and the other snapshots, so a step costs the blocks it
// changed plus one pointer per block.
#pragma once

#include "richtext/rich_text.h"

#include <vector>

struct RtHistory {
    enum Kind : int { Typing = 0, Deleting = 1, Other = 2 };

    struct State {
        RtBlockList blocks;
        RtPos caret;
        RtPos anchor;
        bool operator==(const State&) const = default;
    };

    // The undo stack's bound; its oldest step goes first.
    static constexpr size_t kMaxSteps = 500;

    std::vector<State> undoStack;  // oldest first
    std::vector<State> redoStack;  // most recently undone last
    Kind lastKind = Other;         // Other: the next record starts a new step

    void record(const State& before, Kind kind);
    bool undo(State& current);
    bool redo(State& current);
    void clear();
};
