// Formatting existing text: style flags and links of runs (over a text range),
// list membership and nesting, block kinds (over whole blocks), and inserting
// separator and object blocks. Blocks a change leaves as they were are not
// written, so copies of the document keep sharing them.
#include "richtext/rich_text_internal.h"

#include <algorithm>
#include <utility>

namespace {

// Reaches SetRunFlag through forRuns' void pointer. A local in toggleFlag is enough, since forRuns
// calls the action before it returns.
struct FlagArgument {
    int flag;
    bool value;
};

void SetRunFlag(RtRun& run, void* argument) {
    const auto* a = static_cast<const FlagArgument*>(argument);
    run.style.setFlag(a->flag, a->value);
}

// Clears the document target as well, because RunToKbd looks at linkDocument before url: a
// leftover one would win and the new url would be lost in the written body. The argument must
// point to a std::string.
void SetRunLink(RtRun& run, void* argument) {
    run.style.url = *static_cast<const std::string*>(argument);
    run.style.linkDatabase.clear();
    run.style.linkDocument.clear();
}

void ClearRunLink(RtRun& run, void*) {
    run.style.url.clear();
    run.style.linkDatabase.clear();
    run.style.linkDocument.clear();
}

bool SameLink(const RtStyle& a, const RtStyle& b) {
    return a.url == b.url && a.linkDatabase == b.linkDatabase && a.linkDocument == b.linkDocument;
}

// The block indices [first, last] of a block range, whatever the order.
std::pair<size_t, size_t> BlockRange(const RtDocument& d, RtPos a, RtPos b) {
    a = d.clamp(a);
    b = d.clamp(b);
    return {std::min(a.block, b.block), std::max(a.block, b.block)};
}

// Sets a block's list levels and continued flag, writing only on a change.
void SetListState(RtDocument& d, size_t i, std::vector<bool> levels, bool continued) {
    const RtBlock& b = d.block(i);
    if (b.listLevels == levels && b.continued == continued) return;
    RtBlock& m = d.blocks[i];
    m.listLevels = std::move(levels);
    m.continued = continued;
}

}  // namespace

// The run that ends at or spans the position decides the style; the run starting there counts only
// if nothing precedes it. A link is kept only when both sides carry the same one. With a link run
// "abc" at offsets 0 to 3, offset 2 keeps the link, while offsets 0 and 3 return the style without
// it.
RtStyle RtDocument::styleAt(RtPos pos) const {
    pos = clamp(pos);
    const RtBlock& b = block(pos.block);
    if (!b.hasRuns() || b.runs.empty()) return {};
    const RtRun* before = nullptr;
    const RtRun* at = nullptr;
    size_t s = 0;
    for (const RtRun& r : b.runs) {
        const size_t e = s + r.text.size();
        if (!before && s < pos.offset && pos.offset <= e) before = &r;
        if (!at && s <= pos.offset && pos.offset < e) at = &r;
        s = e;
    }
    const RtRun* source = before ? before : at;
    if (!source) return {};
    RtStyle style = source->style;
    if (style.isLink() && !(before && at && SameLink(at->style, style))) {
        style.url.clear();
        style.linkDatabase.clear();
        style.linkDocument.clear();
    }
    return style;
}

// True only if no text run in the range lacks the flag and at least one has it. Objects and blocks
// without runs have no say, and an empty range asks styleAt instead.
bool RtDocument::hasFlag(RtPos a, RtPos b, Flag flag) const {
    a = clamp(a);
    b = clamp(b);
    if (a == b) return styleAt(a).flag(flag);
    RtOrder(a, b);
    bool found = false;
    for (size_t k = a.block; k <= b.block; ++k) {
        const RtBlock& blk = block(k);
        if (!blk.hasRuns()) continue;
        const size_t from = k == a.block ? a.offset : 0;
        const size_t to = k == b.block ? b.offset : blk.length();
        size_t s = 0;
        for (const RtRun& r : blk.runs) {
            const size_t e = s + r.text.size();
            // Half-open overlap: for the range 2 to 5, a run covering 0 to 2 or 5 to 8 merely
            // touches it and is ignored.
            if (!r.isObject() && from < e && s < to) {
                if (!r.style.flag(flag)) return false;
                found = true;
            }
            s = e;
        }
    }
    return found;
}

// The new value is settled once, before anything is written, so a mixed range becomes uniformly
// set and a second toggle clears it. An empty range changes nothing, since forRuns finds no text
// in it.
void RtDocument::toggleFlag(RtPos a, RtPos b, Flag flag) {
    FlagArgument argument{flag, !hasFlag(a, b, flag)};
    forRuns(a, b, SetRunFlag, &argument);
}

void RtDocument::forRuns(RtPos a, RtPos b, RunAction action, void* argument) {
    a = clamp(a);
    b = clamp(b);
    RtOrder(a, b);
    for (size_t k = a.block; k <= b.block; ++k) {
        const RtBlock& blk = block(k);
        if (!blk.hasRuns() || blk.runs.empty()) continue;
        const size_t from = k == a.block ? a.offset : 0;
        const size_t to = k == b.block ? b.offset : blk.length();
        // Comes before the writable access, so a block the range merely touches, such as one where
        // it ends at offset 0, is not written.
        if (from >= to) continue;
        std::vector<RtRun>& runs = blocks[k].runs;
        SplitRunsAt(runs, to);
        const size_t i = SplitRunsAt(runs, from);
        // Looked up after the split at from, which can shift later indices. For one run "abcdef"
        // and the range 2 to 4, the runs become "ab", "cd", "ef" with i = 1 and j = 2, so only
        // "cd" reaches the action.
        const size_t j = SplitRunsAt(runs, to);
        for (size_t r = i; r < j; ++r)
            if (!runs[r].isObject()) action(runs[r], argument);
        RtNormalize(runs);
    }
}

void RtDocument::setLink(RtPos a, RtPos b, const std::string& url) {
    // The copy gives the action a non-const pointer and stays valid even if url refers to a style
    // inside this document, which forRuns is about to change.
    std::string target = url;
    forRuns(a, b, SetRunLink, &target);
}

void RtDocument::removeLink(RtPos a, RtPos b) { forRuns(a, b, ClearRunLink, nullptr); }

// Unlike styleAt, finds a link from either of its edges; where two links meet, the one starting at
// the position wins. The pointer leads into the document's own run, so it must not be used after
// that block changes.
const RtStyle* RtDocument::linkAt(RtPos pos) const {
    pos = clamp(pos);
    const RtBlock& b = block(pos.block);
    if (!b.hasRuns() || b.runs.empty()) return nullptr;
    const RtRun* before = nullptr;
    const RtRun* at = nullptr;
    size_t s = 0;
    for (const RtRun& r : b.runs) {
        const size_t e = s + r.text.size();
        if (!before && s < pos.offset && pos.offset <= e) before = &r;
        if (!at && s <= pos.offset && pos.offset < e) at = &r;
        s = e;
    }
    if (at && at->style.isLink()) return &at->style;
    if (before && before->style.isLink()) return &before->style;
    return nullptr;
}

// Joins neighbouring runs with the same target, whatever their other styling, and picks the group
// touching the position. With plain "go", bold "he" and plain "re", the last two linked alike,
// offset 4 gives 2 to 6. On false, start and end are left untouched.
bool RtDocument::linkRange(RtPos pos, RtPos& start, RtPos& end) const {
    pos = clamp(pos);
    const RtStyle* link = linkAt(pos);
    if (!link) return false;
    const std::vector<RtRun>& runs = block(pos.block).runs;
    size_t s = 0;
    for (size_t i = 0; i < runs.size();) {
        if (!SameLink(runs[i].style, *link)) {
            s += runs[i].text.size();
            ++i;
            continue;
        }
        const size_t gs = s;
        while (i < runs.size() && SameLink(runs[i].style, *link)) {
            s += runs[i].text.size();
            ++i;
        }
        if (gs <= pos.offset && pos.offset <= s) {
            // A run may begin with a stray continuation byte; the ends are
            // positions like any other.
            start = clamp({pos.block, gs});
            end = clamp({pos.block, s});
            return true;
        }
    }
    return false;
}

// Changes only the innermost level: numbered inside bulleted, {false, true}, becomes {false,
// false} for Bulleted. NoList drops all levels at once, not just the last. Clearing continued
// makes each block an item of its own.
void RtDocument::setList(RtPos a, RtPos b, ListMode mode) {
    auto [first, last] = BlockRange(*this, a, b);
    for (size_t k = first; k <= last; ++k) {
        const RtBlock& blk = block(k);
        if (blk.isAtomic()) continue;
        std::vector<bool> levels = blk.listLevels;
        if (mode == NoList)
            levels.clear();
        else if (levels.empty())
            levels.push_back(mode == Numbered);
        else
            levels.back() = mode == Numbered;
        SetListState(*this, k, std::move(levels), false);
    }
}

// Removes the list only if every block that can be in one already has the requested kind
// innermost; otherwise the whole range is set to that kind.
void RtDocument::toggleList(RtPos a, RtPos b, bool numbered) {
    auto [first, last] = BlockRange(*this, a, b);
    bool any = false;
    bool all = true;
    for (size_t k = first; k <= last; ++k) {
        const RtBlock& blk = block(k);
        if (blk.isAtomic()) continue;
        any = true;
        if (blk.listLevels.empty() || blk.listLevels.back() != numbered) all = false;
    }
    if (!any) return;
    setList(a, b, all ? NoList : (numbered ? Numbered : Bulleted));
}

// Only the sign of delta counts, so one call moves a block by one level at most. A new level
// copies the kind of the one around it, or is bulleted at the top. Growth stops at
// kRtMaxListLevels because BlocksToKbd ignores deeper levels. A block outdented out of its last
// list loses continued, having no item left to continue.
void RtDocument::indent(RtPos a, RtPos b, int delta) {
    auto [first, last] = BlockRange(*this, a, b);
    for (size_t k = first; k <= last; ++k) {
        const RtBlock& blk = block(k);
        if (blk.isAtomic()) continue;
        std::vector<bool> levels = blk.listLevels;
        bool continued = blk.continued;
        if (delta > 0) {
            if (levels.empty())
                levels.push_back(false);
            else if (levels.size() < kRtMaxListLevels)
                levels.push_back(levels.back());
        } else if (!levels.empty() && delta < 0) {
            levels.pop_back();
            if (levels.empty()) continued = false;
        } else if (levels.empty()) {
            continued = false;
        }
        SetListState(*this, k, std::move(levels), continued);
    }
}

void RtDocument::setParagraph(RtPos a, RtPos b) {
    auto [first, last] = BlockRange(*this, a, b);
    for (size_t k = first; k <= last; ++k) {
        const RtBlock& blk = block(k);
        if (blk.kind == RtBlock::Code) {
            RtBlock& m = blocks[k];
            m.runs.clear();
            // Newlines stay inside this single unstyled run; RunToKbd later writes them as line
            // breaks. Empty code gives no run at all rather than an empty one.
            if (!m.codeText.empty()) m.runs.push_back(RtRun{m.codeText, {}, {}, {}});
            m.codeText.clear();
            m.extra.clear();
            m.kind = RtBlock::Paragraph;
        } else if (blk.kind == RtBlock::Heading) {
            blocks[k].kind = RtBlock::Paragraph;
        }
    }
}

void RtDocument::setHeading(RtPos a, RtPos b, int level) {
    // Must come first: it moves code text into runs and turns old headings back into paragraphs,
    // the only kind the loop below accepts. Separators and objects are thereby passed over.
    setParagraph(a, b);
    const int32_t clamped = std::clamp(level, 1, 3);
    auto [first, last] = BlockRange(*this, a, b);
    for (size_t k = first; k <= last; ++k) {
        const RtBlock& blk = block(k);
        if (blk.kind != RtBlock::Paragraph) continue;
        RtBlock& m = blocks[k];
        m.kind = RtBlock::Heading;
        m.level = clamped;
    }
}

// Each stretch of neighbouring non-atomic blocks becomes one code block, its texts joined by
// newlines; an atomic block ends the stretch and stays. The first block's list levels remain, and
// so does its language if it was code already. The positions are updated in place, since merging
// removes blocks.
void RtDocument::setCode(RtPos& a, RtPos& b) {
    a = clamp(a);
    b = clamp(b);
    RtOrder(a, b);
    size_t last = b.block;
    for (size_t k = a.block; k <= last && k < blocks.size();) {
        if (block(k).isAtomic()) {
            ++k;
            continue;
        }
        if (block(k).kind != RtBlock::Code) {
            RtBlock& m = blocks[k];
            m.codeText = RunsPlainText(m.runs);
            m.runs.clear();
            m.extra.clear();
            m.kind = RtBlock::Code;
        }
        while (k + 1 <= last && k + 1 < blocks.size() && !block(k + 1).isAtomic()) {
            const RtBlock& n = block(k + 1);
            const size_t before = block(k).codeText.size();
            std::string text = n.kind == RtBlock::Code ? n.codeText : RunsPlainText(n.runs);
            RtBlock& m = blocks[k];
            m.codeText += '\n';
            m.codeText += text;
            blocks.erase(k + 1);
            // Keeps b on the same text. Merging "ab", "c" and "xyz" from block 2 with b at block
            // 4, offset 3: the first merge only moves b to block 3, the second gives block 2,
            // offset 3 + 4 + 1 = 8, the end of "ab\nc\nxyz".
            if (b.block == k + 1)
                b = {k, b.offset + before + 1};
            else if (b.block > k + 1)
                --b.block;
            --last;
        }
        ++k;
    }
    a = clamp(a);
    b = clamp(b);
}

// Returns the start of the block after the inserted one. In "abcd", offset 2 splits the text and
// returns the start of "cd"; offset 0 inserts before the text, and offset 4 after it without a
// split.
RtPos RtDocument::insertBlock(RtPos pos, const RtBlock& inserted) {
    pos = clamp(pos);
    const size_t i = pos.block;
    const RtBlock& b = block(i);
    size_t f;
    if (b.isAtomic()) {
        f = pos.offset == 0 ? i : i + 1;
    } else if (pos.offset == 0 && b.length() > 0) {
        f = i;
    } else {
        f = i + 1;
        if (pos.offset < b.length()) rawSplit(pos);
    }
    RtBlock copy = inserted;
    if (copy.isAtomic())
        copy.runs.clear();
    else
        RtNormalize(copy.runs);
    blocks.insert(f, std::move(copy));
    // An atomic block holds no text, so an empty paragraph is added wherever none but such a
    // block, or nothing, would follow.
    if (f + 1 >= blocks.size() || block(f + 1).isAtomic()) blocks.insert(f + 1, RtBlock());
    if (f == i + 1) {
        const RtBlock& host = block(i);
        // An empty plain paragraph is replaced rather than left above the insertion; an empty list
        // item or heading stays. Erasing it moves everything up by one, hence f instead of f + 1.
        if (host.kind == RtBlock::Paragraph && host.length() == 0 && host.listLevels.empty()) {
            blocks.erase(i);
            return {f, 0};
        }
    }
    return {f + 1, 0};
}

RtPos RtDocument::insertSeparator(RtPos pos) {
    RtBlock b;
    b.kind = RtBlock::Separator;
    return insertBlock(pos, b);
}

// The label is more than display text: BlockToKbd falls back to it when the object text does not
// parse.
RtPos RtDocument::insertObject(RtPos pos, const std::string& object, const std::string& label) {
    RtBlock b;
    b.kind = RtBlock::Object;
    b.object = object;
    b.label = label;
    return insertBlock(pos, b);
}
