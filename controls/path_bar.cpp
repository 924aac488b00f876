// Path bar: segments from a path, lazy layout with the ellipsis, hit testing
// and drawing.
#include "controls/path_bar.h"

#include <filesystem>

#include "gui/engine.h"
#include "gui/text.h"

namespace {

// Shows a path as a row of segments and turns a left click on one into a request to navigate.
// setPath rebuilds the segments and only marks the layout dirty; segmentAt and render run layOut
// first when it is, so both work from the same positions. Clicks go to onNavigate, and the bar's
// own path changes only through setPath. The hovered index refers to the current segments, with -1
// for none.
const char* const PathEllipsis = "\xE2\x80\xA6";
constexpr int SegmentGap = 14;
// Split as 6 px on each side of the label, which is why render draws text at the segment's left
// edge plus 6.
constexpr int SegmentPadding = 12;

void DrawChevron(SDL_Renderer* renderer, int x, int cy) {
    SDL_SetRenderDrawColor(renderer, 110, 110, 110, 255);
    SDL_RenderDrawLine(renderer, x + 5, cy - 4, x + 9, cy);
    SDL_RenderDrawLine(renderer, x + 9, cy, x + 5, cy + 4);
    // The same strokes one pixel further right make the chevron two pixels thick.
    SDL_RenderDrawLine(renderer, x + 6, cy - 4, x + 10, cy);
    SDL_RenderDrawLine(renderer, x + 10, cy, x + 6, cy + 4);
}

}  // namespace

GuiPathBar::GuiPathBar(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_, TTF_Font* font_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, bg_), font(font_) {}

void GuiPathBar::setPath(const std::string& text) {
    path = text;
    segments.clear();
    std::filesystem::path accum;
    for (const std::filesystem::path& component : std::filesystem::path(text)) {
        // A trailing slash produces an empty last component, which would otherwise become a
        // segment without a label.
        if (component.empty()) continue;
        accum /= component;
        // For "/usr/lib" this gives "/" to "/", "usr" to "/usr" and "lib" to "/usr/lib"; the
        // positions stay 0 until layOut.
        segments.push_back({component.string(), accum.string(), 0, 0});
    }
    tooltip = text;
    // The old index would point into the replaced list.
    hovered = -1;
    layoutDirty = true;
    invalidate();
}

bool GuiPathBar::getValueText(std::string& out) const {
    out = path;
    return true;
}

bool GuiPathBar::setValueText(const std::string& text) {
    // With a handler set the bar does not change its path here; the handler's answer is the
    // result.
    if (onNavigate) return onNavigate(text);
    setPath(text);
    return true;
}

int GuiPathBar::textWidth(const std::string& text) const {
    if (!font || text.empty()) return 0;
    int tw = 0, th = 0;
    if (!GuiTextSize(font, text, tw, th)) return 0;
    return tw;
}

// Const because it runs from const hit testing; it writes only the mutable layout fields.
void GuiPathBar::layOut() const {
    layoutDirty = false;
    ellipsisWidth = textWidth(PathEllipsis) + SegmentPadding;
    const size_t n = segments.size();
    int total = 0;
    for (Segment& s : segments) {
        s.width = textWidth(s.label) + SegmentPadding;
        total += s.width;
    }
    if (n > 0) total += SegmentGap * static_cast<int>(n - 1);
    firstVisible = 0;
    if (n > 1 && total > w) {
        // The ellipsis takes the place of the first segment, so the number of gaps stays the same.
        total = total - segments[0].width + ellipsisWidth;
        size_t k = 1;
        // Drops segments from the left until the row fits, but never the last one. With w 210,
        // widths 40, 60, 70, 80 and an ellipsis of 24 the total goes from 292 to 276 and then 202,
        // so firstVisible is 2 and the segments start at 38 and 122.
        while (k + 1 < n && total > w) {
            total -= segments[k].width + SegmentGap;
            ++k;
        }
        firstVisible = k;
    }
    int start = firstVisible == 0 ? 0 : ellipsisWidth + SegmentGap;
    for (size_t i = firstVisible; i < n; ++i) {
        segments[i].x = start;
        start += segments[i].width + SegmentGap;
    }
}

int GuiPathBar::segmentAt(int px, int py) const {
    if (layoutDirty) layOut();
    if (py < y || py >= y + h) return -1;
    for (size_t i = firstVisible; i < segments.size(); ++i)
        if (x + segments[i].x <= px && px < x + segments[i].x + segments[i].width) return static_cast<int>(i);
    return -1;
}

void GuiPathBar::handleEvent(GuiEvent& event) {
    if (event.kind != GuiEventKind::Sdl || !event.sdl) return;
    const SDL_Event& e = *event.sdl;
    if (e.type == SDL_MOUSEMOTION) {
        const int at = segmentAt(e.motion.x, e.motion.y);
        if (at != hovered) {
            hovered = at;
            invalidate();
        }
    } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        const int at = segmentAt(e.button.x, e.button.y);
        // The last segment is the folder already shown, so a click on it does nothing, like one on
        // a gap or the ellipsis.
        if (at < 0 || at + 1 == static_cast<int>(segments.size())) return;
        // A copy: the owner's navigation calls setPath, which replaces the segments.
        const std::string target = segments[static_cast<size_t>(at)].path;
        if (onNavigate) onNavigate(target);
    }
}

void GuiPathBar::onMouseLeave() {
    if (hovered == -1) return;
    hovered = -1;
    invalidate();
}

void GuiPathBar::render(SDL_Renderer* renderer) {
    if (layoutDirty) layOut();
    const SDL_Rect bar{x, y, w, h};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, bg.a);
    SDL_RenderFillRect(renderer, &bar);
    SDL_SetRenderDrawColor(renderer, 160, 160, 160, 255);
    SDL_RenderDrawRect(renderer, &bar);

    const bool wasClipped = SDL_RenderIsClipEnabled(renderer);
    SDL_Rect oldClip{0, 0, 0, 0};
    SDL_RenderGetClipRect(renderer, &oldClip);
    SDL_Rect clip = bar;
    // Without any overlap the clip becomes empty, so the bar does not draw outside the region its
    // caller had set.
    if (wasClipped && !SDL_IntersectRect(&bar, &oldClip, &clip)) clip = SDL_Rect{x, y, 0, 0};
    SDL_RenderSetClipRect(renderer, &clip);

    auto text = [&](const std::string& s, SDL_Color c, int tx) {
        if (!font || s.empty()) return;
        int tw = 0, th = 0;
        if (!GuiTextSize(font, s, tw, th)) return;
        GuiDrawText(renderer, font, s, c, tx, y + (h - th) / 2);
    };
    const int cy = y + h / 2;
    if (firstVisible > 0) {
        text(PathEllipsis, SDL_Color{90, 90, 90, 255}, x + 6);
        DrawChevron(renderer, x + ellipsisWidth, cy);
    }
    // Guards the unsigned subtraction, which would wrap around for an empty list.
    const size_t last = segments.empty() ? 0 : segments.size() - 1;
    for (size_t i = firstVisible; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const int sx = x + s.x;
        // The last segment gets no highlight because it cannot be clicked.
        if (static_cast<int>(i) == hovered && i != last) {
            const SDL_Rect box{sx + 1, y + 2, s.width - 2, h - 4};
            SDL_SetRenderDrawColor(renderer, 204, 228, 247, 255);
            SDL_RenderFillRect(renderer, &box);
            SDL_SetRenderDrawColor(renderer, 153, 209, 255, 255);
            SDL_RenderDrawRect(renderer, &box);
        }
        text(s.label, SDL_Color{0, 0, 0, 255}, sx + 6);
        if (i != last) DrawChevron(renderer, sx + s.width, cy);
    }
    // Restores the caller's clip; null switches clipping off again.
    SDL_RenderSetClipRect(renderer, wasClipped ? &oldClip : nullptr);
}
