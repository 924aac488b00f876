// Layout of the editor's document: lines and fragments per block, reused
// between runs for blocks whose signature did not change, list markers.
#include "editor/rich_text_editor.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace {

// Turns the document's blocks into lines of positioned fragments, and does so lazily: a block may
// stay pending with an estimated height until it is needed. arrange matches the previous layouts
// to the current blocks, first by shared storage and then by signature, gives the rest an estimate
// and refreshes the list markers. placeBlocks then lays out pending blocks from the top until its
// limits are met and assigns y positions; layOutPending resumes that work later from pendingFrom.
// layOutBlock does the work for one block: it cuts the text into pieces, fills lines with them and
// measures the result.
struct LayoutPiece {
    enum Kind { Word = 0, LineBreak = 1, Tab = 2, InlineObject = 3 };
    Kind kind = Word;
    // Offsets within the block, not within the run, with end exclusive.
    size_t start = 0, end = 0;
    TTF_Font* font = nullptr;
    RtStyle style;
    std::string text;
    int width = 0;
    // The share of width that comes from spaces after the word. Line breaking ignores it, so
    // spaces may hang over the right edge.
    int trailingWidth = 0;
    RichTextEditor::Image* image = nullptr;
    int imageHeight = 0;
    std::string object;
};

// Every field is length-prefixed, so no text a block holds can imitate
// another field: two blocks have equal signatures only when they lay out
// alike.
void AddField(std::string& out, const std::string& field) {
    // The prefix keeps field borders apart: "a" and "bc" give "1:a2:bc", while "ab" and "c" give
    // "2:ab1:c".
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Anything that changes a block's lines has to enter here, or arrange would reuse a stale layout.
std::string BlockSignature(const RtBlock& block) {
    std::string s;
    s += static_cast<char>('0' + block.kind);
    s += static_cast<char>('0' + block.level);
    // Only the nesting depth counts, as it sets the indent. Whether a level is numbered or
    // bulleted shows up in the marker alone, which computeMarkers redoes on each arrange.
    s += std::to_string(block.listLevels.size());
    s += block.continued ? 'c' : '-';
    AddField(s, block.codeText);
    AddField(s, block.label);
    AddField(s, block.object);
    for (const RtRun& run : block.runs) {
        s += 'r';
        AddField(s, run.text);
        s += run.style.bold ? 'b' : '-';
        s += run.style.italic ? 'i' : '-';
        s += run.style.underline ? 'u' : '-';
        s += run.style.code ? 'c' : '-';
        s += run.style.isLink() ? 'l' : '-';
        AddField(s, run.label);
        AddField(s, run.object);
    }
    return s;
}

// A missing font measures as 0 here, so layout can go on without one.
int FontAscent(TTF_Font* font) { return font != nullptr ? TTF_FontAscent(font) : 0; }
int FontLineSkip(TTF_Font* font) { return font != nullptr ? TTF_FontLineSkip(font) : 0; }

// Must run before lines are dropped or rebuilt, since the fragments hold the texture pointers and
// clearing the vector would lose them.
void RetireLines(SDL_Renderer* renderer, std::vector<RichTextEditor::Line>& lines) {
    for (RichTextEditor::Line& line : lines)
        for (RichTextEditor::Frag& frag : line.frags) {
            RetireTexture(renderer, frag.texture);
            frag.texture = nullptr;
        }
}

// Shared by the estimate and the real layout, so laying out a pending block changes its height but
// not its margins.
void SetSpacing(const RtBlock& block, RichTextEditor::BlockLayout& layout) {
    switch (block.kind) {
    case RtBlock::Heading:
        layout.spaceBefore = block.level <= 1 ? 16 : 12;
        layout.spaceAfter = 6;
        break;
    case RtBlock::Code:
        layout.spaceBefore = 4;
        layout.spaceAfter = 10;
        break;
    case RtBlock::Separator:
    case RtBlock::Object:
        layout.spaceBefore = 4;
        layout.spaceAfter = 8;
        break;
    default:
        layout.spaceBefore = 0;
        layout.spaceAfter = block.listLevels.empty() ? 8 : 3;
        break;
    }
}

size_t LineBreaks(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Lines are built from pieces; this keeps the current line and its x.
struct LineBuilder {
    std::vector<RichTextEditor::Line>& lines;
    RichTextEditor::Line current;
    int x = 0;

    explicit LineBuilder(std::vector<RichTextEditor::Line>& out) : lines(out) {}

    // The next line starts exactly where this one ends, so the lines cover the block's text
    // without gaps or overlaps.
    void finish(size_t end, bool hardBreak) {
        current.end = end;
        current.hardBreak = hardBreak;
        size_t next = end;
        lines.push_back(std::move(current));
        current = RichTextEditor::Line{};
        current.start = next;
        x = 0;
    }

    void append(const LayoutPiece& piece, const std::string& text, size_t start, size_t end, int width) {
        if (!current.frags.empty() && piece.kind == LayoutPiece::Word) {
            RichTextEditor::Frag& last = current.frags.back();
            // Neighbouring words of the same font and style grow into one fragment, provided their
            // offsets touch. Tabs and objects stay on their own.
            if (!last.isTab && !last.isObject && last.font == piece.font && last.style == piece.style &&
                last.end == start) {
                last.text += text;
                last.end = end;
                x += width;
                return;
            }
        }
        RichTextEditor::Frag frag;
        frag.start = start;
        frag.end = end;
        frag.width = width;
        frag.font = piece.font;
        frag.style = piece.style;
        frag.text = text;
        frag.isTab = piece.kind == LayoutPiece::Tab;
        frag.isObject = piece.kind == LayoutPiece::InlineObject;
        frag.image = piece.image;
        frag.imageHeight = piece.imageHeight;
        frag.object = piece.object;
        current.frags.push_back(std::move(frag));
        x += width;
    }
};

}  // namespace

int RichTextEditor::objectBoxWidth(const BlockLayout& layout) {
    if (layout.lines.empty() || layout.lines[0].frags.empty()) return 0;
    const Frag& f = layout.lines[0].frags[0];
    // A label without an image is drawn with 8 pixels of padding on both sides, matching the x of
    // 8 that layOutBlock gives it. An image fills its box.
    return f.image != nullptr ? f.width : f.width + 16;
}

void RichTextEditor::layOut() { arrange(true); }

void RichTextEditor::layOutShown() { arrange(false); }

// With everything set, all blocks are laid out at once; otherwise the work stops near the lower
// edge of the view and the rest stays pending.
void RichTextEditor::arrange(bool everything) {
    int width = textWidth();
    int fit = singleImageFitHeight();
    // Set before placeBlocks runs, because layOutBlock reads fitHeight to limit image heights.
    fitHeight = fit;
    laidOutHeight = h;

    std::vector<BlockLayout> old = std::move(layouts);
    std::vector<bool> taken(old.size(), false);
    const size_t n = doc.blocks.size();
    layouts.clear();
    layouts.resize(n);
    std::vector<bool> placed(n, false);
    bool reused = false;

    // A block still stored as it was at the last layout is unchanged (the
    // kept list holds its node, so any change made a new one). Before an
    // edit such a block keeps its index, after it its distance from the end.
    // A pending block stays pending.
    if (laidOutBlocks.size() == old.size()) {
        // Example: with 10 old blocks and 11 new ones, delta is -1. Block 6, after the insertion,
        // does not match old block 6 and is then found at 5.
        const ptrdiff_t delta = static_cast<ptrdiff_t>(old.size()) - static_cast<ptrdiff_t>(n);
        for (size_t i = 0; i < n; ++i) {
            for (ptrdiff_t j : {static_cast<ptrdiff_t>(i), static_cast<ptrdiff_t>(i) + delta}) {
                if (j < 0 || j >= static_cast<ptrdiff_t>(old.size()) || taken[j]) continue;
                // Line breaks depend on the width and image sizes on the fit height, so a layout
                // made for other values is useless even for an unchanged block.
                if (old[j].width != width || old[j].fitHeight != fit || !laidOutBlocks.shares(j, doc.blocks, i))
                    continue;
                taken[j] = true;
                layouts[i] = std::move(old[j]);
                placed[i] = true;
                reused = true;
                break;
            }
        }
    }

    // The rest by signature. The keys view these strings, which outlive the
    // moves of the layouts; equal signatures are handed out one by one in
    // old-index order. What is left waits as pending for placeBlocks.
    std::vector<std::string> oldSignatures(old.size());
    // The vector of signatures must not grow after this: a short string may store its characters
    // inside the object, and moving it would leave a key pointing at old memory.
    std::unordered_map<std::string_view, std::vector<size_t>> reusable;
    // Running backwards puts the lowest index last in the list, where pop_back takes it first.
    // Equal blocks 2, 5 and 9 are stored as 9, 5, 2 and handed out as 2, 5, 9.
    for (size_t i = old.size(); i-- > 0;) {
        if (taken[i] || old[i].pending || old[i].width != width || old[i].fitHeight != fit) continue;
        oldSignatures[i] = std::move(old[i].signature);
        reusable[oldSignatures[i]].push_back(i);
    }
    for (size_t i = 0; i < n; ++i) {
        if (placed[i]) continue;
        const RtBlock& block = doc.block(i);
        BlockLayout& layout = layouts[i];
        // Without layouts to reuse the signature waits until the block is
        // laid out: a long body's first layout makes only those it needs.
        std::string signature;
        if (!reusable.empty()) {
            signature = BlockSignature(block);
            auto found = reusable.find(signature);
            if (found != reusable.end() && !found->second.empty()) {
                size_t index = found->second.back();
                found->second.pop_back();
                taken[index] = true;
                layout = std::move(old[index]);
                // The old layout lost its signature to oldSignatures above, so the equal one just
                // computed is put back for the next run.
                layout.signature = std::move(signature);
                reused = true;
                continue;
            }
        }
        layout.signature = std::move(signature);
        layout.width = width;
        layout.fitHeight = fit;
        estimateBlock(block, layout, width);
    }
    reusable.clear();
    // Layouts nobody took over still own textures, which are given up here before the old vector
    // goes away.
    for (size_t i = 0; i < old.size(); ++i) {
        if (taken[i]) continue;
        RetireLines(renderer, old[i].lines);
        RetireTexture(renderer, old[i].markerTexture);
        old[i].markerTexture = nullptr;
    }
    // Replaced only after the matching, which needs the previous block list to compare against.
    laidOutBlocks = doc.blocks;
    // Covers reused layouts too, since they bring the marker of their former position, and an
    // inserted item renumbers those after it.
    computeMarkers();
    layoutDirty = false;
    // A fresh layout (another document, another width) lays out a part
    // beyond the view, enough for a short body to be done at once; after an
    // edit only what the view needs, so typing costs no more than before.
    pendingFrom = 0;
    placeBlocks(everything ? n : 0, scrollY + h, everything || reused ? 0 : kFirstLayoutBytes);
}

void RichTextEditor::layOutPending(size_t throughBlock, int throughY, size_t bytes) {
    if (layoutDirty) layOutShown();
    // The early return applies when no bytes are asked for, the wanted block is already done and
    // the first pending block starts below throughY. Completeness is tested first, because
    // pendingFrom equals the block count when nothing is pending and would index past the end.
    // Subtracting spaceBefore gives the y that placeBlocks compares with its limit.
    if (layoutComplete() || (bytes == 0 && throughBlock < pendingFrom &&
                             layouts[pendingFrom].y - layouts[pendingFrom].spaceBefore > throughY))
        return;
    placeBlocks(throughBlock, throughY, bytes);
}

// Lays out the pending blocks from the first one on, in order, while one of
// the limits is not reached (a block index, a content y the block starts at
// or before, bytes of text laid out in this call), and places every block
// below. The pending blocks left are therefore all after the laid-out ones.
void RichTextEditor::placeBlocks(size_t throughBlock, int throughY, size_t bytes) {
    const size_t n = layouts.size();
    size_t first = std::min(pendingFrom, n);
    int y_ = 10;
    // Blocks before the first pending one already have their final position, so placing continues
    // from the bottom edge of the last of them.
    if (first > 0) {
        const BlockLayout& before = layouts[first - 1];
        y_ = before.y + before.height + before.spaceAfter;
    }
    size_t laid = 0;
    bool laying = true;
    size_t nextPending = n;
    for (size_t i = first; i < n; ++i) {
        BlockLayout& layout = layouts[i];
        if (layout.pending && laying) {
            // Any one limit not yet reached keeps the work going, and once it has stopped it does
            // not resume in this call. The byte limit is checked before a block, so it can be
            // overshot: with 1000 bytes and blocks of 600, two are laid out and the third waits.
            laying = i <= throughBlock || y_ <= throughY || laid < bytes;
            if (laying) {
                const RtBlock& block = doc.block(i);
                layOutBlock(block, layout, layout.width);
                // Fills in a signature that arrange postponed. It must exist once the block is no
                // longer pending, because the next arrange looks such layouts up by it.
                if (layout.signature.empty()) layout.signature = BlockSignature(block);
                laid += block.length();
            }
        }
        if (layout.pending && nextPending == n) nextPending = i;
        // The first block's space above is dropped. Between blocks the two margins add up: a
        // paragraph's 8 and a top heading's 16 make 24.
        if (i > 0) y_ += layout.spaceBefore;
        layout.y = y_;
        y_ += layout.height + layout.spaceAfter;
    }
    pendingFrom = nextPending;
    contentHeight = y_ + 10;
    // Real heights replace estimates, so the total can shrink under the current scroll position.
    // If the content is lower than the view, the outer maximum gives 0.
    scrollY = std::max(0, std::min(scrollY, contentHeight - h));
}

// A pending block's height from its text: lines of the base font, as many
// as its characters fill at an average width, plus its line breaks.
void RichTextEditor::estimateBlock(const RtBlock& block, BlockLayout& layout, int width) {
    layout.pending = true;
    layout.lines.clear();
    SetSpacing(block, layout);
    layout.indent = static_cast<int>(block.listLevels.size()) * 26;
    const bool code = block.kind == RtBlock::Code;
    layout.textX = layout.indent + (code ? 8 : 0);
    TTF_Font* base = baseFont(block);
    // At least 1, so a missing font does not collapse text blocks to no height, which would make
    // far too many of them seem to fit the view.
    const int skip = std::max(1, FontLineSkip(base));
    if (block.kind == RtBlock::Separator) {
        layout.height = 16;
        return;
    }
    if (block.kind == RtBlock::Object) {
        layout.height = skip + 12;
        return;
    }
    if (code) {
        // Counts only the breaks in the text and ignores wrapping. Three breaks with a skip of 18
        // give 4 * 18 + 12 = 84.
        layout.height = static_cast<int>(LineBreaks(block.codeText) + 1) * skip + 12;
        return;
    }
    const int avail = std::max(40, width - layout.indent);
    // Width of an average byte of text, in 1/64 px: measured once per font.
    static const std::string sample = "Der schnelle braune Fuchs springt über den faulen Hund. ";
    const int64_t perByte = std::max<int64_t>(1, int64_t(measure(base, sample)) * 64 / int64_t(sample.size()));
    size_t length = 0, breaks = 0;
    for (const RtRun& run : block.runs) {
        length += run.text.size();
        breaks += LineBreaks(run.text);
    }
    // Rounds up, in 64-bit arithmetic so a long text cannot overflow. With 1000 bytes at 7 pixels
    // each, perByte is 448, and in a column of 600 that makes 448000 / 38400, or 12 lines. An
    // empty block still gets one.
    const int64_t lines = std::max<int64_t>(1, (int64_t(length) * perByte + avail * 64 - 1) / (int64_t(avail) * 64));
    // The cap of about a million lines keeps the product with skip within an int for ordinary font
    // sizes.
    layout.height = static_cast<int>(std::min<int64_t>(lines + int64_t(breaks), 1 << 20)) * skip;
}

void RichTextEditor::layOutBlock(const RtBlock& block, BlockLayout& layout, int width) {
    ++blockLayoutCount;
    layout.pending = false;
    // A block may be laid out again over existing lines, so their textures are given up before the
    // lines are cleared.
    RetireLines(renderer, layout.lines);
    layout.lines.clear();
    layout.indent = static_cast<int>(block.listLevels.size()) * 26;
    bool code = block.kind == RtBlock::Code;
    layout.textX = layout.indent + (code ? 8 : 0);
    // Code loses 8 pixels on both sides. Two list levels in a width of 600 leave 600 - 52 = 548,
    // and the floor of 40 keeps a usable column however deep the nesting.
    int avail = std::max(40, width - layout.indent - (code ? 16 : 0));
    TTF_Font* base = baseFont(block);

    SetSpacing(block, layout);

    if (block.kind == RtBlock::Separator) {
        Line line;
        line.start = 0;
        line.end = 1;
        line.height = 16;
        line.baseline = 12;
        layout.lines.push_back(std::move(line));
        layout.height = 16;
        return;
    }
    if (block.kind == RtBlock::Object) {
        Line line;
        line.start = 0;
        line.end = 1;
        Frag frag;
        frag.start = 0;
        frag.end = 1;
        frag.font = base;
        frag.text = block.label;
        frag.object = block.object;
        Image* image = imageFor(block.object);
        if (image == nullptr) {
            frag.x = 8;
            frag.width = measure(base, block.label);
            line.height = FontLineSkip(base) + 12;
            line.baseline = FontAscent(base) + 6;
        } else {
            int wd = 0, ht = 0;
            displaySize(*image, avail, wd, ht);
            if (fitHeight > 0 && ht > fitHeight) {
                // Scales the width by the same ratio as the height: 800 by 600 with a fit height
                // of 300 becomes 400 by 300. The width stays at least 1, and the product is taken
                // in 64 bits.
                wd = static_cast<int>(std::max<int64_t>(1, int64_t(wd) * fitHeight / ht));
                ht = fitHeight;
            }
            frag.x = 0;
            frag.width = wd;
            frag.image = image;
            frag.imageHeight = ht;
            line.height = ht + 8;
            line.baseline = ht + 4;
        }
        line.frags.push_back(std::move(frag));
        layout.height = line.height;
        layout.lines.push_back(std::move(line));
        return;
    }

    std::vector<LayoutPiece> pieces;
    // Cuts a text into words with the spaces after them, and into single tabs and line breaks.
    // base0 is the text's offset in the block, added so that the pieces carry block offsets.
    auto cut = [&](const std::string& text, size_t base0, const RtStyle& style, TTF_Font* font) {
        size_t p = 0;
        while (p < text.size()) {
            char c = text[p];
            if (c == '\n' || c == '\t') {
                LayoutPiece piece;
                piece.kind = c == '\n' ? LayoutPiece::LineBreak : LayoutPiece::Tab;
                piece.start = base0 + p;
                piece.end = base0 + p + 1;
                piece.font = font;
                piece.style = style;
                // A tab is a fixed four spaces wide wherever it stands; it does not align to
                // columns.
                if (c == '\t') piece.width = 4 * measure(font, " ");
                pieces.push_back(std::move(piece));
                ++p;
                continue;
            }
            size_t wordEnd = p;
            // Only the word itself is delimited here, and the spaces behind it join the piece
            // afterwards: "ab  cd" yields "ab  " at 0 to 4 and "cd" at 4 to 6.
            while (wordEnd < text.size() && text[wordEnd] != ' ' && text[wordEnd] != '\t' && text[wordEnd] != '\n')
                ++wordEnd;
            size_t pieceEnd = wordEnd;
            while (pieceEnd < text.size() && text[pieceEnd] == ' ') ++pieceEnd;
            // Segments of code points that share a font.
            struct Segment {
                size_t from, to;
                TTF_Font* font;
            };
            std::vector<Segment> segments;
            size_t q = p;
            while (q < wordEnd) {
                size_t at = q;
                uint32_t cp = NextCodePoint(text.data(), wordEnd, q);
                TTF_Font* f = FallbackFontFor(font, cp);
                // Characters the font lacks may come from a fallback font. Consecutive ones with
                // the same font share a segment, so a word in one font stays a single piece.
                if (!segments.empty() && segments.back().font == f)
                    segments.back().to = q;
                else
                    segments.push_back(Segment{at, q, f});
            }
            if (segments.size() > 1) {
                for (size_t s = 0; s < segments.size(); ++s) {
                    bool last = s + 1 == segments.size();
                    // Only the last segment takes the trailing spaces, so they are counted once
                    // and the offsets stay contiguous.
                    size_t to = last ? pieceEnd : segments[s].to;
                    LayoutPiece piece;
                    piece.kind = LayoutPiece::Word;
                    piece.start = base0 + segments[s].from;
                    piece.end = base0 + to;
                    piece.font = segments[s].font;
                    piece.style = style;
                    piece.text = text.substr(segments[s].from, to - segments[s].from);
                    piece.width = measure(piece.font, piece.text);
                    if (last && pieceEnd > wordEnd)
                        piece.trailingWidth =
                            piece.width -
                            measure(piece.font, text.substr(segments[s].from, segments[s].to - segments[s].from));
                    pieces.push_back(std::move(piece));
                }
            } else {
                LayoutPiece piece;
                piece.kind = LayoutPiece::Word;
                piece.start = base0 + p;
                piece.end = base0 + pieceEnd;
                // No segment exists when the piece consists of spaces only, as at the start of a
                // text; the run's own font serves then.
                piece.font = segments.empty() ? font : segments[0].font;
                piece.style = style;
                piece.text = text.substr(p, pieceEnd - p);
                piece.width = measure(piece.font, piece.text);
                if (pieceEnd > wordEnd)
                    piece.trailingWidth = piece.width - measure(piece.font, text.substr(p, wordEnd - p));
                pieces.push_back(std::move(piece));
            }
            p = pieceEnd;
        }
    };

    if (code) {
        cut(block.codeText, 0, RtStyle{}, base);
    } else {
        size_t offset = 0;
        for (const RtRun& run : block.runs) {
            TTF_Font* font = fontFor(block, run.style);
            // An inline object is one piece that is not split across lines. Its label or image is
            // what is shown, while its offsets cover the run's text.
            if (run.isObject()) {
                LayoutPiece piece;
                piece.kind = LayoutPiece::InlineObject;
                piece.start = offset;
                piece.end = offset + run.text.size();
                piece.font = font;
                piece.style = run.style;
                piece.text = run.label;
                piece.object = run.object;
                piece.width = measure(font, run.label) + 8;
                if (Image* image = imageFor(run.object)) {
                    int wd = 0, ht = 0;
                    // The 4 pixels taken off here are added back as padding, so the widest image
                    // still fits the column.
                    displaySize(*image, avail - 4, wd, ht);
                    if (fitHeight > 0 && ht > fitHeight) {
                        wd = static_cast<int>(std::max<int64_t>(1, int64_t(wd) * fitHeight / ht));
                        ht = fitHeight;
                    }
                    piece.width = wd + 4;
                    piece.image = image;
                    piece.imageHeight = ht;
                }
                pieces.push_back(std::move(piece));
            } else {
                cut(run.text, offset, run.style, font);
            }
            offset += run.text.size();
        }
    }

    LineBuilder builder(layout.lines);
    for (const LayoutPiece& piece : pieces) {
        if (piece.kind == LayoutPiece::LineBreak) {
            // The break character belongs to the line it ends, and the next line starts after it.
            builder.finish(piece.end, true);
            continue;
        }
        // Wraps before a piece that does not fit, but only if the line already holds something, so
        // no empty line arises. With avail 100, x 60, width 45 and 5 of trailing space, 60 + 40
        // just fits.
        if (!builder.current.frags.empty() && builder.x + piece.width - piece.trailingWidth > avail)
            builder.finish(piece.start, false);
        if (piece.kind != LayoutPiece::Word || piece.width - piece.trailingWidth <= avail) {
            builder.append(piece, piece.text, piece.start, piece.end, piece.width);
            continue;
        }
        // A word wider than the column: cut between grapheme clusters.
        const std::string& text = piece.text;
        size_t s = 0, c = 0;
        while (c < text.size()) {
            size_t n = RtNextChar(text, c);
            int wd = measure(piece.font, text.substr(s, n - s));
            // The text from s to c is known to fit. The test c > s lets a line take at least one
            // cluster even when that alone is too wide; without it the loop would never advance.
            if (builder.x + wd > avail && c > s) {
                std::string part = text.substr(s, c - s);
                builder.append(piece, part, piece.start + s, piece.start + c, measure(piece.font, part));
                builder.finish(piece.start + c, false);
                s = c;
            } else {
                c = n;
            }
        }
        std::string rest = text.substr(s);
        builder.append(piece, rest, piece.start + s, piece.end, measure(piece.font, rest));
    }
    // Closes the last line even if it is empty, so an empty block has one line for the caret, and
    // a text ending in a break gets an empty line after it.
    builder.finish(block.length(), false);

    int ascent0 = FontAscent(base);
    int skip0 = FontLineSkip(base);
    int y_ = code ? 6 : 0;
    int total = 0;
    for (Line& line : layout.lines) {
        int x_ = 0;
        // The base font sets the minimum, so a line without fragments still has a height. Larger
        // fonts and images can only raise it.
        int a = ascent0, d = skip0 - ascent0, l = skip0;
        for (Frag& frag : line.frags) {
            frag.x = x_;
            if (frag.isObject && frag.image == nullptr)
                frag.width = measure(frag.font, frag.text) + 8;
            else if (!frag.isTab && !frag.isObject)
                frag.width = measure(frag.font, frag.text);
            x_ += frag.width;
            int fa = frag.image != nullptr ? frag.imageHeight + 2 : FontAscent(frag.font);
            a = std::max(a, fa);
            d = std::max(d, FontLineSkip(frag.font) - FontAscent(frag.font));
            l = std::max(l, FontLineSkip(frag.font));
        }
        // Ascent and descent may come from different fragments: an image 40 high gives an ascent
        // of 42, and with a descent of 4 the line becomes 46 high even if the font's skip is 18.
        line.height = std::max(l, a + d);
        line.baseline = a;
        line.y = y_;
        y_ += line.height;
        total += line.height;
    }
    // Code has 6 pixels above, where y_ started, and 6 below.
    layout.height = total + (code ? 12 : 0);
}

// Walks all blocks in order with one counter per nesting level, because an item's number depends
// on the items before it. Numbered items at depths 1, 1, 2, 2, 1 become 1., 2., 1., 2., 3.
void RichTextEditor::computeMarkers() {
    std::vector<int> counters;
    std::vector<bool> kinds;
    for (size_t i = 0; i < layouts.size() && i < doc.blocks.size(); ++i) {
        const RtBlock& block = doc.block(i);
        BlockLayout& layout = layouts[i];
        std::string marker;
        size_t d = block.listLevels.size();
        // A block outside a list, or an atomic one, ends the lists, so the next item starts at 1
        // again.
        if (d == 0 || block.isAtomic()) {
            counters.clear();
            kinds.clear();
        } else if (block.continued) {
            // A continued block gets no marker and does not count, but keeps its level's counter
            // so the next item carries on. Deeper levels are dropped and will restart.
            if (counters.size() > d) counters.resize(d);
        } else {
            bool type = block.listLevels.back();
            // Shrinking forgets deeper levels, so a later sublist begins anew; growing fills
            // skipped levels with 0.
            counters.resize(d, 0);
            if (kinds.size() > d) kinds.resize(d);
            while (kinds.size() < d) kinds.push_back(type);
            // Switching between numbers and bullets at the same level starts a new count.
            int counter = kinds[d - 1] == type ? counters[d - 1] + 1 : 1;
            kinds[d - 1] = type;
            counters[d - 1] = counter;
            if (type) {
                marker = std::to_string(counter) + ".";
            } else {
                static const char* const bullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};
                // The bullets repeat every three levels, so depth 4 looks like depth 1.
                marker = bullets[(d - 1) % 3];
            }
        }
        // The texture is dropped only when the text really changed, so items that keep their
        // number also keep their rendered marker.
        if (marker != layout.marker) {
            layout.marker = std::move(marker);
            RetireTexture(renderer, layout.markerTexture);
            layout.markerTexture = nullptr;
        }
    }
}
