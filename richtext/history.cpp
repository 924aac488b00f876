// The undo history: recording steps (merging runs of typing or deleting),
// undo, redo and clearing.
#include "richtext/history.h"

// Takes the state before the edit. Typing three letters in a row stores only the first snapshot,
// which undoes all three; redo is dropped even when a call merges.
void RtHistory::record(const State& before, Kind kind) {
    redoStack.clear();
    if (kind != Other && kind == lastKind && !undoStack.empty()) return;
    undoStack.push_back(before);
    if (undoStack.size() > kMaxSteps) undoStack.erase(undoStack.begin());
    lastKind = kind;
}

bool RtHistory::undo(State& current) {
    if (undoStack.empty()) return false;
    redoStack.push_back(std::move(current));
    current = std::move(undoStack.back());
    undoStack.pop_back();
    // Without this, typing after an undo could merge into an older step and could not be undone by
    // itself.
    lastKind = Other;
    return true;
}

bool RtHistory::redo(State& current) {
    if (redoStack.empty()) return false;
    undoStack.push_back(std::move(current));
    current = std::move(redoStack.back());
    redoStack.pop_back();
    lastKind = Other;
    return true;
}

void RtHistory::clear() {
    undoStack.clear();
    redoStack.clear();
    lastKind = Other;
}
