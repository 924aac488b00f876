// Helpers of the rich-text model shared between its files and its tests: the
// UTF-8 decoder and character classes, the insert filter, the run-list
// primitives every run change goes through, and the block eraser.
#pragma once

#include "richtext/rich_text.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RtUtf8Char {
    uint32_t code = 0;
    size_t bytes = 1;
};

// The character at offset (< length); a byte that starts no complete sequence
// is one character whose code is the byte's value.
RtUtf8Char DecodeUtf8At(const char* bytes, size_t length, size_t offset);
bool IsClusterExtender(uint32_t code);
bool IsWordCharAt(const std::string& s, size_t offset);
// Line ends as LF, other control bytes and U+FFFC removed.
std::string CleanInsertText(const std::string& text);

// Index of the first run starting at offset after splitting there.
size_t SplitRunsAt(std::vector<RtRun>& runs, size_t offset);
// Copies of the runs covering [from, to); runs is left split (pass a scratch copy).
std::vector<RtRun> CopyRuns(std::vector<RtRun>& runs, size_t from, size_t to);
void EraseRuns(std::vector<RtRun>& runs, size_t from, size_t to);
void InsertRuns(std::vector<RtRun>& runs, size_t offset, const std::vector<RtRun>& inserted);
// Text of the runs, inline objects as their labels.
std::string RunsPlainText(const std::vector<RtRun>& runs);
size_t RunsLength(const std::vector<RtRun>& runs);
// A block's content as runs: its runs, its code as one plain run, or none.
std::vector<RtRun> BlockRuns(const RtBlock& block);

// Removes block i; the document keeps one block. Returns the caret.
RtPos EraseBlockKeepOne(RtDocument& document, size_t i);

inline bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline bool RtBefore(const RtPos& a, const RtPos& b) {
    return a.block < b.block || (a.block == b.block && a.offset < b.offset);
}

// Puts a range's positions in document order.
inline void RtOrder(RtPos& a, RtPos& b) {
    if (RtBefore(b, a)) std::swap(a, b);
}
