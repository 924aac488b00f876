// The status bar: field layout, drawing, and keeping to the window's bottom edge.
#include "controls/status_bar.h"

#include <algorithm>

#include "gui/text.h"

// Draws a strip divided into text fields and keeps it at the bottom of its window. Changing the
// field count or widths, or resizing the window, runs refreshLayout, which turns the requested
// widths into the offsets and pixel widths that render reads. Setting a text leaves that layout
// alone and just asks for a redraw. A new bar has one field whose negative default width gives it
// the whole strip.
GuiStatusBar::GuiStatusBar(GuiObject* parent_, int id_, SDL_Color colour, TTF_Font* font_)
    : GuiObject(parent_, id_, 0, 0, 100, 22, colour), fields(1), font(font_) {}

void GuiStatusBar::setText(const std::string& text, size_t field) {
    if (field >= fields.size()) return;
    fields[field].text = text;
    invalidate();
}

const std::string& GuiStatusBar::getText(size_t field) const {
    static const std::string empty;
    // The shared empty string gives the returned reference something lasting to refer to when the
    // field does not exist.
    return field < fields.size() ? fields[field].text : empty;
}

void GuiStatusBar::setFieldCount(size_t n) {
    fields.resize(n);
    refreshLayout();
}

void GuiStatusBar::setFieldWidths(const std::vector<int>& widths) {
    fields.assign(widths.size(), Field{});
    for (size_t i = 0; i < widths.size(); ++i) fields[i].width = widths[i];
    refreshLayout();
}

void GuiStatusBar::refreshLayout() {
    if (parent) w = parent->w;
    int fixed = 0, sharing = 0;
    for (const Field& f : fields) {
        if (f.width >= 0)
            fixed += f.width;
        else
            ++sharing;
    }
    int share = 0, extra = 0;
    if (sharing > 0) {
        // Fixed fields wider than the bar leave nothing, so the sharing fields get width 0 rather
        // than a negative one.
        const int rest = std::max(0, w - fixed);
        share = rest / sharing;
        extra = rest % sharing;
    }
    // The last sharing field takes the division's remainder so the fields fill the bar exactly.
    // With w 101 and widths 30, -1, -1, the rest is 71 and the layout widths are 30, 35 and 36.
    int lastSharing = -1;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].width < 0) lastSharing = static_cast<int>(i);
    int px = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        Field& f = fields[i];
        f.layoutX = px;
        f.layoutWidth = f.width >= 0 ? f.width : share + (static_cast<int>(i) == lastSharing ? extra : 0);
        px += f.layoutWidth;
    }
    invalidate();
}

void GuiStatusBar::followWindowResize(SDL_Renderer*, int, int, int, int newH) {
    y = newH - h;
    refreshLayout();
}

void GuiStatusBar::render(SDL_Renderer* renderer) {
    SDL_Rect r = rect();
    SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, bg.a);
    SDL_RenderFillRect(renderer, &r);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderDrawLine(renderer, x, y, x + w - 1, y);
    SDL_SetRenderDrawColor(renderer, 160, 160, 160, 255);
    // Written as i + 1 < size because size() - 1 would wrap around with no fields; the last field
    // gets no separator.
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        const int sx = x + fields[i].layoutX + fields[i].layoutWidth - 1;
        SDL_RenderDrawLine(renderer, sx, y + 3, sx, y + h - 3);
    }
    if (!font) return;
    for (const Field& f : fields) {
        if (f.text.empty()) continue;
        int tw = 0, th = 0;
        if (!GuiTextSize(font, f.text, tw, th)) continue;
        // Clipping keeps a long text out of the next field. It is lifted after each text so that
        // later drawing is not cut off.
        SDL_Rect clip{x + f.layoutX, y, f.layoutWidth, h};
        SDL_RenderSetClipRect(renderer, &clip);
        GuiDrawText(renderer, font, f.text, SDL_Color{0, 0, 0, 255}, x + f.layoutX + 6, y + (h - th) / 2);
        SDL_RenderSetClipRect(renderer, nullptr);
    }
}

bool GuiStatusBar::getValueText(std::string& out) const {
    out = fields.empty() ? std::string() : fields[0].text;
    return true;
}
