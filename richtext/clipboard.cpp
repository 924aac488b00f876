// Fragments and plain text: copying a range out as a document, pasting a
// fragment (its first and last blocks join the text around the position),
// pasting multi-line plain text, and the plain text of a range.
#include "richtext/rich_text_internal.h"

#include <utility>

namespace {

// What a block contributes when pasted into code.
std::string BlockText(const RtBlock& b) { return b.kind == RtBlock::Code ? b.codeText : RunsPlainText(b.runs); }

}  // namespace

RtDocument RtDocument::copy(RtPos a, RtPos b) const {
    a = clamp(a);
    b = clamp(b);
    RtOrder(a, b);
    RtDocument out;
    out.blocks.clear();
    // The last block takes part even when the range ends at its offset 0. A text block then yields
    // an empty part, which keeps the line break for a later paste.
    for (size_t k = a.block; k <= b.block; ++k) {
        const RtBlock& blk = block(k);
        const size_t from = k == a.block ? a.offset : 0;
        const size_t to = k == b.block ? b.offset : blk.length();
        if (blk.isAtomic()) {
            // A block without text is copied whole or not at all; the range must run from offset 0
            // to 1.
            if (from == 0 && to == 1) out.blocks.insertShared(out.blocks.size(), blocks, k);
            continue;
        }
        if (from == 0 && to == blk.length()) {
            // A fully covered block is shared with the new document instead of copied.
            out.blocks.insertShared(out.blocks.size(), blocks, k);
            continue;
        }
        RtBlock part;
        part.kind = blk.kind;
        part.level = blk.level;
        part.language = blk.language;
        part.hasLanguage = blk.hasLanguage;
        part.object = blk.object;
        part.label = blk.label;
        part.extra = blk.extra;
        part.listLevels = blk.listLevels;
        part.continued = blk.continued;
        if (blk.kind == RtBlock::Code) {
            part.codeText = blk.codeText.substr(from, to - from);
        } else {
            // CopyRuns is given a copy of the runs, so the source document stays as it is.
            std::vector<RtRun> scratch = blk.runs;
            part.runs = CopyRuns(scratch, from, to);
            RtNormalize(part.runs);
        }
        out.blocks.push_back(std::move(part));
    }
    // A range that covers no block fully or in part, such as one inside a single separator, still
    // gives a document with one empty block.
    if (out.blocks.empty()) out.blocks.push_back(RtBlock());
    return out;
}

RtPos RtDocument::paste(RtPos pos, const RtDocument& fragment) {
    if (&fragment == this) {
        // Pasting a document into itself would read blocks that the paste is changing. The copy is
        // a different object, so the call below does not come back here.
        const RtDocument self = fragment;
        return paste(pos, self);
    }
    pos = clamp(pos);
    const size_t count = fragment.blocks.size();
    if (count == 0) return pos;
    if (block(pos.block).isAtomic()) {
        // Text cannot join a block without text, so an empty block is added before it for offset
        // 0, otherwise after it, and the paste goes there.
        const size_t at = pos.offset == 0 ? pos.block : pos.block + 1;
        blocks.insert(at, RtBlock());
        pos = {at, 0};
    }
    const RtBlock& first = fragment.block(0);
    // A single text block is merged into the target without a split; the target keeps its kind,
    // and code takes just the characters.
    if (count == 1 && !first.isAtomic()) {
        if (block(pos.block).kind == RtBlock::Code) {
            const std::string text = BlockText(first);
            blocks[pos.block].codeText.insert(pos.offset, text);
            return clamp({pos.block, pos.offset + text.size()});
        }
        const std::vector<RtRun> runs = BlockRuns(first);
        InsertRuns(blocks[pos.block].runs, pos.offset, runs);
        return clamp({pos.block, pos.offset + RunsLength(runs)});
    }
    // From here on block i is the last one placed and block i + 1 holds the text from behind the
    // position. Pasting three text blocks into block 5 joins the first to 5, inserts the second as
    // 6 and puts the third in front of the tail, now 7.
    rawSplit(pos);
    size_t i = pos.block;
    for (size_t j = 0; j < count; ++j) {
        const RtBlock& part = fragment.block(j);
        if (j == 0 && !part.isAtomic()) {
            if (block(i).kind == RtBlock::Code) {
                blocks[i].codeText += BlockText(part);
            } else {
                const size_t len = block(i).length();
                InsertRuns(blocks[i].runs, len, BlockRuns(part));
            }
            continue;
        }
        if (j > 0 && j == count - 1 && !part.isAtomic()) {
            const size_t tail = i + 1;
            if (block(tail).kind == RtBlock::Code) {
                const std::string text = BlockText(part);
                blocks[tail].codeText.insert(0, text);
                return clamp({tail, text.size()});
            }
            const std::vector<RtRun> runs = BlockRuns(part);
            InsertRuns(blocks[tail].runs, 0, runs);
            return clamp({tail, RunsLength(runs)});
        }
        // Reached by the middle blocks, and by a first or last block without text, which cannot
        // join its neighbour.
        blocks.insertShared(i + 1, fragment.blocks, j);
        ++i;
    }
    // The last block had no text to join, so the position is the start of the tail.
    return {i + 1, 0};
}

RtPos RtDocument::insertPlainText(RtPos pos, const std::string& text, const RtStyle& style) {
    pos = clamp(pos);
    const std::string t = CleanInsertText(text);
    // Code keeps its line breaks inside one block, and a single line needs no new blocks, so both
    // go in as one piece with the full style.
    if (block(pos.block).kind == RtBlock::Code || t.find('\n') == std::string::npos) return insertText(pos, t, style);
    RtStyle plain = style;
    // Text spread over several blocks does not carry the link of the style.
    plain.url.clear();
    plain.linkDatabase.clear();
    plain.linkDocument.clear();
    RtDocument fragment;
    fragment.blocks.clear();
    size_t start = 0;
    for (;;) {
        // Each LF ends a block, so "a" LF LF "b" gives three blocks with an empty one between, and
        // a final LF gives an empty last block that leaves the position at the start of the tail.
        const size_t lf = t.find('\n', start);
        const std::string line = t.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        RtBlock p;
        if (!line.empty()) p.runs.push_back(RtRun{line, plain, {}, {}});
        fragment.blocks.push_back(std::move(p));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return paste(pos, fragment);
}

std::string RtDocument::plainText(RtPos a, RtPos b) const {
    a = clamp(a);
    b = clamp(b);
    RtOrder(a, b);
    std::string out;
    for (size_t k = a.block; k <= b.block; ++k) {
        // The break is added even if the block then contributes nothing. From offset 1 of "ab"
        // over a separator to offset 1 of "cd" the result is "b", "----" and "c" on three lines.
        if (k > a.block) out += '\n';
        const RtBlock& blk = block(k);
        const size_t from = k == a.block ? a.offset : 0;
        const size_t to = k == b.block ? b.offset : blk.length();
        if (blk.kind == RtBlock::Separator) {
            if (from == 0 && to == 1) out += "----";
        } else if (blk.kind == RtBlock::Object) {
            if (from == 0 && to == 1) out += blk.label;
        } else if (blk.kind == RtBlock::Code) {
            out.append(blk.codeText, from, to - from);
        } else if (from == 0 && to == blk.length()) {
            out += RunsPlainText(blk.runs);
        } else {
            // CopyRuns again works on a copy, which a fully covered block does not need.
            std::vector<RtRun> scratch = blk.runs;
            out += RunsPlainText(CopyRuns(scratch, from, to));
        }
    }
    return out;
}
