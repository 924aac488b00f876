// The cairo panel: buffers made and checked per size, rate-limited uploads.
#include "controls/cairo_panel.h"

#include <algorithm>
#include <cstdlib>

#include "gui/engine.h"
#include "gui/retire.h"

// The buffers are made by resize, the same path later size changes take. With a null renderer the
// panel keeps its size but has no buffers until a resize brings a renderer.
GuiCairoPanel::GuiCairoPanel(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_, SDL_Color colour,
                             SDL_Renderer* renderer)
    : GuiObject(parent_, id_, x_, y_, w_, h_, colour) {
    resize(renderer, w_, h_);
}

GuiCairoPanel::~GuiCairoPanel() { release(); }

void GuiCairoPanel::release() {
    // The order matters: the context draws on the surface, and the surface uses pixels without
    // owning it, so the memory is freed last. Clearing the pointers afterwards lets release run
    // again without harm.
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    if (texture) {
        // The frame being built may still show the old picture.
        if (window && window->owner && window->owner->renderer)
            GuiRetireTexture(window->owner->renderer, texture);
        else
            SDL_DestroyTexture(texture);
    }
    std::free(pixels);
    cr = nullptr;
    surface = nullptr;
    texture = nullptr;
    pixels = nullptr;
    stride = 0;
}

// Old buffers go before new ones are made, so the drawing is lost and a cr or surface pointer kept
// from earlier is dead. The size is stored even when this fails; ready() is then false and render
// draws nothing.
void GuiCairoPanel::resize(SDL_Renderer* renderer, int newW, int newH) {
    w = newW;
    h = newH;
    release();
    changed = true;
    if (!renderer || w <= 0 || h <= 0) return;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 && ((info.max_texture_width > 0 && w > info.max_texture_width) ||
                                                      (info.max_texture_height > 0 && h > info.max_texture_height)))
        return;
    // Cairo chooses the row length and returns -1 for a width it cannot handle.
    const int rowBytes = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    if (rowBytes <= 0) return;
    pixels = std::malloc(static_cast<size_t>(rowBytes) * static_cast<size_t>(h));
    if (!pixels) return;
    stride = rowBytes;
    surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cr = cairo_create(surface);
        if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            if (texture) {
                // Without blending, the copy replaces what lies beneath, whatever alpha cairo
                // wrote.
                SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
                return;
            }
        }
    }
    release();
}

void GuiCairoPanel::contentChanged() {
    changed = true;
    GuiEngine::requestFrame();
}

// Whole milliseconds: 60 gives 16 and 30 gives 33. Values below 1, and those above 1000, give 0,
// which means no limit.
void GuiCairoPanel::setTargetFPS(int fps) { frameIntervalMs = fps >= 1 ? static_cast<Uint32>(1000 / fps) : 0; }

bool GuiCairoPanel::needsRedraw() const {
    return frameIntervalMs == 0 || static_cast<Uint32>(SDL_GetTicks() - lastUploadTicks) >= frameIntervalMs;
}

void GuiCairoPanel::render(SDL_Renderer* renderer) {
    if (!renderer || !ready()) return;
    if (needsRedraw() && (changed || !uploadOnlyWhenChanged)) {
        // Cairo may hold back drawing; the flush makes it reach pixels before SDL reads them. When
        // the rate limit skips this block, changed stays set for a later frame.
        cairo_surface_flush(surface);
        SDL_UpdateTexture(texture, nullptr, pixels, stride);
        changed = false;
        lastUploadTicks = SDL_GetTicks();
    }
    SDL_Rect r = rect();
    SDL_RenderCopy(renderer, texture, nullptr, &r);
}

void GuiCairoPanel::followWindowResize(SDL_Renderer* renderer, int oldW, int oldH, int newW, int newH) {
    // Keeps the margin to the window edge: a panel 780 wide in a window going from 800 to 1000
    // becomes 980. Rebuilding is skipped when nothing changes, as it discards the drawing.
    const int wantW = stretchWidth ? std::max(1, newW + w - oldW) : w;
    const int wantH = stretchHeight ? std::max(1, newH + h - oldH) : h;
    if (wantW != w || wantH != h) resize(renderer, wantW, wantH);
}
