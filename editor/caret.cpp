// Between positions and pixels: caret rectangles, hit tests, the caret's
// moves and the common step after every change.
#include "editor/rich_text_editor.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Converts document positions to pixels and back through the block layouts, and moves the caret
// with the results. caretRect and xInLine lead from a position to a rectangle, hitTest and hitLine
// from a point to a position. Their y counts from the top of the content, so objectAt and
// moveCursorTo first add scrollY to a window point. Layouts may lag behind the document, so the
// caret's moves lay out as far as they need before they measure.
bool Before(RtPos a, RtPos b) { return a.block < b.block || (a.block == b.block && a.offset < b.offset); }

}  // namespace

void RichTextEditor::selectionRange(RtPos& start, RtPos& end) const {
    // Orders the two ends whichever way the selection was made. When they are equal, start and end
    // are the same position.
    if (Before(caret, anchor)) {
        start = caret;
        end = anchor;
    } else {
        start = anchor;
        end = caret;
    }
}

size_t RichTextEditor::lineIndex(const BlockLayout& layout, size_t offset) const {
    if (layout.lines.empty()) return 0;
    // A line's end is exclusive, so the offset at a wrap belongs to the next line: with lines
    // ending at 6 and 11, offset 6 is on the second. Only the last line also takes its own end.
    for (size_t i = 0; i < layout.lines.size(); ++i)
        if (layout.lines[i].end > offset) return i;
    return layout.lines.size() - 1;
}

int RichTextEditor::xInLine(const RtBlock&, const Line& line, size_t offset) const {
    if (line.frags.empty()) return 0;
    const Frag* hit = nullptr;
    for (size_t i = 0; i < line.frags.size(); ++i) {
        const Frag& f = line.frags[i];
        // An offset on the border of two fragments gets the left edge of the second one.
        if (offset <= f.start) return f.x;
        if (offset < f.end || (i + 1 == line.frags.size() && offset == f.end)) {
            hit = &f;
            break;
        }
    }
    if (hit == nullptr) return line.frags.back().x + line.frags.back().width;
    // Tabs and objects have no inner caret places. Offsets at the start were answered above, so
    // the rest go to the right edge.
    if (hit->isTab || hit->isObject) return hit->x + hit->width;
    size_t count = std::min(offset - hit->start, hit->text.size());
    return hit->x + measure(hit->font, hit->text.substr(0, count));
}

bool RichTextEditor::caretRect(RtPos pos, SDL_Rect& out) const {
    if (pos.block >= layouts.size() || pos.block >= doc.blocks.size()) return false;
    const BlockLayout& bl = layouts[pos.block];
    if (bl.lines.empty()) return false;
    const RtBlock& block = doc.block(pos.block);
    if (block.isAtomic()) {
        int bw = block.kind == RtBlock::Object && !bl.lines[0].frags.empty() ? objectBoxWidth(bl) + 2
                                                                             : textWidth() - bl.textX - 2;
        // An atomic block has two caret places: offset 0 stands 4 pixels left of it, any other
        // offset behind the object's box or near the right edge of the text area.
        out = SDL_Rect{bl.textX + (pos.offset == 0 ? -4 : bw), bl.y, 1, bl.height};
        return true;
    }
    const Line& line = bl.lines[lineIndex(bl, pos.offset)];
    out = SDL_Rect{bl.textX + xInLine(block, line, pos.offset), bl.y + line.y, 1, line.height};
    return true;
}

size_t RichTextEditor::lineEnd(size_t block, size_t line) const {
    const BlockLayout& bl = layouts[block];
    const Line& l = bl.lines[line];
    // The break character counts as part of the line, so the caret's last place is in front of it.
    if (l.hardBreak) return l.end - 1;
    if (line + 1 == bl.lines.size() || l.start >= l.end) return l.end;
    std::string plain = doc.block(block).plain();
    // The offset after the blank at a wrap already belongs to the next line. For "hello world"
    // wrapped at 6 the result is 5, which keeps the caret on the first line.
    if (l.end - 1 < plain.size() && plain[l.end - 1] == ' ') return l.end - 1;
    return l.end;
}

RtPos RichTextEditor::hitLine(size_t block, size_t line, int x_) const {
    const BlockLayout& bl = layouts[block];
    const RtBlock& b = doc.block(block);
    if (b.isAtomic()) {
        int wd = b.kind == RtBlock::Object && !bl.lines.empty() && !bl.lines[0].frags.empty() ? objectBoxWidth(bl) + 2
                                                                                              : textWidth() - bl.textX;
        return RtPos{block, x_ >= wd / 2 ? size_t(1) : size_t(0)};
    }
    const Line& l = bl.lines[line];
    if (x_ <= 0 || l.frags.empty()) return RtPos{block, l.start};
    const Frag* hit = nullptr;
    for (const Frag& f : l.frags)
        if (x_ < f.x + f.width) {
            hit = &f;
            break;
        }
    if (hit == nullptr) return RtPos{block, lineEnd(block, line)};
    if (hit->isTab || hit->isObject) return RtPos{block, x_ < hit->x + hit->width / 2 ? hit->start : hit->end};
    int local = x_ - hit->x;
    // Prefix widths grow with the prefix, so the first boundary at or past
    // the point is found by bisection: a fragment may be a megabyte of blanks.
    std::vector<size_t> bounds{0};
    // Only character boundaries are collected, so a multi-byte character is never cut when a
    // prefix is measured.
    for (size_t c = 0; c < hit->text.size();) {
        c = RtNextChar(hit->text, c);
        bounds.push_back(c);
    }
    auto width = [&](size_t n) { return measure(hit->font, hit->text.substr(0, n)); };
    // Starting at 1 guarantees a boundary before the one found. A fragment without text has only
    // boundary 0, so the search is skipped and the fragment's end returned.
    size_t lo = 1, hi = bounds.size();  // first index in [lo, hi) with width >= local
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (width(bounds[mid]) >= local)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo >= bounds.size()) return RtPos{block, hit->end};
    size_t n = bounds[lo], p = bounds[lo - 1];
    int wn = width(n), wp = p == 0 ? 0 : width(p);
    // The nearer boundary wins, and a tie goes to the earlier one: between widths 10 and 18, x 14
    // gives the first and 15 the second.
    return RtPos{block, hit->start + (local - wp > wn - local ? n : p)};
}

RtPos RichTextEditor::hitTest(int x_, int y_) const {
    if (layouts.empty()) return RtPos{0, 0};
    // The space after a block counts as part of it, and the search stops at the last block at the
    // latest.
    size_t i = 0;
    while (i + 1 < layouts.size() && layouts[i].y + layouts[i].height + layouts[i].spaceAfter <= y_) ++i;
    const BlockLayout& bl = layouts[i];
    if (i == 0 && y_ < bl.y) return RtPos{0, 0};
    if (i + 1 == layouts.size() && y_ >= bl.y + bl.height + bl.spaceAfter) return doc.end();
    if (bl.lines.empty()) return RtPos{i, 0};
    size_t j = 0;
    while (j + 1 < bl.lines.size() && bl.y + bl.lines[j].y + bl.lines[j].height <= y_) ++j;
    return hitLine(i, j, x_ - bl.textX);
}

const RichTextEditor::Frag* RichTextEditor::fragAt(int x_, int y_) const {
    for (size_t i = 0; i < layouts.size() && i < doc.blocks.size(); ++i) {
        const BlockLayout& bl = layouts[i];
        if (y_ < bl.y || y_ >= bl.y + bl.height) continue;
        int xx = x_ - bl.textX;
        if (doc.block(i).kind == RtBlock::Object) {
            if (bl.lines.empty() || bl.lines[0].frags.empty()) return nullptr;
            const Frag& f = bl.lines[0].frags[0];
            // An object without an image can be hit up to 16 pixels past its fragment's width.
            int limit = f.image != nullptr ? f.width : f.width + 16;
            return xx >= 0 && xx < limit ? &f : nullptr;
        }
        for (const Line& line : bl.lines) {
            if (y_ < bl.y + line.y || y_ >= bl.y + line.y + line.height) continue;
            for (const Frag& f : line.frags)
                if (f.x <= xx && xx < f.x + f.width) return &f;
        }
        return nullptr;
    }
    return nullptr;
}

std::string RichTextEditor::objectAt(int px, int py) const {
    // A dirty layout may no longer match the document, so no object is reported until it has been
    // renewed.
    if (layoutDirty) return "";
    const Frag* f = fragAt(px - x - 14, py - y + scrollY);
    return f != nullptr ? f->object : "";
}

void RichTextEditor::moveTo(RtPos pos, bool extend) {
    caret = doc.clamp(pos);
    if (!extend) anchor = caret;
    hasPendingStyle = false;
    history.lastKind = RtHistory::Other;
    ensureCursorVisible();
    resetCaretBlink();
    invalidate();
}

void RichTextEditor::moveCursorTo(int px, int py) {
    // hitTest only reads the layouts, so they must reach down to the clicked y first.
    layOutThroughY(py - y + scrollY);
    RtPos p = doc.clamp(hitTest(px - x - 14, py - y + scrollY));
    hasPendingStyle = false;
    caret = anchor = p;
    history.lastKind = RtHistory::Other;
    ensureCursorVisible();
    resetCaretBlink();
    invalidate();
}

void RichTextEditor::moveVertical(int n, bool extend) {
    layOutThroughBlock(caret.block);
    SDL_Rect r;
    if (!caretRect(caret, r)) return;
    // A negative goalX means that no column is kept yet. Once set, it carries the caret over short
    // lines: from x 300 past a line ending at 120, the next long line is entered at 300 again.
    if (goalX < 0) goalX = r.x;
    size_t i = caret.block;
    size_t j = doc.block(i).isAtomic() ? 0 : lineIndex(layouts[i], caret.offset);
    bool stopped = false;
    RtPos target;
    for (int step = 0; step < std::abs(n); ++step) {
        if (n > 0) {
            if (j + 1 < layouts[i].lines.size()) {
                ++j;
            } else if (i + 1 < layouts.size()) {
                ++i;
                // The block must be laid out before its lines are counted or hit.
                layOutThroughBlock(i);
                j = 0;
            } else {
                // With too few lines left, the caret goes to the end of the document, or going up
                // to its start, instead of staying in the column.
                target = doc.end();
                stopped = true;
                break;
            }
        } else {
            if (j > 0) {
                --j;
            } else if (i > 0) {
                --i;
                layOutThroughBlock(i);
                j = layouts[i].lines.empty() ? 0 : layouts[i].lines.size() - 1;
            } else {
                target = RtPos{0, 0};
                stopped = true;
                break;
            }
        }
    }
    // goalX is measured across blocks, while hitLine expects x from the block's own text edge,
    // which may differ from block to block.
    if (!stopped) target = hitLine(i, j, goalX - layouts[i].textX);
    int keep = goalX;
    moveTo(target, extend);
    goalX = keep;
}

void RichTextEditor::ensureCursorVisible() {
    layOutThroughBlock(caret.block);
    SDL_Rect r;
    if (!caretRect(caret, r)) return;
    // Scrolls only when the caret is outside the view, and leaves 4 pixels beyond it: with h 400
    // and scrollY 0, a caret at y 500 of height 20 gives 124.
    if (r.y < scrollY)
        scrollY = r.y - 4;
    else if (r.y + r.h > scrollY + h)
        scrollY = r.y + r.h - h + 4;
    clampScroll();
}

// The outer max must come last: content shorter than the view makes contentHeight - h negative,
// and the result has to be 0.
void RichTextEditor::clampScroll() { scrollY = std::max(0, std::min(scrollY, contentHeight - h)); }

void RichTextEditor::resetCaretBlink() {
    caretOn = true;
    caretBlinkStart = SDL_GetTicks();
}

bool RichTextEditor::selectObject(const std::string& object) {
    for (size_t i = 0; i < doc.blocks.size(); ++i) {
        const RtBlock& block = doc.block(i);
        size_t from = 0, to = 0;
        bool match = false;
        if (block.kind == RtBlock::Object) {
            if (block.object == object) {
                match = true;
                to = 1;
            }
        } else if (block.kind == RtBlock::Paragraph || block.kind == RtBlock::Heading) {
            // Positions count through all runs of a block, so the text sizes of the runs before
            // the object add up to its start.
            size_t offset = 0;
            for (const RtRun& run : block.runs) {
                if (!run.object.empty() && run.object == object) {
                    match = true;
                    from = offset;
                    to = offset + run.text.size();
                    break;
                }
                offset += run.text.size();
            }
        }
        if (!match) continue;
        anchor = caret = RtPos{i, from};
        goalX = -1;
        hasPendingStyle = false;
        history.lastKind = RtHistory::Other;
        // Scrolls to the object's start first and to its end below. If both do not fit into the
        // view, the end wins.
        ensureCursorVisible();
        caret = RtPos{i, to};
        ensureCursorVisible();
        resetCaretBlink();
        invalidate();
        return true;
    }
    return false;
}

void RichTextEditor::changed() {
    modified = true;
    layoutDirty = true;
    goalX = -1;
    lastInputTicks = SDL_GetTicks();
    // The dirty flag has to be set before this, and the caret can be scrolled to only afterwards.
    // onChange comes last, so the owner's callback finds the layout and scroll position already
    // updated.
    layOutShown();
    ensureCursorVisible();
    resetCaretBlink();
    invalidate();
    if (onChange) onChange();
}
