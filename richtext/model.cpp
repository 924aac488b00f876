// The model's values: styles, block lengths and texts, and positions
// (clamping and stepping by clusters).
#include "richtext/rich_text_internal.h"

// Gives positions their meaning and keeps them valid. A block's length sets the range of its
// offsets: bytes of the code text or of the joined run texts, and just 0 or 1, before or after,
// for an atomic block. Clamping turns a stale position into a valid one, and stepping builds on it
// to move by cluster and across block borders. This needs at least one block, which the
// constructor provides and EraseBlockKeepOne restores.
bool RtStyle::flag(int f) const {
    switch (f) {
    case RtDocument::Bold:
        return bold;
    case RtDocument::Italic:
        return italic;
    case RtDocument::Underline:
        return underline;
    case RtDocument::Code:
        return code;
    default:
        return false;
    }
}

void RtStyle::setFlag(int f, bool value) {
    switch (f) {
    case RtDocument::Bold:
        bold = value;
        break;
    case RtDocument::Italic:
        italic = value;
        break;
    case RtDocument::Underline:
        underline = value;
        break;
    case RtDocument::Code:
        code = value;
        break;
    default:
        break;
    }
}

size_t RtBlock::length() const {
    if (kind == Code) return codeText.size();
    if (isAtomic()) return 1;
    return RunsLength(runs);
}

// An object run adds its own text here, not its label, so offsets into the result equal offsets
// into the block; next and prev depend on that.
std::string RtBlock::plain() const {
    if (kind == Code) return codeText;
    if (isAtomic()) return {};
    std::string out;
    out.reserve(RunsLength(runs));
    for (const RtRun& r : runs) out += r.text;
    return out;
}

RtDocument::RtDocument() { blocks.push_back(RtBlock()); }

namespace {

// At or past the total length this gives 0, which is no continuation byte.
unsigned char RunByteAt(const std::vector<RtRun>& runs, size_t offset) {
    size_t s = 0;
    for (const RtRun& r : runs) {
        if (offset < s + r.text.size()) return static_cast<unsigned char>(r.text[offset - s]);
        s += r.text.size();
    }
    return 0;
}

}  // namespace

RtPos RtDocument::clamp(RtPos pos) const {
    if (pos.block >= blocks.size()) return end();
    const RtBlock& b = block(pos.block);
    size_t off = pos.offset;
    if (b.isAtomic()) return {pos.block, off != 0 ? size_t(1) : size_t(0)};
    if (b.kind == RtBlock::Code) {
        if (off > b.codeText.size()) off = b.codeText.size();
        while (off > 0 && off < b.codeText.size() && IsUtf8Continuation(b.codeText[off])) --off;
        return {pos.block, off};
    }
    if (b.runs.empty()) return {pos.block, 0};
    const size_t len = RunsLength(b.runs);
    if (off > len) off = len;
    while (off > 0 && off < len && (RunByteAt(b.runs, off) & 0xC0) == 0x80) --off;
    // Backing off continuation bytes already leaves a U+FFFC whole. This walk also keeps the
    // offset out of an object run with other text: after "ab", an object of three ASCII bytes
    // spans 2 to 5, so offset 4 becomes 2.
    size_t s = 0;
    for (const RtRun& r : b.runs) {
        const size_t e = s + r.text.size();
        if (r.isObject() && s < off && off < e) {
            off = s;
            break;
        }
        if (e > off) break;
        s = e;
    }
    return {pos.block, off};
}

RtPos RtDocument::end() const {
    if (blocks.empty()) return {0, 0};
    return {blocks.size() - 1, blocks.back().length()};
}

// The cluster functions step malformed bytes one at a time, which can land on
// a continuation byte that clamping moves back; such offsets are stepped over
// so that every returned position is valid and stepping always moves.
RtPos RtDocument::next(RtPos pos) const {
    pos = clamp(pos);
    const RtBlock& b = block(pos.block);
    if (b.isAtomic() && pos.offset == 0) return {pos.block, 1};
    const size_t len = b.isAtomic() ? 1 : b.length();
    if (!b.isAtomic() && pos.offset < len) {
        // Stepping over the joined text lets a cluster that spans two runs count as one step.
        const std::string text = b.plain();
        size_t off = RtNextChar(text, pos.offset);
        while (off < len && clamp({pos.block, off}).offset != off) off = RtNextChar(text, off);
        return {pos.block, off};
    }
    if (pos.block + 1 < blocks.size()) return {pos.block + 1, 0};
    // At the end of the document the clamped position comes back unchanged, so a loop over next
    // must compare positions to stop.
    return pos;
}

RtPos RtDocument::prev(RtPos pos) const {
    pos = clamp(pos);
    if (pos.offset > 0) {
        const RtBlock& b = block(pos.block);
        if (b.isAtomic()) return {pos.block, 0};
        const std::string text = b.plain();
        size_t off = RtPrevChar(text, pos.offset);
        while (off > 0 && clamp({pos.block, off}).offset != off) off = RtPrevChar(text, off);
        return {pos.block, off};
    }
    if (pos.block > 0) return {pos.block - 1, block(pos.block - 1).length()};
    return {0, 0};
}

RtPos EraseBlockKeepOne(RtDocument& document, size_t i) {
    document.blocks.erase(i);
    if (document.blocks.empty()) {
        document.blocks.push_back(RtBlock());
        return {0, 0};
    }
    // The caret goes to the block that moved up into i. With blocks 0 to 2 and i = 2 nothing moved
    // up, so it goes to the end of block 1.
    if (i >= document.blocks.size()) return document.end();
    return {i, 0};
}
