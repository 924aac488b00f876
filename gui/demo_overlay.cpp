// What the screenplay player shows and leaves for observers: its own cursor,
// the click ring and scene titles drawn over the windows, trace lines, the
// scene log and the window-id file.
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "gui/demo_runner.h"
#include "gui/engine.h"
#include "gui/text.h"
#include "gui/window.h"

namespace {

// The cursor, 10 x 15 cells drawn 2 x 2 pixels each; the top-left cell is
// the hot spot. X outline, O fill, . transparent.
constexpr const char* kDemoCursorRows[] = {
    "X.........", "XX........", "XOX.......", "XOOX......", "XOOOX.....", "XOOOOX....", "XOOOOOX...", "XOOOOOOX..",
    "XOOOOOOOX.", "XOOOOXXXXX", "XOOXOOX...", "XOX.XOOX..", "XX..XOOX..", "X....XOOX.", "......XX..",
};
constexpr int kDemoCursorCell = 2;

// The cells of each colour as rectangles relative to the hot spot, built once.
struct DemoCursorCells {
    // Both lists stay unchanged after construction, so one instance serves every frame and window.
    std::vector<SDL_Rect> outline, fill;
    DemoCursorCells() {
        // The bounds repeat the size of kDemoCursorRows, 15 rows of 10 cells, and must change
        // together with it. Row 2, column 1 is an O and becomes the fill rectangle at x 2, y 4, 2
        // pixels wide and high.
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 10; ++c) {
                const char cell = kDemoCursorRows[r][c];
                SDL_Rect rect{kDemoCursorCell * c, kDemoCursorCell * r, kDemoCursorCell, kDemoCursorCell};
                if (cell == 'X')
                    outline.push_back(rect);
                else if (cell == 'O')
                    fill.push_back(rect);
            }
    }
};

// Shifts the cells by (x, y) and fills them with a single render call. The caller passes `scratch`
// so that its storage is reused: clear() keeps the capacity, and later frames need no new
// allocation.
void DemoFillCells(SDL_Renderer* renderer, const std::vector<SDL_Rect>& cells, int x, int y, SDL_Color colour,
                   std::vector<SDL_Rect>& scratch) {
    scratch.clear();
    for (SDL_Rect r : cells) scratch.push_back(SDL_Rect{r.x + x, r.y + y, r.w, r.h});
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderFillRects(renderer, scratch.data(), static_cast<int>(scratch.size()));
}

// The 2500 ms include both fades, each of which takes 300 ms.
constexpr Uint32 kDemoTitleShownMs = 2500;
constexpr double kDemoTitleFadeMs = 300;

}  // namespace

void GuiDemoRunner::drawOverlay(AppWindow* target, SDL_Renderer* renderer) {
    if (state != State::Running || !target || !renderer) return;
    // The cursor is kept in screen coordinates, so the window's position is needed to place it. A
    // target without an SDL window counts as lying at 0,0.
    int wx = 0, wy = 0;
    if (target->window) SDL_GetWindowPosition(target->window, &wx, &wy);
    // Every window draws the cursor where it is relative to it, so a cursor
    // between two windows shows, clipped, in both.
    const int x = GuiDemoWindowCoordinate(cursorX, wx);
    const int y = GuiDemoWindowCoordinate(cursorY, wy);
    // Only the selected window shows the title. It is drawn first, so the ring and the cursor lie
    // on top of it.
    if (target->windowId == windowId) drawSceneTitle(target, renderer);
    // Needed for the ring's alpha; drawSceneTitle may return before it sets the mode.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    if (clickRing > 0) {
        // clickRing counts down from 0.35 to 0 seconds. Meanwhile the ring fades from alpha 255 to
        // 0 and its half side grows from 12 to 21 pixels; at 0.175 the alpha is 127 and the half
        // side 16.
        const int alpha = std::clamp(static_cast<int>(clickRing * 255 / 0.35), 0, 255);
        const int s = static_cast<int>((0.35 - clickRing) * 28) + 12;
        SDL_SetRenderDrawColor(renderer, 240, 208, 91, static_cast<Uint8>(alpha));
        SDL_Rect ring{x - s, y - s, 2 * s, 2 * s};
        SDL_RenderDrawRect(renderer, &ring);
    }
    // Built at the first draw and then shared by all windows. `scratch` is shared too, so overlays
    // must not be drawn on two threads at once.
    static const DemoCursorCells cells;
    static std::vector<SDL_Rect> scratch;
    DemoFillCells(renderer, cells.outline, x, y, SDL_Color{7, 12, 15, 255}, scratch);
    DemoFillCells(renderer, cells.fill, x, y, SDL_Color{245, 250, 243, 255}, scratch);
    // The mode is set to NONE whatever it was before; code that draws afterwards and needs
    // blending has to set it again.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
}

// Renders the title anew each frame while it is visible, and also ends it: the first call after
// its time has run out clears the text and closes the font.
void GuiDemoRunner::drawSceneTitle(AppWindow* target, SDL_Renderer* renderer) {
    if (sceneTitle.empty()) return;
    // Both values are ticks of frames, and the unsigned difference stays right when the tick
    // counter wraps around.
    const Uint32 age = lastTicks - sceneStart;
    if (age >= kDemoTitleShownMs) {
        sceneTitle.clear();
        releaseFonts();
        return;
    }
    const int width = target->w, height = target->h;
    // The tighter of the two limits decides, but never less than 16. A 1280 x 720 window gives
    // min(71.1, 32.7), so 33; a 320 x 240 window gives 11, raised to 16.
    const int size = std::max(16L, std::lround(std::min(width / 18.0, height / 22.0)));
    // The font is kept between frames and reopened only when the window's size asks for another
    // one. If opening fails, titleFontSize stays 0 and the next frame tries again.
    if (size != titleFontSize) {
        releaseFonts();
        titleFont = GuiOpenFontAtSize(size);
        if (titleFont) titleFontSize = size;
    }
    if (!titleFont) return;
    SDL_Surface* surface = GuiRenderText(titleFont, sceneTitle, SDL_Color{255, 255, 255, 255});
    if (!surface) return;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    // The size is read before the surface goes. The surface is freed before the texture is
    // checked, so it is released on the failure path too.
    const int textW = surface->w, textH = surface->h;
    SDL_FreeSurface(surface);
    if (!texture) return;
    // Centred, with the lower edge at 85 % of the height: in a window 720 high, text 40 high spans
    // 572 to 612.
    SDL_Rect text{(width - textW) / 2, static_cast<int>(height * 0.85) - textH, textW, textH};
    // The smallest of time left, time passed and 1 gives the fade. At an age of 150 ms, and again
    // at 2350 ms, a is 0.5, the box alpha 77 and the text alpha 128. The subtraction cannot wrap,
    // because older titles returned above.
    const double a = std::min((kDemoTitleShownMs - age) / kDemoTitleFadeMs, std::min(age / kDemoTitleFadeMs, 1.0));
    const int m = size / 2;
    SDL_Rect box{text.x - m, text.y - m, textW + 2 * m, textH + 2 * m};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, static_cast<Uint8>(std::lround(153 * a)));
    SDL_RenderFillRect(renderer, &box);
    SDL_SetTextureAlphaMod(texture, static_cast<Uint8>(std::lround(255 * a)));
    SDL_RenderCopy(renderer, texture, nullptr, &text);
    // The frame being built still uses the texture.
    GuiRetireTexture(renderer, texture);
}

// The size goes back to 0, which no computed title size equals, so the next title is certain to
// open a font again.
void GuiDemoRunner::releaseFonts() {
    GuiCloseFont(titleFont);
    titleFont = nullptr;
    titleFontSize = 0;
}

// Called before the step runs: the window, cursor and hit object logged are those the step finds,
// not those it leaves.
void GuiDemoRunner::trace(const Step& step) const {
    std::string text = GuiDemoKeyword(step.kind);
    for (size_t i = 0; i < step.args.size(); ++i) {
        std::string arg = step.args[i];
        // A value for a secret control, or text typed into one, is not written.
        if ((step.kind == Set || step.kind == Expect || step.kind == WaitValue) && i == 1 && isSecret(step.args[0]))
            arg = kSecretPlaceholder;
        // A Type step names no control, so the focused one decides whether its text is hidden.
        if (step.kind == Type) {
            AppWindow* w = window();
            if (w && w->root && w->root->focus && w->root->focus->secretValue) arg = kSecretPlaceholder;
        }
        text += ' ';
        text += arg;
    }
    AppWindow* w = window();
    int cx = 0, cy = 0;
    if (!w || !toWindow(cx, cy)) {
        SDL_Log("Demo-Trace Zeile %d: %s | kein Fenster", step.line, text.c_str());
        return;
    }
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (w->window) {
        SDL_GetWindowPosition(w->window, &wx, &wy);
        SDL_GetWindowSize(w->window, &ww, &wh);
    }
    std::string what = "-";
    if (GuiObject* object = w->root ? w->root->objectAt(cx, cy) : nullptr) {
        what = object->className();
        if (!object->name.empty()) what += " \"" + object->name + "\"";
        if (isPopup(w, object)) what += ", offenes Popup";
    }
    SDL_Log("Demo-Trace Zeile %d: %s | Frame %u, %u ms | Fenster %d,%d %dx%d | Cursor %d,%d auf %s", step.line,
            text.c_str(), static_cast<unsigned>(frameCount), static_cast<unsigned>(lastTicks), wx, wy, ww, wh, cx, cy,
            what.c_str());
}

std::string GuiDemoRunner::whatIsHit(AppWindow* target, const SDL_Rect& r) const {
    // The full rectangle's centre, before any clipping: it says what covers
    // the control, or that the control lies outside.
    const long cx = long(r.x) + r.w / 2, cy = long(r.y) + r.h / 2;
    std::string text = " (Mitte " + std::to_string(cx) + "," + std::to_string(cy) + " ";
    GuiObject* object =
        target && target->root ? target->root->objectAt(static_cast<int>(cx), static_cast<int>(cy)) : nullptr;
    if (!object) return text + "liegt außerhalb des Fensters)";
    text += "trifft ";
    text += object->className();
    if (!object->name.empty()) text += " \"" + object->name + "\"";
    if (isPopup(target, object)) text += ", offenes Popup";
    return text + ")";
}

// Compares pointers only and never looks into `object`.
bool GuiDemoRunner::isPopup(AppWindow* target, const GuiObject* object) {
    if (!target || !target->root) return false;
    const auto& popups = target->root->popups;
    return std::find(popups.begin(), popups.end(), object) != popups.end();
}

// Appends one line, milliseconds since the run began, a tab and the title, to the file that
// startPlaying emptied.
void GuiDemoRunner::logScene(const std::string& title) const {
    if (scenesPath.empty()) return;
    std::ofstream out(scenesPath, std::ios::app | std::ios::binary);
    out << static_cast<Uint32>(lastTicks - startTicks) << '\t' << title << '\n';
    // Closed before the check, so that an error in flushing the buffered text is noticed as well.
    out.close();
    if (!out) SDL_Log("Demo: Szenendatei %s nicht schreibbar", scenesPath.c_str());
}

void GuiDemoRunner::writeWindowId() {
    AppWindow* target = MainAppWindow ? MainAppWindow : (engine ? engine->activeAppWindow() : nullptr);
    if (!target) return;  // tried again in the next waiting frame
    // Set before the attempt: only a missing window leads to another try, while a failed write or
    // a platform other than X11 is logged once.
    windowIdWritten = true;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the version filled in beforehand.
    SDL_VERSION(&info.version);
    if (target->window && SDL_GetWindowWMInfo(target->window, &info) && info.subsystem == SDL_SYSWM_X11) {
        // Through a sibling and a rename: a reader never sees half a number.
        const std::string temporary = windowIdPath + ".tmp";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << static_cast<unsigned long>(info.info.x11.window) << '\n';
        out.close();
        if (out && std::rename(temporary.c_str(), windowIdPath.c_str()) == 0) return;
        // Reached when writing or renaming failed; no partial sibling file stays behind.
        std::remove(temporary.c_str());
    }
    SDL_Log("Demo: X11-Fenster-ID nicht verfügbar (%s)", windowIdPath.c_str());
}
