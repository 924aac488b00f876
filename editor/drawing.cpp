// Drawing the editor from textures kept with the layout: text is rendered
// once in white and coloured by modulation, so selection and links cost no
// new textures.
#include "editor/rich_text_editor.h"

#include <algorithm>

namespace {

constexpr SDL_Color kText{25, 25, 25, 255};
constexpr SDL_Color kLink{20, 80, 190, 255};
constexpr SDL_Color kObjectLabel{70, 70, 70, 255};
constexpr SDL_Color kSelectedText{255, 255, 255, 255};
constexpr SDL_Color kSelection{0, 120, 215, 255};
// An alpha of 90 out of 255 lets about two thirds of the picture show through, provided blending
// is switched on, as renderFrag does for this fill.
constexpr SDL_Color kPictureTint{0, 120, 215, 90};
constexpr SDL_Color kCodeBackground{243, 243, 243, 255};
constexpr SDL_Color kCodeBorder{218, 218, 218, 255};
constexpr SDL_Color kInlineCode{234, 234, 234, 255};
constexpr SDL_Color kSeparator{150, 150, 150, 255};
constexpr SDL_Color kBoxFill{232, 238, 250, 255};
constexpr SDL_Color kBoxBorder{150, 170, 210, 255};
constexpr SDL_Color kTrack{235, 235, 235, 255};
constexpr SDL_Color kThumb{180, 180, 180, 255};

// Draws with whatever blend mode is in force and leaves its colour set in the renderer; alpha
// counts only if the caller has switched blending on.
void Fill(SDL_Renderer* r, const SDL_Rect& rect, SDL_Color c) {
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(r, &rect);
}

void Outline(SDL_Renderer* r, const SDL_Rect& rect, SDL_Color c) {
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    SDL_RenderDrawRect(r, &rect);
}

// Clips to rect within the clip in force; restore with the returned state.
struct ClipState {
    // Tells a clip of zero size from no clip at all, which the rectangle alone could not.
    bool was = false;
    SDL_Rect rect{0, 0, 0, 0};
};

// Nested clips can only shrink: with a clip from x 0 to 100, a request for 80 to 130 leaves 80 to
// 100. Each call needs its PopClip, in reverse order.
ClipState PushClip(SDL_Renderer* r, SDL_Rect rect) {
    ClipState s;
    s.was = SDL_RenderIsClipEnabled(r) == SDL_TRUE;
    SDL_RenderGetClipRect(r, &s.rect);
    if (s.was) {
        SDL_Rect both;
        // Without any overlap the clip becomes empty, so nothing is drawn rather than everything.
        if (!SDL_IntersectRect(&rect, &s.rect, &both)) both = SDL_Rect{rect.x, rect.y, 0, 0};
        rect = both;
    }
    if (rect.w <= 0 || rect.h <= 0) rect = SDL_Rect{rect.x, rect.y, 0, 0};
    SDL_RenderSetClipRect(r, &rect);
    return s;
}

// A null rectangle turns clipping off, which is the state to return to when none was in force
// before.
void PopClip(SDL_Renderer* r, const ClipState& s) { SDL_RenderSetClipRect(r, s.was ? &s.rect : nullptr); }

// The drawn text: blanks at the end draw nothing, and leaving them out keeps
// a fragment of a megabyte of blanks from becoming one giant texture.
std::string DrawnText(const std::string& text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    // "ab  " becomes "ab"; a text of blanks alone becomes empty, and renderFrag then makes no
    // texture for it.
    return text.substr(0, n);
}

}  // namespace

void RichTextEditor::updateScrollBar() {
    scrollBar.visible = contentHeight > h;
    scrollBar.layout(x + w - 14, y, 14, h, contentHeight, h, scrollY, -1);
}

void RichTextEditor::render(SDL_Renderer* target) {
    // Remembered because textures are retired later, outside of drawing, and that needs the
    // renderer they belong to.
    renderer = target;
    // A fitted picture takes its size from the height of the view, so here a change of height
    // alone makes the layout stale.
    if (fitSingleImage && h != laidOutHeight) layoutDirty = true;
    if (layoutDirty) layOutShown();
    // Blocks are laid out on demand; everything down to the lower edge of the view must be ready
    // before the loop below.
    layOutThroughY(scrollY + h);
    Fill(target, rect(), readOnly ? SDL_Color{250, 250, 247, 255} : SDL_Color{255, 255, 255, 255});
    ClipState clip = PushClip(target, rect());
    RtPos start, end;
    selectionRange(start, end);
    // Turns layout coordinates into screen coordinates: with y 100 and scrollY 250, a block at 300
    // in the layout is drawn at 150.
    int originX = x + 14, originY = y - scrollY;
    for (size_t i = 0; i < layouts.size(); ++i) {
        const BlockLayout& bl = layouts[i];
        // Blocks wholly above the view are skipped, and the first one wholly below ends the loop,
        // since blocks follow each other downwards. The spacing around a block counts as part of
        // it.
        if (bl.y + bl.height + bl.spaceAfter < scrollY) continue;
        if (bl.y - bl.spaceBefore > scrollY + h) break;
        if (bl.pending) continue;
        renderBlock(target, i, originX, originY, start, end);
    }
    SDL_Rect r;
    // Drawn after the blocks, so that neither text nor selection covers the caret.
    if (caretActive && caretOn && !readOnly && caretRect(caret, r))
        Fill(target, SDL_Rect{originX + r.x, originY + r.y, 2, r.h}, kText);
    PopClip(target, clip);
    // Follows the drawing because laying out further blocks in this pass can change contentHeight.
    updateScrollBar();
    if (scrollBar.visible) scrollBar.render(target, kTrack, kThumb);
}

// Draws one block with the selection given in document order. It is const although textures are
// created on the way: the casts here and in renderFrag fill in just the cached textures and their
// sizes.
void RichTextEditor::renderBlock(SDL_Renderer* target, size_t i, int originX, int originY, RtPos start,
                                 RtPos end) const {
    const BlockLayout& bl = layouts[i];
    const RtBlock& block = doc.block(i);
    int blockX = originX + bl.indent, blockY = originY + bl.y, textX = originX + bl.textX;
    int W = textWidth();
    bool empty = start == end;
    bool code = block.kind == RtBlock::Code;
    if (code) {
        SDL_Rect box{blockX, blockY, W - bl.indent, bl.height};
        Fill(target, box, kCodeBackground);
        Outline(target, box, kCodeBorder);
    }
    if (block.isAtomic()) {
        // An atomic block is selected whole or not at all: for block 3, a selection from {2, 5} to
        // {3, 0} leaves it out, while one to {3, 1} takes it in.
        bool selected = !empty && (start.block < i || (start.block == i && start.offset == 0)) &&
                        (end.block > i || (end.block == i && end.offset > 0));
        int boxWidth = block.kind == RtBlock::Object ? objectBoxWidth(bl) : 0;
        if (selected) {
            int bw = boxWidth > 0 ? boxWidth : W - bl.indent;
            Fill(target, SDL_Rect{blockX - 3, blockY + 1, bw + 6, bl.height - 2}, kSelection);
        }
        if (block.kind == RtBlock::Separator) {
            SDL_SetRenderDrawColor(target, kSeparator.r, kSeparator.g, kSeparator.b, kSeparator.a);
            SDL_RenderDrawLine(target, blockX, blockY + bl.height / 2, originX + W, blockY + bl.height / 2);
            return;
        }
        if (bl.lines.empty() || bl.lines[0].frags.empty()) return;
        const Frag& f = bl.lines[0].frags[0];
        if (f.image != nullptr) {
            SDL_Rect dest{blockX, blockY + 4, f.width, f.imageHeight};
            // The texture is made at the first drawing. If that fails, an outline of the same size
            // holds the place.
            SDL_Texture* texture =
                f.image->texture != nullptr ? f.image->texture : imageTexture(target, f.object, *f.image);
            if (texture != nullptr)
                SDL_RenderCopy(target, texture, nullptr, &dest);
            else
                Outline(target, dest, kBoxBorder);
            return;
        }
        SDL_Rect box{blockX, blockY, f.width + 16, bl.height};
        // A selected box keeps the selection colour filled in above; its own fill would cover it.
        if (!selected) Fill(target, box, kBoxFill);
        Outline(target, box, kBoxBorder);
        renderFrag(target, f, blockX + 8, blockY + bl.lines[0].baseline, selected);
        return;
    }

    if (!bl.marker.empty() && !bl.lines.empty()) {
        BlockLayout& writable = const_cast<BlockLayout&>(bl);
        size_t offset = 0;
        // The first character of the marker decides the font, so a bullet the base font lacks
        // comes from the fallback. It is looked up even when the texture exists, since the
        // position below needs its ascent.
        TTF_Font* font = FallbackFontFor(baseFont(block), NextCodePoint(bl.marker.data(), bl.marker.size(), offset));
        if (writable.markerTexture == nullptr && font != nullptr) {
            if (SDL_Surface* s = TTF_RenderUTF8_Blended(font, bl.marker.c_str(), kText)) {
                writable.markerTexture = SDL_CreateTextureFromSurface(target, s);
                writable.markerWidth = s->w;
                writable.markerHeight = s->h;
                SDL_FreeSurface(s);
            }
        }
        if (writable.markerTexture != nullptr) {
            const Line& first = bl.lines[0];
            // Right-aligned to end 6 pixels before the block, so longer numbers grow to the left:
            // with blockX 40 and a width of 18 the marker runs from 16 to 34. It shares the
            // baseline of the first line.
            SDL_Rect dest{blockX - 6 - bl.markerWidth, blockY + first.y + first.baseline - TTF_FontAscent(font),
                          bl.markerWidth, bl.markerHeight};
            SDL_RenderCopy(target, writable.markerTexture, nullptr, &dest);
        }
    }

    for (const Line& line : bl.lines) {
        int baselineY = blockY + line.y + line.baseline;
        for (const Frag& f : line.frags) {
            if (f.style.code && !code)
                Fill(target, SDL_Rect{textX + f.x, blockY + line.y + 1, f.width, line.height - 2}, kInlineCode);
            // The whole line is first drawn unselected; the selected part is painted over it
            // below.
            renderFrag(target, f, textX + f.x, baselineY, false);
        }
        if (empty) continue;
        // a and b become the part of the selection within this line, as offsets in the block: a
        // line from 10 to 20 and a selection from 15 to 30 in the same block give 15 to 20.
        size_t a = 0, b = 0;
        size_t sb = start.block, so = start.offset, eb = end.block, eo = end.offset;
        if (sb < i && i < eb) {
            a = line.start;
            b = line.end;
        } else if (i == sb && sb < eb) {
            if (so >= line.end) continue;
            a = std::max(line.start, so);
            b = line.end;
        } else if (sb < i && i == eb) {
            if (line.start >= eo) continue;
            a = line.start;
            b = std::min(line.end, eo);
        } else if (sb == i && i == eb) {
            if (so >= line.end || line.start >= eo) continue;
            a = std::max(line.start, so);
            b = std::min(line.end, eo);
        } else {
            continue;
        }
        int x1 = xInLine(block, line, a), x2 = xInLine(block, line, b);
        // The extra 6 pixels stand for the selected line break, and give an empty line in the
        // middle of a selection a visible band.
        if (i < eb || (i == eb && eo >= line.end && line.hardBreak)) x2 += 6;
        if (x2 <= x1) continue;
        SDL_Rect band{textX + x1, blockY + line.y, x2 - x1, line.height};
        Fill(target, band, kSelection);
        // The fragments are drawn again in the selected colour but clipped to the band, so a
        // fragment selected in part need not be split.
        ClipState clip = PushClip(target, band);
        for (const Frag& f : line.frags) renderFrag(target, f, textX + f.x, baselineY, true);
        PopClip(target, clip);
    }
}

void RichTextEditor::renderFrag(SDL_Renderer* target, const Frag& frag, int fx, int baselineY, bool selected) const {
    Frag& f = const_cast<Frag&>(frag);
    if (f.image != nullptr) {
        SDL_Rect dest{fx + 2, baselineY - f.imageHeight, f.width - 4, f.imageHeight};
        SDL_Texture* texture =
            f.image->texture != nullptr ? f.image->texture : imageTexture(target, f.object, *f.image);
        if (texture != nullptr) SDL_RenderCopy(target, texture, nullptr, &dest);
        if (selected) {
            // Without blending the tint would replace the picture instead of colouring it.
            SDL_SetRenderDrawBlendMode(target, SDL_BLENDMODE_BLEND);
            Fill(target, dest, kPictureTint);
            SDL_SetRenderDrawBlendMode(target, SDL_BLENDMODE_NONE);
        }
        return;
    }
    if (f.isTab || f.text.empty()) return;
    // Selection goes before object and object before link, so an object that is also a link keeps
    // the label colour.
    SDL_Color colour = selected ? kSelectedText : f.isObject ? kObjectLabel : f.style.isLink() ? kLink : kText;
    if (f.texture == nullptr && f.font != nullptr) {
        std::string drawn = DrawnText(f.text);
        if (!drawn.empty()) {
            if (SDL_Surface* s = TTF_RenderUTF8_Blended(f.font, drawn.c_str(), SDL_Color{255, 255, 255, 255})) {
                f.texture = SDL_CreateTextureFromSurface(target, s);
                f.textureWidth = s->w;
                f.textureHeight = s->h;
                SDL_FreeSurface(s);
            }
        }
    }
    // A rendered text has its baseline one ascent below its top: baseline 50 and ascent 16 put the
    // top at 34. Fonts of different sizes thus stand on one line.
    int top = baselineY - (f.font != nullptr ? TTF_FontAscent(f.font) : 0);
    int tx = fx;
    if (f.isObject) {
        if (!f.style.isLink() && !selected) {
            SDL_Rect box{fx, top, f.width, f.font != nullptr ? TTF_FontLineSkip(f.font) : 0};
            Fill(target, box, kBoxFill);
            Outline(target, box, kBoxBorder);
        }
        tx = fx + 4;
    }
    if (f.texture != nullptr) {
        // Set before every copy, because the same texture is drawn in its normal colour and again
        // in white for the selection.
        SDL_SetTextureColorMod(f.texture, colour.r, colour.g, colour.b);
        SDL_Rect dest{tx, top, f.textureWidth, f.textureHeight};
        SDL_RenderCopy(target, f.texture, nullptr, &dest);
    }
    // Runs the full width of the fragment, including the blanks at its end that the texture leaves
    // out.
    if (f.style.underline || f.style.isLink()) {
        SDL_SetRenderDrawColor(target, colour.r, colour.g, colour.b, 255);
        SDL_RenderDrawLine(target, fx, baselineY + 2, fx + f.width - 1, baselineY + 2);
    }
}
