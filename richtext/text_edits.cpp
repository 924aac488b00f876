// Typing, erasing and breaking text: insertText, erase, Backspace, Delete and
// Enter, with the block-level primitives they share (merge two blocks, cut a
// block in two). Each clamps its positions first and returns the caret.
#include "richtext/rich_text_internal.h"

#include <utility>

// Applies typing, deletion and Enter to the blocks in place and works out where the caret ends up.
// Inside text, Backspace and Delete pick a range with prev or next and pass it to erase; at block
// borders they merge or remove blocks themselves. Text typed at an atomic block goes into a new
// paragraph before or after it. Edits that can remove the last block put an empty paragraph back.
RtPos RtDocument::insertText(RtPos pos, const std::string& text, const RtStyle& style) {
    pos = clamp(pos);
    const std::string t = CleanInsertText(text);
    if (block(pos.block).isAtomic()) {
        const size_t at = pos.offset == 0 ? pos.block : pos.block + 1;
        blocks.insert(at, RtBlock());
        pos = {at, 0};
    }
    if (t.empty()) return pos;
    if (block(pos.block).kind == RtBlock::Code) {
        blocks[pos.block].codeText.insert(pos.offset, t);
    } else {
        InsertRuns(blocks[pos.block].runs, pos.offset, {RtRun{t, style, {}, {}}});
    }
    return clamp({pos.block, pos.offset + t.size()});
}

RtPos RtDocument::erase(RtPos a, RtPos b) {
    a = clamp(a);
    b = clamp(b);
    RtOrder(a, b);
    if (a == b) return a;
    if (a.block == b.block) {
        const RtBlock& blk = block(a.block);
        // Two different positions in one atomic block can only be 0 and 1, so the whole block is
        // covered.
        if (blk.isAtomic()) return EraseBlockKeepOne(*this, a.block);
        if (blk.kind == RtBlock::Code)
            blocks[a.block].codeText.erase(a.offset, b.offset - a.offset);
        else
            EraseRuns(blocks[a.block].runs, a.offset, b.offset);
        return clamp(a);
    }
    const size_t s = a.block;
    const bool startAtomic = block(s).isAtomic();
    const bool endAtomic = block(b.block).isAtomic();
    // An atomic block at either end is removed only if the range covers it: a start at offset 1 or
    // an end at offset 0 leaves it standing.
    const bool startSurvives = !startAtomic || a.offset == 1;
    const bool endSurvives = !endAtomic || b.offset == 0;
    if (!startAtomic) {
        const RtBlock& blk = block(s);
        if (blk.kind == RtBlock::Code) {
            // Writing through blocks[s] copies a block that is still shared, so one with nothing
            // to cut is left alone.
            if (a.offset < blk.codeText.size()) blocks[s].codeText.resize(a.offset);
        } else if (a.offset < blk.length()) {
            EraseRuns(blocks[s].runs, a.offset, blk.length());
        }
    }
    if (!endAtomic && b.offset > 0) {
        if (block(b.block).kind == RtBlock::Code)
            blocks[b.block].codeText.erase(0, b.offset);
        else
            EraseRuns(blocks[b.block].runs, 0, b.offset);
    }
    // With both ends trimmed, the blocks between go first, which puts the end block at s + 1; it
    // must go before block s, whose removal would shift it. Erasing from {0, 1} to {2, 2} in
    // "abc", a separator and "def" leaves "a" and "f", merged into "af" with the caret at {0, 1}.
    blocks.erase(s + 1, b.block);
    if (!endSurvives) blocks.erase(s + 1);
    if (!startSurvives) blocks.erase(s);
    if (startSurvives && endSurvives && !startAtomic && !endAtomic) mergeInto(s, s + 1);
    if (blocks.empty()) blocks.push_back(RtBlock());
    return clamp(startSurvives ? RtPos{s, a.offset} : RtPos{s, 0});
}

// Block a keeps its kind, level and list levels, and only the content of b moves over. Nothing
// happens unless b directly follows a and both hold text.
void RtDocument::mergeInto(size_t a, size_t b) {
    if (b != a + 1 || b >= blocks.size()) return;
    const RtBlock& second = block(b);
    if (block(a).isAtomic() || second.isAtomic()) return;
    if (block(a).kind == RtBlock::Code) {
        // Code holds plain text only, so styles are lost and inline objects become their labels.
        blocks[a].codeText += second.kind == RtBlock::Code ? second.codeText : RunsPlainText(second.runs);
    } else {
        RtBlock& first = blocks[a];
        if (second.kind == RtBlock::Code)
            first.runs.push_back(RtRun{second.codeText, {}, {}, {}});
        else
            first.runs.insert(first.runs.end(), second.runs.begin(), second.runs.end());
        RtNormalize(first.runs);
    }
    blocks.erase(b);
}

// The position must already be clamped, since substr throws for an offset past the end of the
// code. The new block does not take over extra or continued.
void RtDocument::rawSplit(RtPos pos) {
    const RtBlock& b = block(pos.block);
    if (b.isAtomic()) return;
    RtBlock tail;
    tail.kind = b.kind;
    tail.level = b.level;
    tail.listLevels = b.listLevels;
    tail.language = b.language;
    tail.hasLanguage = b.hasLanguage;
    if (b.kind == RtBlock::Code) {
        tail.codeText = b.codeText.substr(pos.offset);
        if (pos.offset < b.codeText.size()) blocks[pos.block].codeText.resize(pos.offset);
    } else {
        const size_t len = b.length();
        // CopyRuns leaves its input split, so it gets a copy and the stored runs stay canonical.
        std::vector<RtRun> scratch = b.runs;
        tail.runs = CopyRuns(scratch, pos.offset, len);
        RtNormalize(tail.runs);
        if (pos.offset < len) EraseRuns(blocks[pos.block].runs, pos.offset, len);
    }
    blocks.insert(pos.block + 1, std::move(tail));
}

RtPos RtDocument::backspace(RtPos pos) {
    pos = clamp(pos);
    const size_t i = pos.block;
    const bool atomic = block(i).isAtomic();
    if (atomic && pos.offset == 1) {
        blocks.erase(i);
        if (blocks.empty()) blocks.push_back(RtBlock());
        if (i == 0) return {0, 0};
        return {i - 1, block(i - 1).length()};
    }
    // At the start of a text block, formatting is undone one step per call before anything merges:
    // a heading two list levels deep needs three calls to become a plain paragraph, and the fourth
    // reaches the block before it.
    if (!atomic && pos.offset == 0) {
        if (!block(i).listLevels.empty()) {
            RtBlock& m = blocks[i];
            m.listLevels.pop_back();
            if (m.listLevels.empty()) m.continued = false;
            return {i, 0};
        }
        if (block(i).kind == RtBlock::Heading) {
            blocks[i].kind = RtBlock::Paragraph;
            return {i, 0};
        }
    }
    if (pos.offset == 0) {
        if (i == 0) return {0, 0};
        const size_t p = i - 1;
        const bool prevAtomic = block(p).isAtomic();
        if (!prevAtomic && !atomic) {
            // The length is taken before merging, because the caret belongs at the joint.
            const size_t len = block(p).length();
            mergeInto(p, i);
            return clamp({p, len});
        }
        // Next to an atomic block nothing can merge. From before one, the caret just moves to the
        // end of a non-empty text block; otherwise the previous block is removed and block i moves
        // up to p.
        if (!prevAtomic && atomic && block(p).length() > 0) return {p, block(p).length()};
        blocks.erase(p);
        return {p, 0};
    }
    return erase(prev(pos), pos);
}

RtPos RtDocument::deleteForward(RtPos pos) {
    pos = clamp(pos);
    const size_t i = pos.block;
    const RtBlock& b = block(i);
    if (b.isAtomic() && pos.offset == 0) return EraseBlockKeepOne(*this, i);
    if (!b.isAtomic() && pos.offset < b.length()) return erase(pos, next(pos));
    // Here the caret stands at the end of block i. Text after an atomic block cannot merge into
    // it, so it is removed only when empty.
    if (i + 1 < blocks.size()) {
        const RtBlock& n = block(i + 1);
        if (n.isAtomic())
            blocks.erase(i + 1);
        else if (!b.isAtomic())
            mergeInto(i, i + 1);
        else if (n.length() == 0)
            blocks.erase(i + 1);
    }
    return clamp(pos);
}

RtPos RtDocument::splitBlock(RtPos pos) {
    pos = clamp(pos);
    const size_t i = pos.block;
    const RtBlock& b = block(i);
    if (b.isAtomic()) {
        // Either way the caret is at i + 1: before the atomic block, which the new paragraph
        // pushed down, or in the new paragraph after it.
        blocks.insert(pos.offset == 0 ? i : i + 1, RtBlock());
        return {i + 1, 0};
    }
    if (b.kind == RtBlock::Code) {
        const size_t len = b.codeText.size();
        // Enter at the end of code that is empty or ends in a newline leaves the block and takes
        // that newline back: "x" becomes "x\n", then "x" again with a paragraph after it.
        if (pos.offset < len || (len > 0 && b.codeText.back() != '\n')) {
            blocks[i].codeText.insert(pos.offset, 1, '\n');
            return clamp({i, pos.offset + 1});
        }
        RtBlock para;
        para.listLevels = b.listLevels;
        if (len > 0) blocks[i].codeText.pop_back();
        blocks.insert(i + 1, std::move(para));
        return {i + 1, 0};
    }
    const size_t len = b.length();
    // Enter in an empty list item steps out one level instead of adding another item.
    if (!b.listLevels.empty() && len == 0) {
        RtBlock& m = blocks[i];
        m.listLevels.pop_back();
        if (m.listLevels.empty()) m.continued = false;
        return pos;
    }
    // A paragraph, not a second heading, follows a heading split at its end.
    if (b.kind == RtBlock::Heading && pos.offset == len) {
        RtBlock para;
        para.listLevels = b.listLevels;
        blocks.insert(i + 1, std::move(para));
        return {i + 1, 0};
    }
    rawSplit(pos);
    return {i + 1, 0};
}
